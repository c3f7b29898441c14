/*
 * Checks how the configuration goes from disk to memory and back, and how page settings are filled
 * in, converted and judged. The file tests share the ConfigFile fixture: they write text into a
 * temporary folder, load it, save the document and compare documents or raw bytes. many_pages
 * supplies large input and dumped the reference form that a saved file must match. The tests of
 * settings work on values in memory alone, while the last groups drive ConfigStore from several
 * threads and watch the reader's progress on a file of several MiB.
 */
#include "app/config.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "app/config_store.hpp"
#include "app/json_text.hpp"
#include "app/kinds.hpp"
#include "platform/protect.hpp"
#include "support/test_support.hpp"

using app::Json;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

class ConfigFile : public ::testing::Test {
  protected:
    // The variable belongs to the whole process, so it is set before each test and removed after
    // it; otherwise a later test would point into a folder that is gone.
    void SetUp() override { setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1); }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }
    TempDir dir;
    // Built from dir, so it must stay declared after it: members are initialized in the order of
    // their declaration.
    std::filesystem::path file = dir / "config.json";
};

}  // namespace

TEST_F(ConfigFile, EmptyObjectGainsThreeDefaultsThatTheNextSaveWrites) {
    write_file(file, "{}");
    auto r = app::load_config(file);
    // Filling in defaults is no event worth a note; a note is for a file that was set aside.
    EXPECT_FALSE(r.note);
    EXPECT_EQ(r.doc, Json::parse(R"({"pages":[],"accounts":[],"theme":"dark"})"));
    app::save_config(r.doc, file);
    // The saved form is fixed here: two spaces of indent, CR LF between lines, none after the last
    // brace, and keys in the order they were added, not sorted.
    EXPECT_EQ(read_file(file),
              "{\r\n  \"pages\": [],\r\n  \"accounts\": [],\r\n  \"theme\": \"dark\"\r\n}");
}

TEST_F(ConfigFile, MissingFileIsTheEmptyDocumentSilently) {
    auto r = app::load_config(file);
    EXPECT_FALSE(r.note);
    EXPECT_EQ(r.doc["pages"], Json::array());
}

TEST_F(ConfigFile, InvalidFileIsSetAsideBeforeTheEmptyDocumentIsUsed) {
    // Broken syntax, valid JSON that is no object, and an empty file. The empty file counts as
    // damaged, unlike a missing one, which loads silently.
    for (const char* bad : {"{not json", "[1,2]", ""}) {
        write_file(file, bad);
        auto r = app::load_config(file);
        ASSERT_TRUE(r.note) << bad;
        EXPECT_NE(r.note->find("set aside as config.json.corrupt-"), std::string::npos);
        // The bad file has been renamed, not copied, so a later save under this name cannot
        // overwrite what the user had.
        EXPECT_FALSE(std::filesystem::exists(file));
        int aside = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            std::string name = e.path().filename().string();
            if (name.starts_with("config.json.corrupt-")) {
                ++aside;
                EXPECT_EQ(name.size(), std::string("config.json.corrupt-YYYYmmdd-HHMMSS").size());
                EXPECT_EQ(read_file(e.path()), bad);
                // Cleared for the next round, which must again find exactly one, and whose name
                // could carry the same second.
                std::filesystem::remove(e.path());
            }
        }
        EXPECT_EQ(aside, 1);
        EXPECT_EQ(r.doc["theme"], "dark");
    }
}

TEST_F(ConfigFile, NonAsciiNamesAreEscapedAndReadBackUnchanged) {
    Json doc = Json::parse(
        R"({"pages":[{"page_id":"1","name":"Café 🎬 کراچی"}],"accounts":[],"theme":"dark"})");
    app::save_config(doc, file);
    std::string raw = read_file(file);
    // The bytes are taken as unsigned, because with a signed char anything from 128 up would be
    // negative and pass.
    for (unsigned char c : raw) ASSERT_LT(c, 128);
    // é fits in one escape. 🎬 is U+1F3AC, above U+FFFF, so JSON needs a surrogate pair: d83c
    // followed by dfac.
    EXPECT_NE(raw.find("Caf\\u00e9 \\ud83c\\udfac"), std::string::npos);
    EXPECT_EQ(app::load_config(file).doc, doc);
}

