// Setting up many pages at once: folders by the pages' names, and the pages as a spreadsheet.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "api_fixture.hpp"
#include "app/config.hpp"
#include "app/time_zone.hpp"
#include "bridge/api.hpp"
#include "support/test_support.hpp"

using app::Json;
using testing_support::read_file;
using testing_support::write_file;
namespace fs = std::filesystem;

namespace {

// Sets up six pages on two accounts and checks the commands that change many of them at once:
// giving pages their folders by name, writing the pages to a CSV sheet and reading it back, and
// the queue's per-file actions. The tests send commands through call() and compare the answer with
// config.json on disk. Folder matching and sheet import share one pattern: without the apply
// argument they only report what would change, and with true they store it. Refusals are checked
// by reading the config file before and after.
class PagesBulk : public bridge_test::ApiTest {
  protected:
    // Each page is there for a case: 2 has a colon in its name, an old folder and a token to keep
    // private, 3 gets two matching folders, 4 gets none, 5 has a name that means the parent
    // folder, and 6 is left out of the selection to show that it stays untouched.
    void SetUp() override {
        start(R"({
          "pages": [
            {"page_id": "1", "name": "Daily News", "account_id": "a", "account_name": "A", "token": "browser"},
            {"page_id": "2", "name": "Cricket: Live!", "account_id": "a", "account_name": "A",
             "reel_folder": "/old", "token": "EAAB-secret-page-token"},
            {"page_id": "3", "name": "Twins", "account_id": "b", "account_name": "B"},
            {"page_id": "4", "name": "New One", "account_id": "b", "account_name": "B"},
            {"page_id": "5", "name": "..", "account_id": "b", "account_name": "B"},
            {"page_id": "6", "name": "Not Selected", "account_id": "b", "account_name": "B"}],
          "accounts": [{"id": "a", "name": "A"}, {"id": "b", "name": "B"}]})",
              [](bridge::ApiOptions& o) {
                  // Does nothing, so no test opens a window on the machine it runs on.
                  o.opener = [](const std::string&) {};
                  o.auto_analytics_loop = false;
              });
    }
    // Reads the page from the stored config, not from the API's answer. An unknown id gives null,
    // on which contains() is false, so a test for a missing setting should use an id that exists.
    Json stored_page(const std::string& id) {
        const Json doc = stored();
        for (const auto& pg : doc["pages"])
            if (pg["page_id"] == id) return pg;
        return nullptr;
    }
};

}  // namespace

