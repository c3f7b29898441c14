// The history view's commands: rows newest first, and failed files put back in their folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <latch>

#include "api_fixture.hpp"
#include "app/clock.hpp"
#include "app/config.hpp"
#include "bridge/api.hpp"
#include "support/test_support.hpp"

using app::Json;
using testing_support::write_file;

namespace fs = std::filesystem;

namespace {

// Drives the history and retry_failed commands against real folders and a CSV file that the tests
// write themselves. The fixture starts the Api with one page that has folders and filled done
// lists and one that has no folders. A retry test puts files into _failed, adds rows naming them
// where the scope needs it, and makes the call. It then looks at the files on disk, the done lists
// in the stored config and the lines polled from the log.
const std::string HEADER =
    "datetime,account,page,kind,file,scheduled_for,caption,status,reason\r\n";

class HistoryCommands : public bridge_test::ApiTest {
  protected:
    void SetUp() override {
        reels = dir / "reels";
        images = dir / "images";
        // This also creates reels itself. The image folder gets no _failed inside, which is the
        // case of a source where nothing has failed yet.
        fs::create_directories(reels / "_failed");
        fs::create_directories(images);
        // The reel folder is stored with a space on each side, so the retries find the files only
        // if the path is trimmed first. The language is "ur" because the tests compare the Roman
        // Urdu wording.
        start(Json{{"pages",
                    {{{"page_id", "1"},
                      {"name", "One"},
                      {"reel_folder", " " + reels.string() + " "},
                      {"reel_done", {"x.mp4"}},
                      {"image_folder", images.string()},
                      {"image_done", {"y.jpg"}},
                      {"text_done", {"t"}}},
                     {{"page_id", "2"}, {"name", "Two"}, {"video_done", Json::array()}}}},
                   {"language", "ur"}}
                  .dump());
    }
    Json stored_page(int i) { return stored()["pages"][i]; }
    // Cuts the first 11 characters, the time stamp, off each line. A poll gives only what was
    // logged since the one before, so a test can compare the whole list after each command.
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        // Held in a local so that the loop's reference stays valid; ranging straight over
        // poll()["lines"] could refer into a temporary that is already gone.
        const Json polled = api->poll();
        for (const auto& l : polled["lines"]) out.push_back(l.get<std::string>().substr(11));
        return out;
    }
    // The date part of a row's time stamp, in local time, so a row built from it counts as today's
    // on whatever day the test runs.
    static std::string today() {
        return app::format_local(app::to_local(app::real_clock().now()), "%Y-%m-%d");
    }
    void failed_files(std::initializer_list<const char*> names) {
        for (const char* n : names) write_file(reels / "_failed" / n, "x");
    }

    fs::path reels, images;
};

}  // namespace

TEST_F(HistoryCommands, HistoryGivesTheLastRowsNewestFirst) {
    EXPECT_EQ(call("history"), Json::parse(R"({"rows": [], "unreadable": 0, "unconfirmed": []})"))
        << "no history file yet";
    // Five rows one second apart, oldest first as in an appended file. A limit of 2 must therefore
    // give c5.mp4 and then c4.mp4: the end of the file, reversed.
    std::string text = HEADER;
    for (int i = 1; i <= 5; ++i)
        text += "2026-03-05 09:00:0" + std::to_string(i) + ",A,P,reel,c" + std::to_string(i) +
                ".mp4,immediate,cap,success,\r\n";
    write_file(dir / "data" / "post_history.csv", text);
    const Json rows = call("history", {2})["rows"];
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["file"], "c5.mp4");
    EXPECT_EQ(rows[1]["file"], "c4.mp4");
    EXPECT_EQ(rows[0]["status"], "success");
    EXPECT_EQ(call("history")["rows"].size(), 5u);
    // The limit may also come as text or as a fraction, which is cut rather than rounded: 2.9
    // gives two rows.
    EXPECT_EQ(call("history", {"3"})["rows"].size(), 3u);
    EXPECT_EQ(call("history", {2.9})["rows"].size(), 2u);
    // long long ends near 9.2e18, so converting 4.4e22 directly would be undefined behaviour. Such
    // a limit has to act like one larger than the file.
    EXPECT_EQ(call("history", {4.4e22})["rows"].size(), 5u) << "a limit beyond long long";
}

TEST_F(HistoryCommands, RetryTodayRestoresTodaysFailuresWithTheirCompanions) {
    EXPECT_EQ(call("retry_failed", {"today"}), Json::parse(R"({"ok": true, "count": 0})"));
    EXPECT_EQ(lines(), std::vector<std::string>{"↻ Aaj koi failed nahi mili."});

    failed_files({"clip.mp4", "clip.jpg", "clip.txt", "other.mp4"});
    // Only the first row is dated today, so other.mp4 has to stay in _failed although its row says
    // failed too.
    write_file(dir / "data" / "post_history.csv",
               HEADER + today() +
                   " 09:00:00,A,One,reel,clip.mp4,immediate,c,failed,share refused\r\n" +
                   "2020-01-01 09:00:00,A,One,reel,other.mp4,immediate,c,failed,old\r\n");
    // Three files move but the count is 2: clip.mp4 and clip.jpg count, while the text file beside
    // them does not. The jpg and the txt have no row of their own and follow clip.mp4 by their
    // shared stem.
    EXPECT_EQ(call("retry_failed", {"today"}), Json::parse(R"({"ok": true, "count": 2})"));
    for (const char* n : {"clip.mp4", "clip.jpg", "clip.txt"})
        EXPECT_TRUE(fs::exists(reels / n)) << n;
    EXPECT_TRUE(fs::exists(reels / "_failed" / "other.mp4"));
    EXPECT_EQ(stored_page(0)["reel_done"], Json::array({"x.mp4"})) << "today leaves the done lists";
    EXPECT_EQ(lines(),
              std::vector<std::string>{"↻ 2 aaj ki failed file(s) wapas daal diye — ab Play ya Run "
                                       "once karein, dobara try hongi."});
}

