// Proof on the Page: a post whose confirmation was lost is looked for on its Page, right
// after the press, at the end of the account's turn and in later runs; found ones are
// settled as posted, missing ones go back to the queue after the grace period, and a
// caption the Page already carries leaves the file for the user.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/config.hpp"
#include "engine/engine.hpp"
#include "engine/page_lists.hpp"
#include "fake_host.hpp"
#include "fake_poster.hpp"
#include "reel_folder.hpp"
#include "support/test_support.hpp"

using app::Json;
using browser::PageLook;
using engine_test::FakeHost;
using engine_test::Outcome;
using engine_test::PosterScript;
using testing_support::read_file;
using testing_support::write_file;
namespace fs = std::filesystem;

namespace {

const Outcome LOST{false, "reel NOT confirmed — marking FAILED (video likely not posted).", false,
                   false, browser::PostCause::unconfirmed};

class PageProof : public engine_test::ReelFolderTest {
  protected:
    void configure(Json extra = Json::object(), Json cfg = Json::object()) {
        Json doc = {{"pages", Json::array({page(extra)})}, {"accounts", Json::array()}};
        doc.update(cfg);
        host.set_config(doc);
    }
    // One run with a fresh engine (as a new program start would have); (posted, failed).
    std::pair<int, int> run() {
        engine::EngineDeps d;
        d.clock = &clock;
        d.online = [] { return true; };
        d.poster_factory = engine_test::factory_for(script);
        d.preflight = engine_test::accept_any_file;
        d.seed = 3;
        d.history_file = history_file();
        d.graph_posts = graph;
        eng = std::make_unique<engine::Engine>(host, d);
        return eng->run_posting();
    }
    fs::path history_file() const { return data / "post_history.csv"; }
    std::vector<std::string> rows() {
        if (!fs::exists(history_file())) return {};
        std::string text = read_file(history_file());
        std::vector<std::string> out;
        for (size_t s = 0, e; (e = text.find("\r\n", s)) != std::string::npos; s = e + 2)
            out.push_back(text.substr(s, e - s));
        return out;
    }
    Json held(const std::string& kind = "reel") {
        return host.cfg().read([&](const Json& c) {
            return c["pages"][0].value(kind + "_unconfirmed", Json::array());
        });
    }
    // Whether the page still keeps what the held file's post went out with.
    bool info_kept(const std::string& file, const std::string& kind = "reel") {
        return host.cfg().read([&](const Json& c) {
            return c["pages"][0].value(kind + "_unconfirmed_info", Json::object()).contains(file);
        });
    }
    bool logged_part(const std::string& part) {
        auto l = host.lines();
        return std::any_of(l.begin(), l.end(),
                           [&](const std::string& s) { return s.find(part) != std::string::npos; });
    }
    // The Page shows the posts whose captions are in `live` (the scripted publisher's look).
    void page_shows(std::vector<std::string>* on_page) {
        script.on_find = [on_page](const PosterScript::Look& l) {
            return std::find(on_page->begin(), on_page->end(), l.caption) != on_page->end()
                       ? PageLook::found
                       : PageLook::not_found;
        };
    }
    void minutes_pass(int m) { clock.advance(std::chrono::minutes(m)); }
    // A fresh case of a table: nothing posted, looked for or on the Page, no history, and
    // only `file` in the folder.
    void start_over(const std::string& file) {
        script.outcomes.clear();
        script.posts.clear();
        script.looks.clear();
        live.clear();
        fs::remove_all(media);
        fs::create_directories(media);
        fs::remove(history_file());
        write_file(media / file, "x");
    }

    FakeHost host;
    app::FakeClock clock{app::from_local(engine_test::NOW)};
    PosterScript script;
    engine::GraphPostTexts graph;
    std::unique_ptr<engine::Engine> eng;
    std::vector<std::string> live;  // captions on the Page
};

}  // namespace

TEST_F(PageProof, FoundRightAfterTheShareIsSettledAsPostedInTheSameRun) {
    write_file(media / "a.mp4", "x");
    configure();
    script.outcomes = {LOST};
    script.on_post = [&](const browser::PostRequest& r) { live.push_back(r.caption); };
    page_shows(&live);
    auto [posted, failed] = run();
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(failed, 0);
    EXPECT_TRUE(eng->run_failures().empty());
    ASSERT_EQ(script.looks.size(), 1u);
    EXPECT_EQ(script.looks[0].page_id, "100");
    EXPECT_FALSE(script.looks[0].scheduled);
    EXPECT_TRUE(fs::exists(media / "_uploaded" / "a.mp4"));
    EXPECT_TRUE(held().empty());
    auto r = rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_NE(r[1].find(",reel,a.mp4,immediate,"), std::string::npos) << r[1];
    EXPECT_TRUE(r[1].ends_with(",success,confirmed on the Page")) << r[1];
}

