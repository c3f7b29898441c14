/*
 * Checks that a posting preview agrees with the run it predicts and explains why pages or kinds
 * would post nothing. The first test previews a scheduled page, then feeds the same configuration,
 * time and preflight check to a real engine with a fake host, clock and poster, and compares the
 * recorded posts with the listed items. That order matters because the run removes titles from the
 * file both sides read. The second test covers skipped pages, a Drive source, a bad schedule time
 * and lookups by page id.
 */
#include "engine/preview.hpp"

#include <gtest/gtest.h>

#include "app/paths.hpp"
#include "engine/engine.hpp"
#include "fake_host.hpp"
#include "fake_poster.hpp"
#include "reel_folder.hpp"
#include "support/test_support.hpp"

using app::Json;
using testing_support::read_file;
using testing_support::write_file;
namespace fs = std::filesystem;

using engine_test::block_bad;
using engine_test::NOW;
using Preview = engine_test::ReelFolderTest;

TEST_F(Preview, ListsWhatTheFollowingRunPostsWithTheSameCaptionsAndSlots) {
    // Plain alphabetical order would put ep10 ahead of ep2bad, so these names also pin numeric
    // ordering: the blocked file is expected second. ep1.jpg shares its stem with ep1.mp4 and must
    // appear as that reel's thumbnail, not as an item of its own.
    for (auto n :
         {"ep1.mp4", "ep1.jpg", "ep2bad.mp4", "ep3.mp4", "ep10.mp4", "ep11.mp4", "ep12.mp4"})
        write_file(media / n, "x");
    fs::path titles = data / "titles.txt";
    // The empty line and the line of spaces check that blanks are neither used as captions nor
    // dropped when titles are consumed.
    const std::string titles_text = "\nFirst\n  \nSecond\nThird\nFourth\nFifth\n";
    write_file(titles, titles_text);
    // Two reels a day over two days give four slots, 90 minutes apart from 10:00. With six videos,
    // one of them blocked, four are scheduled and one is left over.
    Json pg = page({{"reel_per_day", 2},
                    {"reel_mode", "schedule"},
                    {"reel_sched_days", 2},
                    {"reel_sched_gap", 90},
                    {"reel_sched_time", "10:00"},
                    {"reel_caption_mode", "titlesfile"},
                    {"reel_titles_file", titles.string()},
                    {"reel_hashtag_mode", "custom"},
                    {"reel_hashtag_text", "#p"}});
    Json doc = {{"pages", Json::array({pg})}, {"accounts", Json::array()}};

    Json pv = engine::preview_run(doc, std::string("100"), NOW, block_bad);
    ASSERT_TRUE(pv["ok"]) << pv.dump(1);
    EXPECT_EQ(read_file(titles), titles_text) << "the preview reads the titles, never consumes";
    const Json& kind = pv["pages"][0]["kinds"][0];
    EXPECT_EQ(kind["kind"], "reel");
    EXPECT_EQ(kind["count"], "2 per day") << "a scheduled kind fills slots per day";
    EXPECT_EQ(kind["left"], 1) << "ep12 waits for a later run";
    const Json& items = kind["items"];
    ASSERT_EQ(items.size(), 5u) << items.dump(1);
    EXPECT_EQ(items[0]["thumbnail"], (media / "ep1.jpg").string());
    EXPECT_EQ(items[1]["file"], "ep2bad.mp4");
    EXPECT_EQ(items[1]["verdict"], "blocked");
    EXPECT_EQ(items[1]["reason"], "reel is 94.2 s; reels are 3–90 s");
    EXPECT_TRUE(items[1]["at"].is_null()) << "a blocked file takes no slot";
    // 10:00 is within 20 minutes of 09:45: the first day is tomorrow.
    EXPECT_EQ(items[2]["at"], "2026-03-10 11:30");
    // Index 3 is the third post because the blocked file at index 1 uses no slot; the first day
    // holds 10:00 and 11:30.
    EXPECT_EQ(items[3]["at"], "2026-03-11 10:00") << "the third post opens the second day";
    EXPECT_EQ(items[3]["at_latest"], "2026-03-11 10:04");

    engine_test::FakeHost host;
    host.set_config(doc);
    engine_test::PosterScript script;
    // The clock is fixed at the preview's NOW, since the first usable day depends on the current
    // time.
    app::FakeClock clock{app::from_local(NOW)};
    engine::EngineDeps d;
    d.clock = &clock;
    d.online = [] { return true; };
    d.poster_factory = engine_test::factory_for(script);
    d.preflight = block_bad;
    d.history_file = data / "post_history.csv";
    engine::Engine(host, d).run_posting();

    // Blocked items are listed in the preview but never reach the poster, so they are dropped
    // before pairing by index. The pointers refer into pv, which must stay alive and unchanged.
    std::vector<const Json*> shown;
    for (const auto& it : items)
        if (it["verdict"] != "blocked") shown.push_back(&it);
    // A fatal assertion here keeps the loop from indexing past the recorded posts.
    ASSERT_EQ(script.posts.size(), shown.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& post = script.posts[i];
        EXPECT_EQ(fs::path(*post.video_path).filename().string(), (*shown[i])["file"]);
        EXPECT_EQ(post.caption, (*shown[i])["caption"]);
        std::string at = app::format_local(*post.schedule_dt, "%Y-%m-%d %H:%M");
        // The posted time may fall anywhere from at to at_latest, so a range is checked. Comparing
        // strings works because the zero-padded year-to-minute format sorts chronologically.
        EXPECT_GE(at, (*shown[i])["at"].get<std::string>());
        EXPECT_LE(at, (*shown[i])["at_latest"].get<std::string>());
    }
    EXPECT_EQ(script.posts[0].caption, "First\n\n#p");
    EXPECT_EQ(read_file(titles), "\n  \nFifth\n") << "the run consumed four titles";
}