TEST_F(PagesBulk, FolderPatternPreviewsThenAppliesAndCreatesOnlyInsideRoot) {
    const fs::path root = dir / "media";
    // Names are matched without regard to case, punctuation or spaces at the end: "Cricket: Live!"
    // finds "CRICKET live!", and both "twins" and "Twins " fit page 3, which makes its match
    // ambiguous.
    for (auto n : {"daily news", "CRICKET live!", "twins", "Twins ", "unrelated"})
        fs::create_directories(root / n);
    const Json ids = {"1", "2", "3", "4", "5"};
    const std::string before = read_file(dir / "data" / "config.json");

    // Only three arguments: apply and create_missing are left out, so this is a preview.
    Json preview = call("apply_folder_pattern", {ids, "reel", root.string()});
    ASSERT_EQ(preview["ok"], true) << preview.dump(1);
    EXPECT_EQ(preview["applied"], false);
    EXPECT_EQ(read_file(dir / "data" / "config.json"), before) << "a preview changes nothing";
    // The five selected pages split into two with exactly one folder and three without: one has
    // two candidates, one has none, and one has a name that can't be used.
    ASSERT_EQ(preview["matched"].size(), 2u) << preview.dump(1);
    EXPECT_EQ(preview["matched"][0]["page_id"], "1");
    EXPECT_EQ(preview["matched"][0]["folder"], (root / "daily news").string());
    EXPECT_EQ(preview["matched"][1]["folder"], (root / "CRICKET live!").string());
    EXPECT_EQ(preview["matched"][1]["current"], "/old");
    ASSERT_EQ(preview["unmatched"].size(), 3u);
    EXPECT_EQ(preview["unmatched"][0]["page_id"], "3");
    // The space before the comma belongs to the folder name "Twins ".
    EXPECT_EQ(preview["unmatched"][0]["reason"], "2 folders match: Twins , twins");
    EXPECT_EQ(preview["unmatched"][1]["create"], (root / "New One").string());
    EXPECT_EQ(preview["unmatched"][2]["page_id"], "5");
    // Under the root, ".." would lead to the folder above it, so the preview offers nothing to
    // create.
    EXPECT_TRUE(preview["unmatched"][2]["create"].is_null())
        << "a name like .. never names a folder";
    EXPECT_FALSE(fs::exists(root / "New One"));

    // Now with apply and create_missing both true. Three pages change: 1 and 2 take the folders
    // found, 4 takes the one created for it. Page 3 stays without a folder because neither
    // candidate is picked for it.
    Json done = call("apply_folder_pattern", {ids, "reel", root.string(), true, true});
    ASSERT_EQ(done["ok"], true) << done.dump(1);
    EXPECT_EQ(done["changed"], 3);
    EXPECT_EQ(done["created"], 1);
    EXPECT_TRUE(fs::is_directory(root / "New One"));
    EXPECT_EQ(stored_page("1")["reel_folder"], (root / "daily news").string());
    EXPECT_EQ(stored_page("2")["reel_folder"], (root / "CRICKET live!").string());
    EXPECT_EQ(stored_page("4")["reel_folder"], (root / "New One").string());
    EXPECT_FALSE(stored_page("3").contains("reel_folder"));
    EXPECT_FALSE(stored_page("6").contains("reel_folder"));
    EXPECT_FALSE(stored_page("1").contains("video_folder")) << "only the chosen kind";
    // Counts what lies directly in the test's folder. A folder made for page 5 or anywhere else
    // beside "media" would raise the number.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 3u) << "nothing was created beside the root";

    // The same again changes nothing.
    EXPECT_EQ(call("apply_folder_pattern", {ids, "reel", root.string(), true})["changed"], 0);
}

TEST_F(PagesBulk, FolderPatternRefusesWhatCannotWork) {
    const fs::path root = dir / "media";
    fs::create_directories(root);
    // A null reason marks the case whose message contains a path that differs from run to run;
    // there only a part of the text is compared. The apply cases show that nothing but a real
    // boolean is taken: neither the text "false" nor the number 1 is turned into one.
    struct Case {
        Json args;
        const char* reason;
    };
    const Case cases[] = {
        {{{"1"}, "text", root.string()},
         "Choose reel, video, story or image: text posts have no folder."},
        {{{"1"}, "reel", ""}, "Choose the folder that holds the page folders."},
        {{{"1"}, "reel", (root / "missing").string()}, nullptr},
        {{Json::array(), "reel", root.string()}, "Select the pages first."},
        {{{"1"}, "reel", "media"}, "Give the full path of the folder, not media."},
        {{{"1"}, "reel", "./media"}, "Give the full path of the folder, not ./media."},
        {{{"1"}, "reel", root.string() + "\n/etc"},
         "The folder's path holds a control character (a line break, tab or NUL), which no path "
         "can have."},
        {{{"1"}, "reel", root.string(), "no"},
         "apply takes true or false, not \"no\"; nothing was changed."},
        {{{"1"}, "reel", root.string(), "false"},
         "apply takes true or false, not \"false\"; nothing was changed."},
        {{{"1"}, "reel", root.string(), 1},
         "apply takes true or false, not 1; nothing was changed."},
        {{{"1"}, "reel", root.string(), true, "check"},
         "create_missing takes true or false, not \"check\"; nothing was changed."},
    };
    // Gives page 1 a folder that would match, so a call that wrongly went ahead would have
    // something to store and the comparison below would notice it.
    fs::create_directories(root / "daily news");
    const std::string before = read_file(dir / "data" / "config.json");
    for (const auto& c : cases) {
        Json r = call("apply_folder_pattern", c.args);
        EXPECT_EQ(r["ok"], false) << c.args.dump();
        if (c.reason)
            EXPECT_EQ(r["reason"], c.reason);
        else
            EXPECT_NE(r["reason"].get<std::string>().find("does not exist"), std::string::npos);
    }
    EXPECT_EQ(read_file(dir / "data" / "config.json"), before) << "a refusal changes nothing";
    EXPECT_FALSE(fs::exists(root / "new one"));
    // false and null only look.
    EXPECT_EQ(call("apply_folder_pattern", {{"1"}, "reel", root.string(), false})["applied"],
              false);
    EXPECT_EQ(call("apply_folder_pattern", {{"1"}, "reel", root.string(), nullptr})["applied"],
              false);
    EXPECT_EQ(read_file(dir / "data" / "config.json"), before);
}