TEST_F(PageProof, MissingIsHeldAndLookedForEachRunThenGivenBackAfterTheGracePeriodAndPostedOnce) {
    write_file(media / "a.mp4", "x");
    configure(Json::object(), {{"page_proof_grace_min", 30}});
    script.outcomes = {LOST};
    page_shows(&live);  // the Page never shows it
    auto [posted, failed] = run();
    EXPECT_EQ(posted, 0);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(eng->run_unconfirmed(), 1);
    EXPECT_EQ(held(), Json({"a.mp4"}));
    EXPECT_TRUE(fs::exists(media / "a.mp4"));
    EXPECT_EQ(script.looks.size(), 2u) << "after the Share and at the end of the turn";
    ASSERT_EQ(rows().size(), 2u);
    EXPECT_NE(rows()[1].find(",unconfirmed,reel NOT confirmed"), std::string::npos);

    // Within the grace period: looked for again, still held, nothing posted.
    minutes_pass(10);
    EXPECT_EQ(run(), (std::pair<int, int>{0, 0}));
    EXPECT_EQ(script.posts.size(), 1u);
    EXPECT_EQ(held(), Json({"a.mp4"}));
    EXPECT_TRUE(logged_part("[P] reel a.mp4: not found on the Page (held 10 of 30 min)"));
    EXPECT_EQ(rows().size(), 2u) << "no row while it is held";

    // Past it: given back with its row, and this run posts it once.
    minutes_pass(25);
    EXPECT_EQ(run(), (std::pair<int, int>{1, 0}));
    EXPECT_TRUE(host.logged("  ↻ [P] reel a.mp4: not on the Page after 30 min; posting it again."));
    ASSERT_EQ(script.posts.size(), 2u);
    EXPECT_TRUE(held().empty());
    EXPECT_FALSE(info_kept("a.mp4"));
    EXPECT_TRUE(fs::exists(media / "_uploaded" / "a.mp4"));
    auto r = rows();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_TRUE(r[2].ends_with(",failed,not on the Page after 30 min; posting it again")) << r[2];
    EXPECT_TRUE(r[3].ends_with(",success,")) << r[3];
}

TEST_F(PageProof, FoundInALaterRunEvenPastTheGracePeriodIsSettledNotPostedAgain) {
    // Fed from a folder, the file moves into "_uploaded"; fed from Drive, it is deleted.
    for (bool drive : {false, true}) {
        SCOPED_TRACE(drive ? "drive" : "folder");
        start_over("a.mp4");
        configure(drive ? Json{{"reel_drive", "https://drive.example/folders/x"}} : Json::object());
        script.outcomes = {LOST};
        page_shows(&live);
        run();
        ASSERT_EQ(held(), Json({"a.mp4"}));
        minutes_pass(45);  // a reel slow to appear: it shows up after the grace period
        live.push_back(script.posts[0].caption);
        EXPECT_EQ(run(), (std::pair<int, int>{1, 0}));
        EXPECT_EQ(script.posts.size(), 1u) << "not posted a second time";
        EXPECT_TRUE(held().empty());
        EXPECT_FALSE(info_kept("a.mp4"));
        EXPECT_FALSE(fs::exists(media / "a.mp4"));
        EXPECT_EQ(fs::exists(media / "_uploaded" / "a.mp4"), !drive);
        auto r = rows();
        ASSERT_EQ(r.size(), 3u);
        EXPECT_TRUE(r[2].ends_with(",success,confirmed on the Page")) << r[2];
        EXPECT_TRUE(host.logged("  ✓ [P] reel a.mp4: found on the Page — settled as posted."));
    }
}

