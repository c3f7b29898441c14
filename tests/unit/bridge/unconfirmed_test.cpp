// Files whose Share went unconfirmed: "It was posted" settles one as a success, "Post again"
// clears its mark; the queue preview lists them; the CLI's exit status for each outcome.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "api_fixture.hpp"
#include "app/config.hpp"
#include "bridge/api.hpp"
#include "shell/owner.hpp"
#include "support/test_support.hpp"

using app::Json;
using testing_support::read_file;
using testing_support::write_file;

namespace fs = std::filesystem;

namespace {

// Starts every test with a.mp4 and b.mp4 marked unconfirmed as reels, c.mp4 lying unmarked in the
// same folder, and one text post marked. The marked line "First line" is not in the titles file,
// so a test can see whether a command puts it back.
class Unconfirmed : public bridge_test::ApiTest {
  protected:
    void SetUp() override {
        for (auto n : {"a.mp4", "b.mp4", "c.mp4"}) write_file(reels / n, "x");
        write_file(titles, "Second line\n");
        // Only a.mp4 has a history row. The page below holds no reel_unconfirmed_info, so this row
        // is where the slot 2026-03-05 14:07 and the caption "cap a" can come from when a.mp4 is
        // settled.
        write_file(data() / "post_history.csv",
                   "datetime,account,page,kind,file,scheduled_for,caption,status,reason\r\n"
                   "2026-03-05 09:00:00,Acc,One,reel,a.mp4,2026-03-05 14:07,cap a,unconfirmed,"
                   "reel NOT confirmed\r\n");
        // The extra brace level makes "pages" an array holding one object; with one level less,
        // pages[0] would not be the page.
        start(Json{{"pages",
                    {{{"page_id", "1"},
                      {"name", "One"},
                      {"account_name", "Acc"},
                      {"reel_enabled", true},
                      {"reel_folder", reels.string()},
                      {"reel_per_day", 5},
                      {"reel_unconfirmed", {"a.mp4", "b.mp4"}},
                      {"text_titles_file", titles.string()},
                      {"text_unconfirmed", {"First line"}}}}}}
                  .dump());
    }
    Json stored_page() { return stored()["pages"][0]; }
    Json reel_preview() { return call("preview", {"1"})["pages"][0]["kinds"][0]; }

    fs::path reels = dir / "reels", titles = dir / "titles.txt";
};

}  // namespace

TEST_F(Unconfirmed, UnknownPagesKindsAndFilesAreRefusedWithAReason) {
    // c.mp4 exists but has no mark, and a.mp4 is marked for reel but not for video, so a mark
    // counts for one kind only. The length 15 keeps the NUL inside the string: 5 characters, the
    // NUL, 8 more and the terminator. Without it the text would end at b.mp4, which is a marked
    // file and no case for refusal.
    struct Case {
        Json args;
        std::string reason;
    } cases[] = {
        {{"9", "reel", "a.mp4"}, "No page with id 9."},
        {{"1", "album", "a.mp4"}, "Unknown post kind: album."},
        {{"1", "reel", "c.mp4"}, "c.mp4 is not marked unconfirmed for reel on One."},
        {{"1", "video", "a.mp4"}, "a.mp4 is not marked unconfirmed for video on One."},
        {{"1", "reel", ""}, "No file given."},
        {{"1", "reel", "../a.mp4"}, "Not a file name: ../a.mp4."},
        {{"1", "reel", std::string("b.mp4\0../a.mp4", 15)},
         "Not a file name: it holds a control character."},
        {{"1", "text", "First\nline"}, "Not a file name: it holds a control character."},
    };
    // Both commands must refuse in the same words, so the table runs once for each: 16 calls.
    for (const char* method : {"settle_unconfirmed", "clear_unconfirmed"})
        for (const auto& c : cases)
            EXPECT_EQ(call(method, c.args), (Json{{"ok", false}, {"reason", c.reason}}))
                << method << " " << c.args.dump();
    // Too few arguments fail the call itself, which is told apart from an answer with ok false.
    EXPECT_TRUE(api->call("settle_unconfirmed", {"1", "reel"}).failed) << "a missing file";
    EXPECT_EQ(stored_page()["reel_unconfirmed"], Json({"a.mp4", "b.mp4"})) << "nothing changed";
}

TEST_F(Unconfirmed, ItWasPostedSettlesTheFileAsASuccess) {
    EXPECT_EQ(reel_preview()["unconfirmed"], Json({"a.mp4", "b.mp4"}));
    Json listed = call("history", Json::array())["unconfirmed"];
    // ASSERT, because the lines below index into the list: two reels, then the text post at index
    // 2.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0], (Json{{"page_id", "1"},
                               {"page", "One"},
                               {"account", "Acc"},
                               {"kind", "reel"},
                               {"file", "a.mp4"}}));
    EXPECT_EQ(listed[2]["kind"], "text");
    EXPECT_EQ(call("settle_unconfirmed", {"1", "reel", "a.mp4"}), (Json{{"ok", true}}));
    EXPECT_FALSE(fs::exists(reels / "a.mp4"));
    // Settling moves the file out of the queue folder, so a later run cannot pick it up again.
    EXPECT_TRUE(fs::exists(reels / "_uploaded" / "a.mp4"));
    EXPECT_EQ(stored_page()["reel_unconfirmed"], Json({"b.mp4"}));
    std::string history = read_file(dir / "data" / "post_history.csv");
    // The new row is the last one, with slot and caption carried over and an empty reason, hence
    // the comma before the line end. Its time is left out of the comparison.
    EXPECT_TRUE(history.ends_with(",Acc,One,reel,a.mp4,2026-03-05 14:07,cap a,success,\r\n"))
        << history;
    // The mark is what permits settling, and the first call removed it.
    EXPECT_EQ(call("settle_unconfirmed", {"1", "reel", "a.mp4"})["ok"], false) << "only once";
    // Still marked: b.mp4 is not offered; c.mp4 is.
    Json items = reel_preview()["items"];
    // Of the three reels, a.mp4 has been moved away and b.mp4 is still marked, which leaves one.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["file"], "c.mp4");
}