TEST_F(PagesBulk, SheetRoundTripsEverySettingAndKeepsTokensOut) {
    // Every per-kind setting of page 1 gets a value that differs from its default.
    Json settings = Json::object();
    for (const char* kind : {"reel", "video", "story", "image", "text"}) {
        settings[kind] = {{"enabled", true},
                          {"folder", std::string("/media/") + kind},
                          {"drive", "https://drive.example/" + std::string(kind)},
                          {"per_day", 7},
                          {"gap", 15},
                          {"caption_mode", "titlesfile"},
                          {"titles_file", "/t/=titles.txt"},
                          {"collab", "=HYPERLINK(\"http://x\")"},
                          {"hashtag_mode", "custom"},
                          {"hashtag_text", "#one, #two \"q\""},
                          {"hashtag_file", "'quoted"},
                          {"mode", "schedule"},
                          {"sched_time", "07:30"},
                          {"sched_gap", 45},
                          {"evergreen_days", 30},
                          {"first_comment", "{Thanks|Cheers}, more at #{group:x}"}};
    }
    ASSERT_EQ(call("save_page", {"1", settings})["ok"], true);
    ASSERT_EQ(call("set_page_timezone", {"1", "Asia/Karachi"})["ok"], true);
    // Taken before the export, as the measure for what page 6 must hold after the import.
    const Json before = stored_page("1");
    const fs::path sheet = dir / "pages.csv";

    Json out = call("export_pages", {sheet.string()});
    ASSERT_EQ(out["ok"], true) << out.dump();
    EXPECT_EQ(out["count"], 6);
    // Five columns for the page itself (id, name, account, enabled, time zone) and 16 settings for
    // each of the five kinds: 5 + 80 = 85.
    EXPECT_EQ(out["columns"], 5 + 5 * 16);
    const std::string text = read_file(sheet);
    // The first three bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise
    // the encoding.
    EXPECT_TRUE(text.starts_with(
        "\xEF\xBB\xBFpage_id,name,account_name,enabled,timezone,reel_enabled,reel_folder,"));
    EXPECT_EQ(text.find("secret-page-token"), std::string::npos)
        << "tokens never leave the program";
    EXPECT_EQ(text.find(",=HYPERLINK"), std::string::npos) << "no cell starts a formula";
    // An apostrophe goes in front of the "=" so that a spreadsheet shows text instead of computing
    // it. Quotes inside the cell are doubled and the cell is quoted, as CSV needs.
    EXPECT_NE(text.find("\"'=HYPERLINK(\"\"http://x\"\")\""), std::string::npos);

    // Read back unchanged: nothing to change, nothing refused.
    Json same = call("import_pages", {sheet.string()});
    ASSERT_EQ(same["ok"], true) << same.dump();
    // The header is not counted: six pages, six rows.
    EXPECT_EQ(same["rows"], 6);
    EXPECT_EQ(same["changes"], Json::array()) << same["changes"].dump(1);
    EXPECT_EQ(same["refused"], Json::array()) << same["refused"].dump(1);

    // Every setting of page 1 copied onto page 6 through the sheet, then applied.
    std::string edited = text;
    // The line break in front ties the match to the start of a row.
    const std::string row1 = "\r\n1,Daily News,A,true,";  // then the zone and the settings
    auto start = edited.find(row1);
    ASSERT_NE(start, std::string::npos);
    // Searching from start + 2 skips the line break that row1 itself begins with; otherwise the
    // search would find that one and the row would look empty.
    auto end = edited.find("\r\n", start + 2);
    // What is left after the fixed start: the time zone and the 80 settings, still quoted and
    // guarded as they were exported.
    std::string values = edited.substr(start + row1.size(), end - start - row1.size());
    edited += "6,Not Selected,B,false," + values + "\r\n";  // a later row for page 6
    // The exported row says "true" and the added one "false", so this finds the old one. It must
    // go, because of two rows for the same page only the first is read.
    auto row6 = edited.find("\r\n6,Not Selected,B,true,");
    ASSERT_NE(row6, std::string::npos);
    // Removes the row with the line break before it and keeps the one after it, so the rows around
    // it stay apart.
    edited.erase(row6, edited.find("\r\n", row6 + 2) - row6);  // without its first row
    write_file(sheet, edited);
    const std::string config_before = read_file(dir / "data" / "config.json");
    Json check = call("import_pages", {sheet.string(), false});
    ASSERT_EQ(check["ok"], true) << check.dump();
    EXPECT_EQ(check["applied"], false);
    // 2 + 80 = 82: page 6 had none of these values, so each cell that was copied is a change.
    EXPECT_EQ(check["changes"].size(), 2u + 5 * 16) << "every setting, enabled and the zone";
    EXPECT_EQ(read_file(dir / "data" / "config.json"), config_before) << "a check changes nothing";
    Json applied = call("import_pages", {sheet.string(), true});
    EXPECT_EQ(applied["applied"], true);
    Json six = stored_page("6");
    EXPECT_EQ(six["enabled"], false);
    // Compares just the settings of the kinds, whose keys have an underscore, such as reel_folder.
    // Keys without one and the identity keys are skipped: enabled differs on purpose, the time
    // zone is checked below, and name, account and token must not be copied.
    for (const auto& [key, value] : before.items()) {
        if (key.find('_') == std::string::npos || key == "page_id" || key == "account_id" ||
            key == "account_name")
            continue;
        EXPECT_EQ(six[key], value) << key;
    }
    // A CSV cell is only text; had "7" been stored as a string, it would not equal the number
    // here.
    EXPECT_EQ(six["reel_per_day"], 7) << "numbers are stored as numbers";
    EXPECT_EQ(six["timezone"], "Asia/Karachi");
    EXPECT_EQ(six["reel_evergreen_days"], 30);
    EXPECT_EQ(six["reel_collab"], "=HYPERLINK(\"http://x\")") << "the guard is read back off";
    // This apostrophe belongs to the value, so taking the guard off must not take it away.
    EXPECT_EQ(six["reel_hashtag_file"], "'quoted");
    EXPECT_EQ(six["token"], nullptr) << "the sheet writes no identity";
    EXPECT_EQ(stored_page("2")["token"], "EAAB-secret-page-token");

    // Bulk apply and the page's own command take a zone the computer knows, nothing else (a
    // build without a zone database, Windows for now, cannot tell a name apart).
    if (app::zones_supported()) {
        Json bad = call("bulk_apply", {{"1", "6"}, {{"timezone", "Mars/Olympus"}}});
        EXPECT_EQ(bad["ok"], false);
        EXPECT_NE(bad.value("reason", "").find("not a time zone"), std::string::npos);
        EXPECT_EQ(stored_page("6")["timezone"], "Asia/Karachi") << "a refusal stores nothing";
    }
    EXPECT_EQ(call("bulk_apply", {{"1", "6"}, {{"timezone", "Europe/Berlin"}}})["count"], 2);
    EXPECT_EQ(stored_page("1")["timezone"], "Europe/Berlin");
    // A zone has to be text; a number is refused, while the blank text below is valid and removes
    // the setting.
    EXPECT_EQ(call("set_page_timezone", {"1", 5})["ok"], false);
    EXPECT_EQ(call("set_page_timezone", {"1", " "})["ok"], true);
    EXPECT_EQ(stored_page("1").contains("timezone"), false) << "blank: the computer's zone";
}