TEST_F(HistoryCommands, RetryAllRestoresEverythingAndEmptiesTheDoneListsOnlyWhenAsked) {
    // "all" restores the failed files but keeps the posted ones that could not leave their
    // folder, and says how many there are; "all+posted" makes them pending again.
    failed_files({"a.mp4", "b.mp4", "b.txt"});
    EXPECT_EQ(call("retry_failed"),
              Json::parse(R"({"ok": true, "count": 2, "posted": 2, "reposted": 0})"));
    EXPECT_TRUE(fs::exists(reels / "b.txt"));
    EXPECT_EQ(stored_page(0)["reel_done"], Json::array({"x.mp4"})) << "still posted";
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"↻ 2 saari failed file(s) wapas daal diye — ab Play ya Run "
                                        "once karein, dobara try hongi.",
                                        "  2 posted file(s) could not leave their folder and stay "
                                        "posted; \"all+posted\" posts them again."}));
    EXPECT_EQ(call("retry_failed", {"all+posted"}),
              Json::parse(R"({"ok": true, "count": 0, "posted": 0, "reposted": 2})"));
    EXPECT_EQ(stored_page(0)["reel_done"], Json::array());
    EXPECT_EQ(stored_page(0)["image_done"], Json::array())
        << "no _failed folder there, emptied all the same";
    EXPECT_EQ(stored_page(0)["text_done"], Json::array({"t"}))
        << "text posts have no files to restore";
    EXPECT_EQ(lines().back(),
              "↻ 2 posted file(s) that could not leave their folder will be posted again.");

    // Another scope restores like "all" but keeps the done lists.
    failed_files({"c.mp4"});
    start(Json{{"pages",
                {{{"page_id", "1"},
                  {"name", "One"},
                  {"reel_folder", reels.string()},
                  {"reel_done", {"x.mp4"}}}}},
               {"language", "ur"}}
              .dump());
    EXPECT_EQ(call("retry_failed", {"week"}),
              Json::parse(R"({"ok": true, "count": 1, "posted": 1, "reposted": 0})"));
    EXPECT_EQ(stored_page(0)["reel_done"], Json::array({"x.mp4"}));
    EXPECT_EQ(
        lines().back(),
        "↻ 1 saari failed file(s) wapas daal diye — ab Play ya Run once karein, dobara try hongi.");
}

TEST_F(HistoryCommands, RetryIsRefusedWhileATaskRuns) {
    failed_files({"a.mp4"});
    std::latch release(1);
    // The task cannot end before the latch opens, so the slot stays busy through both calls below
    // without any timing.
    api->posting_slot().spawn([&] { release.wait(); }, "Running");
    EXPECT_EQ(call("retry_failed"),
              Json::parse(R"({"ok": false, "reason": "A task is running. Stop it first."})"));
    EXPECT_EQ(call("history")["rows"], Json::array()) << "history answers during a run";
    // The latch must open before wait_idle, which would otherwise wait for ever. The task also has
    // to end before the test returns, because it holds the local latch by reference.
    release.count_down();
    api->wait_idle();
    EXPECT_TRUE(fs::exists(reels / "_failed" / "a.mp4"));
}

TEST_F(HistoryCommands, ADamagedRowHidesOnlyItselfAndIsCounted) {
    // The first row holds the byte 0xfe, which never occurs in UTF-8, and the third opens a quote
    // that is never closed. That makes two unreadable rows around one good one.
    write_file(dir / "data" / "post_history.csv",
               HEADER + today() + " 09:00:00,A,One\xfe,reel,bad.mp4,immediate,c,failed,r\r\n" +
                   today() + " 09:01:00,A,One,reel,clip.mp4,immediate,c,failed,r\r\n" + today() +
                   " 09:02:00,A,One,reel,\"open.mp4,immediate,c,failed,r\r\n");
    const auto r = api->call("history", Json::array());
    ASSERT_FALSE(r.failed);
    ASSERT_EQ(r.value["rows"].size(), 1u);
    EXPECT_EQ(r.value["rows"][0]["file"], "clip.mp4");
    EXPECT_EQ(r.value["unreadable"], 2);
    failed_files({"clip.mp4", "bad.mp4"});
    EXPECT_EQ(api->call("retry_failed", Json::array({"today"})).value,
              (Json{{"ok", true}, {"count", 1}}))
        << "the good failed row is found; the unreadable one names nothing";
    EXPECT_TRUE(fs::exists(reels / "clip.mp4"));
    EXPECT_TRUE(fs::exists(reels / "_failed" / "bad.mp4"));
    const auto said = lines();
    EXPECT_NE(std::ranges::find(
                  said, "  2 row(s) of post_history.csv could not be read and were skipped."),
              said.end());
}