TEST_F(PageProof, ACaptionThePageCarriesFromAnEarlierPostLeavesTheFileForTheUser) {
    // The same caption went out before (from another file of the same name): the Page
    // would show it whether or not this post went out.
    write_file(media / "a.mp4", "x");
    configure();
    engine::History(history_file(), clock)
        ._record_history(page(), "reel", "a.mov", "a", std::nullopt);
    script.outcomes = {LOST};
    script.on_post = [&](const browser::PostRequest& r) { live.push_back(r.caption); };
    page_shows(&live);
    run();
    ASSERT_FALSE(script.posts.empty());
    ASSERT_EQ(script.posts[0].caption, "a");
    EXPECT_TRUE(script.looks.empty()) << "nothing to look for";
    EXPECT_EQ(held(), Json({"a.mp4"}));
    EXPECT_TRUE(fs::exists(media / "a.mp4"));
    minutes_pass(120);
    run();
    EXPECT_TRUE(script.looks.empty());
    EXPECT_EQ(held(), Json({"a.mp4"})) << "never given back by itself";
    EXPECT_EQ(script.posts.size(), 1u);
    EXPECT_TRUE(logged_part("[P] reel a.mp4: the Page already has a post with this caption"));
}

TEST_F(PageProof, AFileLeftUnconfirmedByAKilledRunIsLookedForAtTheNextStart) {
    // What a killed run leaves: the file held on its page and its "unconfirmed" row.
    write_file(media / "a.mp4", "x");
    write_file(media / "b.mp4", "x");
    configure({{"reel_unconfirmed", {"a.mp4"}}});
    engine::History(history_file(), clock)
        ._record_history(page(), "reel", (media / "a.mp4").string(), "a", std::nullopt,
                         "unconfirmed", "the program was killed after the press");
    live = {"a"};
    page_shows(&live);
    minutes_pass(5);
    EXPECT_EQ(run(), (std::pair<int, int>{2, 0}));
    ASSERT_FALSE(script.looks.empty());
    EXPECT_EQ(script.looks[0].caption, "a");
    ASSERT_EQ(script.posts.size(), 1u) << "only the next file is posted";
    EXPECT_EQ(fs::path(*script.posts[0].video_path).filename(), "b.mp4");
    EXPECT_TRUE(fs::exists(media / "_uploaded" / "a.mp4"));
    EXPECT_TRUE(held().empty());
    auto r = rows();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_NE(r[2].find(",reel,a.mp4,immediate,a,success,confirmed on the Page"), std::string::npos)
        << r[2];
}

TEST_F(PageProof, ScheduledPostsAreLookedForInTheScheduledListAndGraphPagesThroughTheGraph) {
    write_file(media / "a.mp4", "x");
    configure({{"reel_mode", "schedule"}, {"token", "EAAtoken"}});
    script.outcomes = {LOST};
    std::vector<std::string> edges;
    script.on_post = [&](const browser::PostRequest& r) { live.push_back(r.caption); };
    graph = [&](const std::string& id, const std::string& token, const std::string& edge) {
        edges.push_back(id + " " + token + " " + edge);
        return edge == "scheduled_posts" ? live : std::vector<std::string>{};
    };
    script.on_find = [](const PosterScript::Look&) { return PageLook::not_found; };
    EXPECT_EQ(run(), (std::pair<int, int>{1, 0}));
    EXPECT_EQ(edges, (std::vector<std::string>{"100 EAAtoken scheduled_posts"}));
    EXPECT_TRUE(script.looks.empty()) << "the Graph found it";
    EXPECT_TRUE(rows()[1].ends_with(",success,confirmed on the Page")) << rows()[1];

    // Without the Graph's help the browser looks in the scheduled list.
    fs::remove(history_file());
    write_file(media / "b.mp4", "x");
    configure({{"reel_mode", "schedule"}});
    script.outcomes = {LOST};
    run();
    ASSERT_EQ(script.looks.size(), 2u);
    EXPECT_TRUE(script.looks[0].scheduled);
    EXPECT_EQ(held(), Json({"b.mp4"}));
}

TEST_F(PageProof, AHeldTextPostGivenBackReturnsItsLineToTheTitlesFile) {
    const fs::path titles = data / "titles.txt";
    write_file(titles, "Hello world\nSecond line\n");
    Json text_page = {{"reel_enabled", false},
                      {"text_enabled", true},
                      {"text_titles_file", titles.string()},
                      {"text_per_day", 1}};
    configure(text_page, {{"page_proof_grace_min", 5}});
    script.outcomes = {LOST};
    page_shows(&live);
    run();
    EXPECT_EQ(held("text"), Json({"Hello world"}));
    EXPECT_EQ(read_file(titles).find("Hello world"), std::string::npos);
    minutes_pass(6);
    run();
    EXPECT_TRUE(held("text").empty());
    EXPECT_TRUE(
        host.logged("  ↻ [P] text Hello world: not on the Page after 5 min; posting it "
                    "again."));
    EXPECT_EQ(script.posts.back().caption.substr(0, 11), "Hello world") << "posted again";
}