TEST_F(PagesBulk, SheetRefusesBadCellsAndReportsUnknownPages) {
    const fs::path sheet = dir / "bad.csv";
    // Rows are numbered as in the sheet, the header being row 1 and the empty line row 5. So page
    // 77 is on row 4, the row without an id on row 6 and the second row of page 1 on row 7. The
    // empty line takes a number but is not counted, which leaves five rows.
    write_file(
        sheet,
        "page_id,name,reel_per_day,reel_mode,reel_sched_time,reel_enabled,video_folder,colour\n"
        "1,Daily News,lots,schedule,25:00,maybe,/v/1,red\n"
        "2,Cricket,-3,whenever,9:05,yes,/v/2,\n"
        "77,Nobody,1,immediate,10:00,true,/v/77,\n"
        "\n"
        ",No id,1,,,,,\n"
        "1,Again,2,,,,,\n");
    Json r = call("import_pages", {sheet.string(), true});
    ASSERT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(r["rows"], 5);
    EXPECT_EQ(r["unknown_pages"], Json::parse(R"([{"row": 4, "page_id": "77"}])"));
    // Each refusal becomes one string of row and reason, so a single comparison covers the
    // wording, the number and the order of the refusals.
    std::vector<std::string> refused;
    for (const auto& x : r["refused"])
        refused.push_back(std::to_string(x["row"].get<int>()) + " " +
                          x["reason"].get<std::string>());
    EXPECT_EQ(refused, (std::vector<std::string>{
                           "1 not a column of the page sheet; ignored",
                           "2 reel per_day takes a whole number, not \"lots\".",
                           "2 reel sched_time takes a time of day as \"HH:MM\", not \"25:00\".",
                           "2 reel enabled takes true or false, not \"maybe\".",
                           "3 reel mode takes \"immediate\" or \"schedule\", not \"whenever\".",
                           "6 the row has no page id",
                           "7 the page appears in an earlier row; this row is not read"}))
        << r["refused"].dump(1);
    // The good cells of a row still apply.
    Json one = stored_page("1"), two = stored_page("2");
    EXPECT_EQ(one["reel_mode"], "schedule");
    EXPECT_EQ(one["video_folder"], "/v/1");
    // A refused cell leaves the setting absent; no default is written in its place.
    EXPECT_FALSE(one.contains("reel_per_day"));
    // A time with a one-digit hour is accepted and stored as typed, and "yes" below becomes true.
    EXPECT_EQ(two["reel_sched_time"], "9:05");
    EXPECT_EQ(two["reel_enabled"], true);
    EXPECT_EQ(two["reel_per_day"], 0) << "below 0 is stored as 0, as the editor stores it";
    EXPECT_FALSE(two.contains("reel_mode"));

    // These faults concern the sheet as a whole, so the command itself fails instead of listing
    // refused cells. The bytes FF FE can't occur in UTF-8.
    struct Case {
        std::string content;
        const char* reason_part;
    };
    const Case cases[] = {
        {"name,reel_per_day\nX,1\n", "has no page_id column"},
        {"page_id,name\n1,\xff\xfe\n", "is not UTF-8 text"},
        {"", "is empty"},
    };
    for (const auto& c : cases) {
        write_file(sheet, c.content);
        Json bad = call("import_pages", {sheet.string()});
        EXPECT_EQ(bad["ok"], false) << c.content;
        EXPECT_NE(bad["reason"].get<std::string>().find(c.reason_part), std::string::npos)
            << bad.dump();
    }
    EXPECT_EQ(call("import_pages", {(dir / "missing.csv").string()})["ok"], false);
    EXPECT_EQ(call("export_pages", {(dir / "no" / "such" / "p.csv").string()})["ok"], false);
    fs::create_directories(dir / "folder.csv");
    // Three targets that can't be written as a sheet: a folder with a .csv name, a relative path,
    // and a path that ends in .json.
    for (const std::string& p :
         {(dir / "folder.csv").string(), std::string("pages.csv"), (dir / "config.json").string()})
        EXPECT_EQ(call("export_pages", {p})["ok"], false) << p;
    EXPECT_EQ(call("import_pages", {"bad.csv"})["ok"], false) << "a relative path is refused";
}

