// Evergreen queues and the first comment in a posting run.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/clock.hpp"
#include "engine/engine.hpp"
#include "engine/history.hpp"
#include "engine/owed_comments.hpp"
#include "fake_host.hpp"
#include "fake_poster.hpp"
#include "reel_folder.hpp"
#include "support/test_support.hpp"

using app::Json;
using testing_support::read_file;
using testing_support::write_file;
namespace fs = std::filesystem;

namespace {

class Authoring : public engine_test::ReelFolderTest {
  public:  // a table test builds one fixture per case
    void configure(const Json& pg) {
        host.set_config({{"pages", Json::array({pg})}, {"accounts", Json::array()}});
    }
    std::pair<int, int> run() {
        engine::Engine eng(host, engine_test::scripted_deps(clock, script, history));
        return eng.run_posting();
    }
    // From now on the fake clock to `t`.
    app::Duration until(app::TimePoint t) {
        return std::chrono::duration_cast<app::Duration>(t - clock.now());
    }
    std::vector<std::string> posted() { return engine_test::posted_names(script); }
    // The rows of the history file after its header: status, file and reason.
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        bool header = true;
        for (auto& f : engine::parse_csv(read_file(history))) {
            if (header || f.size() < 9) {
                header = false;
                continue;
            }
            out.push_back(f[7] + " " + f[4] + (f[8].empty() ? "" : " (" + f[8] + ")"));
        }
        return out;
    }
    void old_post(const std::string& file, const std::string& when) {
        std::string text =
            fs::exists(history) ? read_file(history) : std::string(engine::HISTORY_HEADER) + "\r\n";
        text += engine::csv_row({when, "Acc", "P", "reel", file, "immediate", file, "success", ""});
        write_file(history, text);
    }

    engine_test::FakeHost host;
    app::FakeClock clock{app::from_local(engine_test::NOW)};
    engine_test::PosterScript script;
    fs::path history = data / "post_history.csv";
};

TEST_F(Authoring, EvergreenPostsOldUploadsOldestFirstOnlyWhenNothingIsNew) {
    fs::create_directories(media / "_uploaded");
    for (auto n : {"a.mp4", "b.mp4", "c.mp4"}) write_file(media / "_uploaded" / n, "x");
    write_file(media / "new.mp4", "x");
    old_post("a.mp4", "2026-02-20 10:00:00");
    old_post("b.mp4", "2026-02-01 10:00:00");
    old_post("c.mp4", "2026-03-07 10:00:00");  // two days ago: not yet
    old_post("a.mp4", "2026-02-25 10:00:00");  // a's newest post counts
    configure(page({{"reel_per_day", 3}, {"reel_evergreen_days", 7}}));

    auto [ok, failed] = run();
    EXPECT_EQ(ok, 3);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(posted(), (std::vector<std::string>{"new.mp4", "b.mp4", "a.mp4"}))
        << "the new file first, then the longest unposted, c is too recent";
    EXPECT_TRUE(fs::exists(media / "_uploaded" / "new.mp4"));
    for (auto n : {"a.mp4", "b.mp4", "c.mp4"})
        EXPECT_TRUE(fs::exists(media / "_uploaded" / n)) << n << " is back in _uploaded";
    EXPECT_FALSE(fs::exists(media / "_uploaded" / "_uploaded"));
    auto r = rows();
    ASSERT_GE(r.size(), 7u);
    EXPECT_EQ(r[4], "success new.mp4");
    EXPECT_EQ(r[5], "success b.mp4 (evergreen: posted again)");
    EXPECT_EQ(r[6], "success a.mp4 (evergreen: posted again)");

    // The next run the same day: every upload was posted within 7 days, nothing goes.
    script.posts.clear();
    EXPECT_EQ(run().first, 0);
    EXPECT_TRUE(script.posts.empty());
    // Eight days on, the fresh rows date them: c (posted 10 days before) first, then the
    // three posted in the same minute, in name order.
    clock.advance(std::chrono::hours(24 * 8));
    EXPECT_EQ(run().first, 3);
    EXPECT_EQ(posted(), (std::vector<std::string>{"c.mp4", "a.mp4", "b.mp4"}));
}

TEST_F(Authoring, EvergreenOffLeavesUploadsAlone) {
    fs::create_directories(media / "_uploaded");
    write_file(media / "_uploaded" / "a.mp4", "x");
    old_post("a.mp4", "2025-01-01 10:00:00");
    configure(page({{"reel_per_day", 3}}));
    EXPECT_EQ(run().first, 0);
    EXPECT_TRUE(script.posts.empty());
}