TEST_F(Preview, SaysWhyAPageOrKindWouldPostNothing) {
    // Each page has a different obstacle: a logged-out account, a blocked account, a disabled
    // page, and a page whose reels come from Drive while its video kind has an impossible hour.
    Json doc = {
        {"pages", Json::array({page(), page({{"page_id", "200"}, {"account_id", "b"}}),
                               page({{"page_id", "300"}, {"enabled", false}}),
                               page({{"page_id", "400"},
                                     {"account_id", "c"},
                                     {"reel_folder", ""},
                                     {"reel_drive", "https://drive.google.com/drive/folders/x"},
                                     {"reel_per_day", 3},
                                     {"video_enabled", true},
                                     {"video_folder", media.string()},
                                     {"video_mode", "schedule"},
                                     {"video_sched_time", "25:00"}})})},
        {"account_status", {{"a", "logout"}, {"b", "block"}}}};
    // Without a page id the preview covers the whole run, so the disabled page is omitted and page
    // 400 moves to index 2.
    Json all = engine::preview_run(doc, std::nullopt, NOW, block_bad);
    ASSERT_EQ(all["pages"].size(), 3u) << "the switched-off page is not in the run";
    EXPECT_EQ(all["pages"][0]["skipped"], "account logged out — log in again before the run");
    EXPECT_EQ(all["pages"][1]["skipped"], "account marked block by the last check");
    const Json& drive = all["pages"][2]["kinds"][0]["drive"];
    EXPECT_EQ(drive["state"], "not_checked");
    EXPECT_EQ(drive["need"], 3);
    EXPECT_EQ(drive["text"], "Drive not checked — the run would fetch up to 3 file(s)");
    EXPECT_EQ(all["pages"][2]["kinds"][0]["count"], "3 per run")
        << "a kind published at once counts per run";
    EXPECT_FALSE(fs::exists(data / "drive_cache")) << "the preview creates no folder";
    // The bad time is reported on the video kind alone; the reel kind of the same page still gets
    // its count and Drive details.
    EXPECT_NE(all["pages"][2]["kinds"][1]["error"].get<std::string>().find("out of range"),
              std::string::npos);

    // Asking for the disabled page by id returns it with a reason, instead of leaving it out.
    EXPECT_EQ(engine::preview_run(doc, std::string("300"), NOW, block_bad)["pages"][0]["skipped"],
              "page is switched off");
    // Comparing the whole object also rules out extra keys, such as an empty pages list, for an
    // unknown id.
    EXPECT_EQ(engine::preview_run(doc, std::string("999"), NOW, block_bad),
              (Json{{"ok", false}, {"reason", "No page with id 999."}}));
}