TEST_F(PagesBulk, SheetThatCannotBeReadCellByCellIsRefusedWhole) {
    const fs::path sheet = dir / "sheet.csv";
    const std::string before = read_file(dir / "data" / "config.json");
    struct Case {
        std::string content;
        Json apply;
        std::string reason;  // the part after the sheet's path
    };
    // Which of the two messages applies depends on where the open quote stands. In a text that may
    // hold line ends it runs to the end of the file and was never closed. In a path or in the
    // header, or in a name followed by what looks like a page's row, the fault is reported for its
    // own row.
    const std::string never_closed =
        "a quote opens the cell and is never closed; nothing was read.";
    const std::string open_row =
        "a quote opens the cell and is not closed on its row (a quote is missing or out of place); "
        "nothing was read.";
    // The first six cases pass true, so a sheet read in spite of its fault would show in the
    // config. The last three have a good sheet and a bad apply argument, and their empty reason
    // selects the other message in the loop.
    const Case cases[] = {
        // A quote left open in a path would take the rows after it into that one cell.
        {"page_id,reel_folder\n1,\"/a\n2,/b\n3,/c\n", true,
         "row 2, column 2 (reel_folder): " + open_row},
        // Names may hold a line end, but not one after which a page's row starts.
        {"page_id,name,reel_folder\n1,\"Daily News,/a\n2,Cricket,/b\n", true,
         "row 2, column 2 (name): " + open_row},
        {"page_id,reel_hashtag_text\n1,\"#a\n#b\n", true,
         "row 2, column 2 (reel_hashtag_text): " + never_closed},
        {"page_id,reel_folder\n1,/a\"b\n", true,
         "row 2, column 2 (reel_folder): a quote inside a cell that is not quoted; nothing was "
         "read."},
        {"page_id,reel_folder\n1,\"/a\"b,x\n", true,
         "row 2, column 2 (reel_folder): text follows the quote that closes the cell; nothing was "
         "read."},
        {"page_id,\"reel_folder\n1,/a\n", true, "row 1, column 2: " + open_row},
        {"page_id,reel_folder\n1,/a\n", "no", ""},
        {"page_id,reel_folder\n1,/a\n", "false", ""},
        {"page_id,reel_folder\n1,/a\n", 1, ""},
    };
    for (const auto& c : cases) {
        write_file(sheet, c.content);
        Json r = call("import_pages", {sheet.string(), c.apply});
        EXPECT_EQ(r["ok"], false) << c.content;
        // dump() writes a text with its quotes and a number without, just as the message does: not
        // "no", but not 1.
        const std::string expected =
            c.reason.empty()
                ? "apply takes true or false, not " + c.apply.dump() + "; nothing was changed."
                : sheet.string() + ": " + c.reason;
        EXPECT_EQ(r["reason"], expected) << c.content;
    }
    EXPECT_EQ(read_file(dir / "data" / "config.json"), before) << "a refused sheet changes nothing";

    // A quoted hashtag text keeps its line end; control characters in paths are refused cell by
    // cell.
    write_file(sheet, std::string("page_id,reel_hashtag_text,reel_folder,video_folder,image_drive\n"
                                  "1,\"#a\n#b\",/a\x01"
                                  "b,/v\0x,/d\tx\n",
                                  88));
    Json r = call("import_pages", {sheet.string(), true});
    ASSERT_EQ(r["ok"], true) << r.dump();
    std::vector<std::string> refused;
    for (const auto& x : r["refused"])
        refused.push_back(std::to_string(x["row"].get<int>()) + " " +
                          x["column"].get<std::string>() + " " + x["reason"].get<std::string>());
    // Three cells of the row are refused, each with its column, while the quoted hashtag text is
    // missing from the list: a line end is allowed there.
    EXPECT_EQ(refused,
              (std::vector<std::string>{
                  "2 reel_folder reel folder holds a control character (a line break, tab or NUL), "
                  "which no path or link can have.",
                  "2 video_folder holds a NUL character, which no setting can hold.",
                  "2 image_drive image drive holds a control character (a line break, tab or NUL), "
                  "which no path or link can have."}))
        << r.dump(1);
    EXPECT_EQ(stored_page("1")["reel_hashtag_text"], "#a\n#b");
    EXPECT_FALSE(stored_page("1").contains("reel_folder"));

    // A folder or a pipe given as the sheet: each says what it is.
    fs::create_directories(dir / "folder.csv");
    EXPECT_EQ(
        call("import_pages", {(dir / "folder.csv").string()})["reason"],
        (dir / "folder.csv").string() + " is a folder, not a sheet: choose the .csv file in it.");
#ifndef _WIN32
    // Opening a pipe that nobody writes to would block, so the import has to look at the kind of
    // file first. If it did not, this test would hang instead of failing.
    ASSERT_EQ(mkfifo((dir / "pipe.csv").c_str(), 0600), 0);
    EXPECT_EQ(call("import_pages", {(dir / "pipe.csv").string()})["reason"],
              (dir / "pipe.csv").string() +
                  " is not a plain file (a pipe, socket or device), not a sheet.");
#endif
    EXPECT_EQ(call("import_pages", {(dir / "missing.csv").string()})["reason"],
              "The file " + (dir / "missing.csv").string() + " does not exist.");
}