TEST_F(Authoring, AFailedFirstCommentIsItsOwnRowAndLeavesThePostSettled) {
    write_file(media / "clip1.mp4", "x");
    write_file(media / "clip2.mp4", "x");
    configure(page({{"reel_per_day", 2}, {"reel_first_comment", "{Thanks|Cheers} for watching!"}}));
    int calls = 0;
    script.on_comment = [&](const std::string&) {
        return ++calls == 1 ? browser::CommentOutcome{false, "the post was not found on the Page"}
                            : browser::CommentOutcome{true, ""};
    };
    auto [ok, failed] = run();
    EXPECT_EQ(ok, 2);
    EXPECT_EQ(failed, 0) << "a comment is no post: nothing failed";
    ASSERT_EQ(script.comments.size(), 2u);
    for (const auto& c : script.comments) {
        EXPECT_TRUE(c.ends_with("|Thanks for watching!") || c.ends_with("|Cheers for watching!"))
            << c;
        EXPECT_TRUE(c.starts_with("100|clip")) << "the comment goes under its own post: " << c;
    }
    EXPECT_TRUE(fs::exists(media / "_uploaded" / "clip1.mp4"));
    EXPECT_TRUE(fs::exists(media / "_uploaded" / "clip2.mp4"));
    EXPECT_EQ(rows(), (std::vector<std::string>{
                          "success clip1.mp4",
                          "comment_failed clip1.mp4 (first comment failed: the post was not "
                          "found on the Page)",
                          "success clip2.mp4",
                      }));
    // Nothing is posted again, and no comment is tried again.
    script.posts.clear();
    EXPECT_EQ(run().first, 0);
    EXPECT_TRUE(script.posts.empty());
    EXPECT_EQ(script.comments.size(), 2u);
}

TEST_F(Authoring, AScheduledPostsFirstCommentIsAddedOnceByARunAfterItGoesLive) {
    write_file(media / "clip1.mp4", "x");
    configure(page({{"reel_mode", "schedule"},
                    {"reel_sched_time", "18:00"},
                    {"reel_first_comment", "{Thanks|Cheers} for watching!"}}));
    bool live = false;
    script.on_find = [&](const engine_test::PosterScript::Look& l) {
        EXPECT_FALSE(l.scheduled) << "the post is looked for among the Page's own posts";
        return live ? browser::PageLook::found : browser::PageLook::not_found;
    };
    EXPECT_EQ(run().first, 1);
    ASSERT_EQ(script.posts.size(), 1u);
    ASSERT_TRUE(script.posts[0].schedule_dt);
    const auto due = app::from_local(*script.posts[0].schedule_dt);
    EXPECT_TRUE(script.comments.empty()) << "not on the Page before its time";

    // Before its time nothing is looked for; after it, a post not live yet is waited for.
    EXPECT_EQ(run().first, 0);
    EXPECT_TRUE(script.looks.empty());
    clock.advance(until(due) + std::chrono::minutes(5));
    run();
    EXPECT_EQ(script.looks.size(), 1u);
    EXPECT_TRUE(script.comments.empty());

    live = true;
    run();
    ASSERT_EQ(script.comments.size(), 1u);
    EXPECT_TRUE(script.comments[0].starts_with("100|clip1"));
    EXPECT_TRUE(script.comments[0].ends_with(" for watching!")) << script.comments[0];
    run();
    EXPECT_EQ(script.comments.size(), 1u) << "a comment is added once";
    EXPECT_EQ(script.posts.size(), 1u) << "nothing is posted again";
    EXPECT_EQ(rows(), (std::vector<std::string>{"success clip1.mp4"}));
}

TEST_F(Authoring, AScheduledPostsCommentThatCannotBeAddedIsItsOwnRowAndIsNotTriedAgain) {
    struct Case {
        const char* name;
        browser::PageLook look;
        int hours_after;  // when the run after the post's time starts
        bool browser_gone;
        std::string row;
    };
    const std::vector<Case> cases = {
        {"refused", browser::PageLook::found, 1, false,
         "comment_failed clip1.mp4 (first comment failed: the comment did not show under the "
         "post)"},
        {"never live", browser::PageLook::not_found, engine::OWED_COMMENT_WAIT_HOURS + 1, false,
         "comment_failed clip1.mp4 (first comment failed: the scheduled post was not found on "
         "the Page)"},
        // The browser went away while the comment was being added: it may be there.
        {"cut short", browser::PageLook::found, 1, true,
         "comment_failed clip1.mp4 (first comment failed: the program stopped while adding it "
         "(look under the post))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct One : Authoring {
            void TestBody() override {}
        } t;
        t.SetUp();
        write_file(t.media / "clip1.mp4", "x");
        t.configure(t.page({{"reel_mode", "schedule"}, {"reel_first_comment", "hi"}}));
        t.script.on_find = [&](const engine_test::PosterScript::Look&) { return c.look; };
        t.script.on_comment = [&](const std::string&) -> browser::CommentOutcome {
            if (c.browser_gone) throw browser::BrowserGone("Chrome closed");
            return {false, "the comment did not show under the post"};
        };
        EXPECT_EQ(t.run().first, 1);
        ASSERT_TRUE(t.script.posts.at(0).schedule_dt);
        t.clock.advance(t.until(app::from_local(*t.script.posts[0].schedule_dt)) +
                        std::chrono::hours(c.hours_after));
        auto [ok, failed] = t.run();
        EXPECT_EQ(failed, 0) << "a comment is no post";
        t.run();
        const std::size_t tries = t.script.comments.size();
        EXPECT_EQ(tries, c.look == browser::PageLook::found ? 1u : 0u);
        t.run();
        EXPECT_EQ(t.script.comments.size(), tries) << "never tried again";
        EXPECT_EQ(t.script.posts.size(), 1u);
        EXPECT_TRUE(fs::exists(t.media / "_uploaded" / "clip1.mp4"));
        EXPECT_EQ(t.rows(), (std::vector<std::string>{"success clip1.mp4", c.row}));
    }
}

}  // namespace