// The caption and slot come from the page's own mark of the file: a text post never takes
// another post's caption, a mark older than any history row read still has them, and no
// second title is used up.
TEST_F(Unconfirmed, ItWasPostedTakesCaptionAndSlotFromTheMark) {
    // These rows share the page, the kind and the file text "(text post)" with the marked post, so
    // a lookup in the history would find the caption of some other post.
    std::string rows;
    for (int i = 0; i < 2500; ++i)
        rows += "2026-03-06 09:00:00,Acc,One,text,(text post),immediate,Other post " +
                std::to_string(i) + ",unconfirmed,r\r\n";
    write_file(data() / "post_history.csv",
               "datetime,account,page,kind,file,scheduled_for,caption,status,reason\r\n" + rows);
    // Reels and text posts both draw on this file, so a title taken by either settlement would
    // show as a missing line.
    write_file(titles, "Second line\nThird line\n");
    start(
        Json{{"pages",
              {{{"page_id", "1"},
                {"name", "One"},
                {"account_name", "Acc"},
                {"reel_folder", reels.string()},
                {"reel_caption_mode", "titlesfile"},
                {"reel_titles_file", titles.string()},
                {"reel_unconfirmed", {"a.mp4"}},
                {"reel_unconfirmed_info",
                 {{"a.mp4", {{"caption", "Reel caption"}, {"scheduled_for", "2026-03-07 10:03"}}}}},
                {"text_titles_file", titles.string()},
                {"text_unconfirmed", {"First line"}},
                {"text_unconfirmed_info",
                 {{"First line",
                   {{"caption", "First line\n\n#tag"}, {"scheduled_for", "immediate"}}}}}}}}}
            .dump());
    // The text post goes first so that the reel's row ends the file for the ends_with check below;
    // the text row is searched for instead.
    EXPECT_EQ(call("settle_unconfirmed", {"1", "text", "First line"}), (Json{{"ok", true}}));
    EXPECT_EQ(call("settle_unconfirmed", {"1", "reel", "a.mp4"}), (Json{{"ok", true}}));
    const std::string history = read_file(data() / "post_history.csv");
    // The two line feeds of the marked caption appear as two blanks, which keeps the row on one
    // line.
    EXPECT_NE(history.find(",Acc,One,text,(text post),immediate,First line  #tag,success,\r\n"),
              std::string::npos);
    EXPECT_TRUE(history.ends_with(",Acc,One,reel,a.mp4,2026-03-07 10:03,Reel caption,success,\r\n"))
        << history.substr(history.size() - 200);
    EXPECT_EQ(read_file(titles), "Second line\nThird line\n") << "no title used up";
    // a.mp4 was the only entry, and the whole key goes with it.
    EXPECT_FALSE(stored_page().contains("reel_unconfirmed_info"));
}

TEST_F(Unconfirmed, PostAgainClearsTheMarkAndTheNextRunOffersTheFile) {
    EXPECT_EQ(call("clear_unconfirmed", {"1", "reel", "b.mp4"}), (Json{{"ok", true}}));
    // Unlike settling, clearing leaves the file where it is, so it can be posted.
    EXPECT_TRUE(fs::exists(reels / "b.mp4"));
    EXPECT_EQ(stored_page()["reel_unconfirmed"], Json({"a.mp4"}));
    Json items = reel_preview()["items"];
    // b.mp4 joins c.mp4 in the queue, while a.mp4 keeps its mark and stays out.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["file"], "b.mp4");
    // A text post's line went back on top of its titles file.
    EXPECT_EQ(call("clear_unconfirmed", {"1", "text", "First line"}), (Json{{"ok", true}}));
    EXPECT_EQ(read_file(titles), "First line\nSecond line\n");
    EXPECT_EQ(stored_page()["text_unconfirmed"], Json::array());
}

TEST(ExitStatus, RefusedFailedAndTroubledRunsAreTold) {
    struct Case {
        // An answer with ok false gives 1 even when the run failed too, as the last row shows. A
        // failed run gives 2 only if the answer itself was no refusal. An answer without an "ok"
        // key, such as the one with rows, counts as a success.
        bridge::CallResult result;
        bool run_failed;
        int status;
    } cases[] = {
        {{Json{{"ok", true}}, false}, false, 0},
        {{Json{{"rows", Json::array()}}, false}, false, 0},
        {{Json{{"ok", true}}, false}, true, 2},
        {{Json{{"ok", false}, {"reason", "A task is already running."}}, false}, false, 1},
        {{Json{{"ok", false}, {"reason", "argument 1 is missing"}}, true}, false, 1},
        {{Json{{"ok", false}}, false}, true, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::exit_status(c.result, c.run_failed), c.status) << c.result.value.dump();
}