// A link that already lies where the export writes must not lead the data into the file it points
// to. The export still has to succeed and leave a real file under the sheet's name.
TEST_F(PagesBulk, ExportNeverWritesThroughAPlantedLink) {
    const fs::path victim = dir / "victim.txt";
    const fs::path sheet = dir / "pages.csv";
    struct Case {
        const char* what;
        fs::path link;
    };
    const Case cases[] = {
        {"a link at the old temporary name", dir / "pages.csv.part"},
        {"a link at the sheet's own name", sheet},
    };
    for (const auto& c : cases) {
        // Each round starts afresh: the victim gets its text back, and both names are freed.
        // fs::remove takes away a link itself, not its target, and does not mind a name that is
        // not there.
        write_file(victim, "precious");
        fs::remove(sheet);
        fs::remove(dir / "pages.csv.part");
        fs::create_symlink(victim, c.link);
        Json r = call("export_pages", {sheet.string()});
        EXPECT_EQ(r["ok"], true) << c.what << ": " << r.dump();
        EXPECT_EQ(read_file(victim), "precious") << c.what;
        // The link has to be replaced by the sheet; an intact victim alone would not prove that.
        EXPECT_FALSE(fs::is_symlink(sheet)) << c.what;
        EXPECT_TRUE(read_file(sheet).starts_with("\xEF\xBB\xBFpage_id,")) << c.what;
    }
    // Looks through the whole folder, because an export that failed halfway or forgot its
    // temporary file would leave a name with ".part-" in it.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".part-"), std::string::npos)
            << "no temporary file is left: " << e.path();
}