TEST_F(PageProof, APostThatShowsUpLaterInTheTurnIsSettledBeforeTheRunEnds) {
    write_file(media / "a.mp4", "x");
    configure();
    script.outcomes = {LOST};
    int looked = 0;
    script.on_find = [&](const PosterScript::Look&) {
        return ++looked == 1 ? PageLook::not_found : PageLook::found;
    };
    EXPECT_EQ(run(), (std::pair<int, int>{1, 0}));
    EXPECT_EQ(eng->run_unconfirmed(), 0);
    EXPECT_TRUE(eng->run_failures().empty()) << "it no longer counts as failed";
    EXPECT_TRUE(held().empty());
    EXPECT_TRUE(fs::exists(media / "_uploaded" / "a.mp4"));
    auto r = rows();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_NE(r[1].find(",unconfirmed,"), std::string::npos);
    EXPECT_TRUE(r[2].ends_with(",success,confirmed on the Page")) << r[2];
}

TEST_F(PageProof, AStoryIsLookedForByItsFileNameInTheStoriesList) {
    // A story carries no caption: the stories list shows its file's name, and the Graph's
    // posts hold no stories.
    struct Case {
        const char* name;
        bool on_page;              // the list shows the story once it is shared
        bool posted_before;        // an earlier story of the Page had the same file name
        std::pair<int, int> run1;  // (posted, failed)
        const char* row1_end;      // the end of the first run's last row
        std::pair<int, int> run2;  // an hour later (grace 30 min)
        int posts;                 // presses in all
    };
    const Case cases[] = {
        {"found right after the share",
         true,
         false,
         {1, 0},
         ",success,confirmed on the Page",
         {0, 0},
         1},
        {"missing: held, then given back and posted once",
         false,
         false,
         {0, 1},
         ",unconfirmed,story publish not confirmed.",
         {1, 0},
         2},
        {"a file name shown before: left for the user",
         true,
         true,
         {0, 1},
         ",unconfirmed,story publish not confirmed.",
         {0, 0},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_over("s.png");
        configure({{"reel_enabled", false},
                   {"story_enabled", true},
                   {"story_folder", media.string()},
                   {"story_gap", 0},
                   {"token", "graph-token"}},
                  {{"page_proof_grace_min", 30}});
        if (c.posted_before)
            engine::History(history_file(), clock)
                ._record_history(page(), "story", "s.png", "s", std::nullopt);
        script.outcomes = {
            {false, "story publish not confirmed.", false, false, browser::PostCause::unconfirmed}};
        script.on_post = [&](const browser::PostRequest&) {
            if (c.on_page) live.push_back("s.png");
        };
        page_shows(&live);
        int graph_asked = 0;
        graph = [&](const std::string&, const std::string&, const std::string&) {
            ++graph_asked;
            return std::vector<std::string>{};
        };
        EXPECT_EQ(run(), c.run1);
        EXPECT_TRUE(rows().back().ends_with(c.row1_end)) << rows().back();
        for (const auto& l : script.looks) {
            EXPECT_EQ(l.kind, app::PostKind::story);
            EXPECT_EQ(l.caption, "s.png");
            EXPECT_FALSE(l.scheduled);
        }
        EXPECT_EQ(script.looks.empty(), c.posted_before) << "a shown name proves nothing";
        minutes_pass(60);
        EXPECT_EQ(run(), c.run2);
        EXPECT_EQ(script.posts.size(), static_cast<size_t>(c.posts));
        EXPECT_EQ(graph_asked, 0);
        EXPECT_EQ(held("story"), c.posted_before ? Json({"s.png"}) : Json::array());
        EXPECT_EQ(fs::exists(media / "_uploaded" / "s.png"), !c.posted_before);
        if (c.posted_before) {
            EXPECT_TRUE(
                logged_part("[P] story s.png: the Page already had a story of this file "
                            "name"));
        }
        if (!c.on_page) {
            EXPECT_TRUE(host.logged(
                "  ↻ [P] story s.png: not on the Page after 30 min; posting it again."));
        }
    }
}