TEST_F(ConfigFile, TokensAreStoredProtectedAndAPlainOldTokenIsAccepted) {
    write_file(
        file,
        R"({"pages":[{"page_id":"1","token":"EAAplain"},{"page_id":"2","token":"browser"}]})");
    // Loading takes the unprotected token as it is; the save below is what turns it into the
    // protected form.
    auto doc = app::load_config(file).doc;
    EXPECT_EQ(doc["pages"][0]["token"], "EAAplain");
    app::save_config(doc, file);
    std::string raw = read_file(file);
    EXPECT_EQ(raw.find("EAAplain"), std::string::npos);
    EXPECT_NE(raw.find(platform::PROTECTED_PREFIX), std::string::npos);
    // The word "browser" in the token field is written as it stands, without protection.
    EXPECT_NE(raw.find("\"browser\""), std::string::npos);
    EXPECT_EQ(doc["pages"][0]["token"], "EAAplain") << "the document in memory stays plain";
    EXPECT_EQ(app::load_config(file).doc["pages"][0]["token"], "EAAplain");
}

TEST_F(ConfigFile, SaveReplacesTheFileWholeAndLeavesNoTemporary) {
    app::save_config(Json{{"pages", Json::array()}, {"x", 1}}, file);
    app::save_config(Json{{"pages", Json::array()}, {"x", 2}}, file);
    EXPECT_EQ(app::load_config(file).doc["x"], 2);
    // Checks that the temporary name next to the target is free again after two saves.
    EXPECT_FALSE(std::filesystem::exists(dir / "config.json.tmp"));
    // A missing folder is not created: the save reports it as a ConfigError.
    EXPECT_THROW(app::save_config(Json::object(), dir / "missing-dir" / "config.json"),
                 app::ConfigError);
}

TEST(AccountsList, OwnersOfPagesFirstThenTheRegistryFirstNameWins) {
    Json cfg = Json::parse(R"({
      "pages": [{"account_id":"a1","account_name":"First"},{"account_id":"a1","account_name":"Second"},
                {"account_id":"manual"},{"page_id":"x"}],
      "accounts": [{"id":"a1","name":"Other"},{"id":"b2"},{"id":""}]})");
    using P = std::pair<std::string, std::string>;
    // a1 keeps the name of its first page, so "Second" and the registry's "Other" lose. "manual",
    // a page without an account and an empty id are left out. b2 has no name, so its id stands in.
    EXPECT_EQ(app::accounts_list(cfg), (std::vector<P>{{"a1", "First"}, {"b2", "b2"}}));
}

TEST(PageSettings, DefaultsForEveryKindOfABarePage) {
    Json s = app::page_settings(Json{{"page_id", "1"}, {"reel_per_day", 3}});
    // The sizes come first because s is not const: indexing a missing key would add a null instead
    // of failing.
    ASSERT_EQ(s.size(), app::KINDS.size());
    for (auto kind : app::KINDS)
        EXPECT_EQ(s[std::string(kind)].size(), app::KIND_DEFAULTS().size());
    EXPECT_EQ(s["reel"]["per_day"], 3);
    EXPECT_EQ(s["video"]["per_day"], 1);
    EXPECT_EQ(s["text"]["sched_time"], "10:00");
}