TEST_F(PagesBulk, QueueRowActionsKeepTheListsOfAPageKind) {
    // The next and skip lists are kept for each page and kind, and a file is in at most one of
    // them: each command below takes it out of the other list.
    ASSERT_EQ(call("queue_post_next", {"1", "reel", "b.mp4"})["ok"], true);
    ASSERT_EQ(call("queue_post_next", {"1", "reel", "c.mp4"})["ok"], true);
    EXPECT_EQ(stored_page("1")["reel_next"], Json::array({"c.mp4", "b.mp4"}))
        << "the latest goes first";
    // Skipping c.mp4 takes it from the front of the next list, and b.mp4 moves up.
    EXPECT_EQ(call("queue_skip", {"1", "reel", "c.mp4"})["skipped"], true);
    EXPECT_EQ(stored_page("1")["reel_skip"], Json::array({"c.mp4"}));
    EXPECT_EQ(stored_page("1")["reel_next"], Json::array({"b.mp4"}))
        << "a held-back file is not posted next";
    EXPECT_EQ(call("queue_post_next", {"1", "reel", "c.mp4"})["ok"], true);
    EXPECT_EQ(stored_page("1")["reel_skip"], Json::array()) << "posting it next lets it go";
    call("queue_skip", {"1", "story", "x.jpg"});
    // The fourth argument turns the skip off again; left out, as in the line above, it means true.
    EXPECT_EQ(call("queue_skip", {"1", "story", "x.jpg", false})["skipped"], false);
    EXPECT_EQ(stored_page("1")["story_skip"], Json::array());

    // Both commands must give the same reason for the same bad arguments. A file is named without
    // any path, so "../a.mp4" is refused just like an empty name.
    struct Case {
        Json args;
        const char* reason;
    };
    const Case cases[] = {
        {{"1", "text", "a.mp4"}, "Only reels, videos, stories and photos come from a folder."},
        {{"1", "reel", "../a.mp4"}, "Give the name of a file in the page's folder."},
        {{"1", "reel", ""}, "Give the name of a file in the page's folder."},
        {{"99", "reel", "a.mp4"}, "No page with id 99."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call("queue_skip", c.args)["reason"], c.reason) << c.args.dump();
        EXPECT_EQ(call("queue_post_next", c.args)["reason"], c.reason) << c.args.dump();
    }
}