TEST(ApplyPageSettings, ConvertsNumbersTrimsTextAndIgnoresUnknownKeys) {
    struct Case {
        const char* setting;
        Json given;
        Json stored;
    };
    // Numbers are repaired, not refused: "-3" is raised to 0, 7.9 is cut to 7, " 15 " is trimmed,
    // and text without a number falls back to 1 or 120. Text loses its outer spaces but keeps
    // inner ones; the 5 for collab is stored as a number.
    const Case cases[] = {
        {"per_day", "-3", 0},    {"per_day", "many", 1}, {"gap", 7.9, 7},
        {"sched_gap", "x", 120}, {"gap", " 15 ", 15},    {"folder", "  /media/a b  ", "/media/a b"},
        {"enabled", true, true}, {"collab", 5, 5},
    };
    for (const auto& c : cases) {
        Json pg = Json::object();
        // Settings come in grouped by kind and are stored flat on the page, so per_day under reel
        // becomes reel_per_day.
        app::apply_page_settings(pg, Json{{"reel", {{c.setting, c.given}}}});
        EXPECT_EQ(pg["reel_" + std::string(c.setting)], c.stored) << c.setting << " " << c.given;
    }
    Json pg = Json::object();
    // sched_days and done are real settings, yet this function does not write them, and an unknown
    // kind is passed over; the page stays empty.
    app::apply_page_settings(pg, Json{{"reel", {{"sched_days", 5}, {"done", Json::array()}}},
                                      {"bogus", {{"per_day", 2}}}});
    EXPECT_EQ(pg, Json::object());
}

TEST(KindSettings, EachSettingTakesTheKindOfItsDefault) {
    struct Case {
        const char* setting;
        Json value;
        const char* takes;  // nullptr: accepted
    };
    // Validation is stricter than applying: "lots" is refused here, while the apply test above
    // turns "many" into 1. A switch takes only true or false, not 1. An empty sched_time is
    // accepted but an empty gap is not, and minutes need two digits, so "10:5" fails. An unknown
    // setting is not judged at all.
    const Case cases[] = {
        {"enabled", true, nullptr},
        {"enabled", "yes", "true or false"},
        {"enabled", 1, "true or false"},
        {"folder", " /media/a b ", nullptr},
        {"folder", Json::array({"x"}), "text (a folder path)"},
        {"drive", 5, "text (a Drive folder link)"},
        {"per_day", "5", nullptr},
        {"per_day", " -3 ", nullptr},
        {"per_day", 7.9, nullptr},
        {"per_day", "lots", "a whole number"},
        {"per_day", Json::object(), "a whole number"},
        {"gap", "", "a whole number of minutes"},
        {"sched_gap", nullptr, "a whole number of minutes"},
        {"caption_mode", "titlesfile", nullptr},
        {"caption_mode", "file", "\"title\" or \"titlesfile\""},
        {"hashtag_mode", " custom ", nullptr},
        {"hashtag_mode", "some", "\"none\", \"custom\" or \"file\""},
        {"mode", "schedule", nullptr},
        {"mode", true, "\"immediate\" or \"schedule\""},
        {"sched_time", "9:05", nullptr},
        {"sched_time", "", nullptr},
        {"sched_time", "24:00", "a time of day as \"HH:MM\""},
        {"sched_time", "10:5", "a time of day as \"HH:MM\""},
        {"collab", 5, "text"},
        {"sched_days", "2", nullptr},
        {"sched_days", "two", "a whole number of days"},
        {"done", Json::array({"a.mp4"}), nullptr},
        {"done", Json::array({1}), "a list of file names"},
        {"drive_done", "id", "a list of Drive file ids"},
        {"bogus", Json::array(), nullptr},
    };
    for (const auto& c : cases) {
        auto why = app::validate_kind_setting("reel", c.setting, c.value);
        if (!c.takes) {
            EXPECT_FALSE(why) << c.setting << " " << c.value << ": " << why.value_or("");
            continue;
        }
        ASSERT_TRUE(why) << c.setting << " " << c.value;
        // Only the fixed part is compared, for example "reel gap takes a whole number of minutes,
        // not "; the refused value follows it.
        EXPECT_TRUE(
            why->starts_with("reel " + std::string(c.setting) + " takes " + c.takes + ", not "))
            << *why;
    }
    // A long value is cut to its first 40 characters, so a message stays short whatever was passed
    // in.
    EXPECT_EQ(app::validate_kind_setting("text", "per_day", std::string(500, 'z')),
              "text per_day takes a whole number, not \"" + std::string(40, 'z') + "...\".");
    // Flat keys: only a kind's settings are looked at.
    EXPECT_EQ(app::validate_page_key("video_per_day", "x"),
              "video per_day takes a whole number, not \"x\".");
    // "name" belongs to no kind and "reel_" names no setting, so neither is judged.
    // "text_titles_file" shows that a setting's own name may contain an underscore.
    EXPECT_FALSE(app::validate_page_key("name", 5));
    EXPECT_FALSE(app::validate_page_key("reel_", 5));
    EXPECT_FALSE(app::validate_page_key("text_titles_file", "t.txt"));
}

TEST(ConfigStore, ConcurrentUpdatesAreSavedWhole) {
    TempDir dir;
    setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1);
    app::ConfigStore store(dir / "config.json");
    store.load();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i)
                store.update([&](Json& c) {
                    // Each thread has its own range of ids, 0 to 24, 100 to 124 and so on, so the
                    // pages added are all different.
                    c["pages"].push_back(Json{{"page_id", std::to_string(t * 100 + i)}});
                });
        });
    for (auto& th : threads) th.join();
    // 4 threads times 25 updates make 100. If two updates started from the same document, one page
    // would be lost and the count would be lower.
    EXPECT_EQ(store.read([](const Json& c) { return c["pages"].size(); }), 100u);
    // There is no separate save call: update() itself has to have written the file.
    EXPECT_EQ(app::load_config(dir / "config.json").doc["pages"].size(), 100u);
    unsetenv("XDG_CONFIG_HOME");
}

namespace {

std::string config_fixture(const std::string& name) {
    // Fixtures are read from the source tree through a path set at build time, so the working
    // directory does not matter.
    return read_file(std::filesystem::path(QUINT_SOURCE_DIR) / "tests/fixtures/config" / name);
}

// The file as the general dump writes it, with CR LF line ends.
std::string dumped(const Json& doc) {
    std::string out;
    // The arguments ask for an indent of two spaces, ASCII only, and a replacement for invalid
    // UTF-8 instead of an exception. A line break inside a string is already escaped by the dump,
    // so only those between lines gain a CR.
    for (char c : doc.dump(2, ' ', true, Json::error_handler_t::replace)) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// `n` pages of every kind, 20 to an account, with names, captions and numbers that need
// escapes and every JSON type.
Json many_pages(int n) {
    Json doc = {{"pages", Json::array()}, {"accounts", Json::array()}, {"theme", "dark"}};
    for (int i = 0; i < n; ++i) {
        Json pg = {{"page_id", std::to_string(610000000000000LL + i)},
                   {"name", "Página ✓ \"" + std::to_string(i) + "\" 🎬"},
                   {"token", "browser"},
                   {"account_id", "acct" + std::to_string(i / 20)},
                   {"enabled", i % 3 != 0},
                   {"followers", i * 1000003LL},
                   {"rate", i / 7.0}};
        // Each kind gets its full set of settings under flat keys. Text defaults are replaced by a
        // path with backslashes and a tab, which need escapes; other defaults stay, so lists,
        // numbers and booleans are covered too.
        for (auto kind : app::KINDS)
            for (const auto& [name, def] : app::KIND_DEFAULTS().items())
                pg[app::kind_key(kind, name)] =
                    def.is_string() ? Json("C:\\Media\\" + std::string(kind) + "\t" + name) : def;
        doc["pages"].push_back(std::move(pg));
    }
    doc["account_status"] = {{"acct0", "ok"}, {"acct1", "checkpoint"}};
    return doc;
}

}  // namespace

TEST_F(ConfigFile, FilesInTheProgramsOwnFormRoundTripByteForByte) {
    for (const char* name : {"everyday.json"}) {
        SCOPED_TRACE(name);
        const std::string text = config_fixture(name);
        write_file(file, text);
        auto r = app::load_config(file);
        ASSERT_FALSE(r.note) << *r.note;
        app::save_config(r.doc, file);
        // Compared byte for byte, so the fixture must keep its CR LF line ends in the source tree.
        EXPECT_EQ(read_file(file), text);
    }
    Json big = many_pages(2000);
    app::save_config(big, file);
    const std::string text = read_file(file);
    EXPECT_EQ(text, dumped(big)) << "the file keeps the form of the general dump";
    auto r = app::load_config(file);
    EXPECT_EQ(r.doc, big);
    app::save_config(r.doc, file);
    // Saving what was just loaded must change nothing, fractions such as i / 7.0 included.
    EXPECT_EQ(read_file(file), text);
}

TEST_F(ConfigFile, AHandEditedFileIsReadAndThenKeptInTheProgramsForm) {
    // Byte order mark, LF, raw UTF-8, a number as text: read as Json::parse reads it.
    write_file(file, config_fixture("hand_edited.json"));
    auto r = app::load_config(file);
    ASSERT_FALSE(r.note) << *r.note;
    EXPECT_EQ(r.doc["pages"][0]["name"], "Señor Ñandú ✓");
    EXPECT_EQ(r.doc["extra"]["b"], "xé");
    app::save_config(r.doc, file);
    const std::string first = read_file(file);
    EXPECT_EQ(first, dumped(r.doc));
    // The first save brings the file into the program's form; a second load and save must then
    // leave it as it is.
    app::save_config(app::load_config(file).doc, file);
    EXPECT_EQ(read_file(file), first);
}

TEST_F(ConfigFile, ManyTokensAreProtectedInOneSaveAndReadBack) {
    Json doc = many_pages(50);
    // Each token is different, so one that came back on the wrong page would fail the comparison
    // below.
    for (std::size_t i = 0; i < doc["pages"].size(); ++i)
        doc["pages"][i]["token"] = "EAAtoken" + std::to_string(i);
    app::save_config(doc, file);
    const std::string raw = read_file(file);
    EXPECT_EQ(raw.find("EAAtoken"), std::string::npos);
    EXPECT_EQ(app::load_config(file).doc, doc);
}

// A configuration of several MiB: the reader hands back the pages of text it has read as it
// goes (told about every MiB, always further on), and the document loaded is the one saved.
TEST(ConfigLoad, ALargeFileReadsWholeWhileItsReadTextIsLetGo) {
    TempDir dir;
    Json doc = {{"pages", Json::array()}, {"accounts", Json::array()}, {"theme", "dark"}};
    // 6000 pages of 30 settings give 180,000 lines of about 52 bytes, roughly 9.4 million bytes,
    // enough to pass the 8 MiB asked for below.
    for (int i = 0; i < 6000; ++i) {
        Json pg = {{"page_id", std::to_string(100000 + i)}, {"name", "Page " + std::to_string(i)}};
        for (int k = 0; k < 30; ++k)
            pg["setting_" + std::to_string(k)] = "a value of page " + std::to_string(i) + " é";
        doc["pages"].push_back(std::move(pg));
    }
    app::save_config(doc, dir / "config.json");
    const std::string text = read_file(dir / "config.json");
    ASSERT_GT(text.size(), 8u << 20);
    std::vector<std::size_t> told;
    const auto read = app::read_json_text(text, 100, [&](std::size_t n) { told.push_back(n); });
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, doc);
    // With more than 8 MiB of text and a report about every MiB, at least 7 are due; the slack
    // allows for reports that come somewhat more than a MiB apart.
    ASSERT_GE(told.size(), 7u);
    for (std::size_t i = 1; i < told.size(); ++i) EXPECT_GE(told[i], told[i - 1] + (1u << 20));
    // The last report lies before the end of the text, so the callback does not serve as a sign of
    // completion.
    EXPECT_LT(told.back(), text.size());
    const auto loaded = app::load_config(dir / "config.json");
    EXPECT_FALSE(loaded.note);
    EXPECT_EQ(loaded.doc, doc);
}
