// The configuration file and outside JSON when they are hostile: wrong kinds of file,
// nesting deep enough to overflow the stack, saves that cannot protect tokens or replace
// the file.
#include <gtest/gtest.h>

#include <set>

#include "app/config.hpp"
#include "app/json_text.hpp"
#include "app/json_util.hpp"
#include "support/test_support.hpp"

using app::Json;
using testing_support::EnvGuard;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// Depth 2 gives "[[1]]": `depth` counts the arrays, not the value inside.
std::string nested(std::size_t depth, const std::string& inner = "1") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

}  // namespace

// Exactly 300 levels still parse and 301 do not. The run of 100000 open braces is also broken
// syntax, yet the error names the depth, so that check comes first. In the text case an escaped
// quote is followed by another bracket: a count that took the quote for the end of the string
// would go wrong there.
TEST(OutsideJson, DeepNestingIsRefusedBeforeParsingAndBracketsInTextDoNotCount) {
    struct Case {
        std::string text;
        std::string error;  // empty: parses
    } cases[] = {
        {nested(app::MAX_JSON_DEPTH), ""},
        {nested(app::MAX_JSON_DEPTH + 1), "is nested deeper than 300 levels"},
        {nested(200000), "is nested deeper than 300 levels"},
        {std::string(100000, '{'), "is nested deeper than 300 levels"},
        {"[\"" + std::string(5000, '[') + "\\\"[\"]", ""},
        {"{\"a\": [1, 2}",
         "is not valid JSON (parse error at line 1, column 12: syntax error while "
         "parsing array - unexpected '}'; expected ']')"},
        {R"(["\ud800"])",
         "is not valid JSON (parse error at line 1, column 9: syntax error while "
         "parsing value - invalid string: surrogate U+D800..U+DBFF must be followed "
         "by U+DC00..U+DFFF; last read: '\"\\ud800\"')"},
    };
    for (const auto& c : cases) {
        auto r = app::parse_outside_json(c.text);
        EXPECT_EQ(r.error, c.error) << c.text.substr(0, 40);
        // The value is discarded exactly when there is an error text, so callers may test either
        // one.
        EXPECT_EQ(r.value.is_discarded(), !c.error.empty());
    }
}

TEST(HostileConfig, AFolderOrADeepNestingIsSetAsideAndTheProgramStartsEmpty) {
    // `make` puts the bad object at the path. Its lambdas capture nothing, which is what lets them
    // convert to plain function pointers.
    struct Case {
        const char* what;
        void (*make)(const std::filesystem::path&);
        const char* problem;
    } cases[] = {
        {"folder",
         [](const std::filesystem::path& f) { std::filesystem::create_directories(f / "x"); },
         "config.json is not a file"},
        {"deep",
         [](const std::filesystem::path& f) {
             // The outer object is well formed and only its "pages" member is too deep.
             write_file(f, "{\"pages\": " + nested(200000) + "}");
         },
         "config.json is nested deeper than 300 levels"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto file = dir / "config.json";
        c.make(file);
        auto r = app::load_config(file);
        // Stops before the note is dereferenced below.
        ASSERT_TRUE(r.note) << c.what;
        EXPECT_TRUE(
            r.note->starts_with(std::string(c.problem) + " — set aside as config.json.corrupt-"))
            << *r.note;
        EXPECT_EQ(r.doc["pages"], Json::array());
        // The folder has to be moved away as well, or it would block the save that follows.
        EXPECT_FALSE(std::filesystem::exists(file)) << c.what;
        app::save_config(r.doc, file);  // the next save works again
        EXPECT_TRUE(app::load_config(file).doc.is_object());
    }
}

TEST(HostileConfig, ADuplicateKeyIsSetAsideWholeAndTheNextSaveLosesNothing) {
    struct Case {
        std::string text;
        const char* problem;
    } cases[] = {
        {R"({"pages": [{"page_id": "1", "reel_folder": "/a"},
                       {"page_id": "2", "reel_folder": "/b", "reel_folder": "/c"}]})",
         R"(config.json holds the key "reel_folder" in pages[1] twice)"},
        {R"({"pages": [{"page_id": "1"}], "theme": "light", "pages": [{"page_id": "2"}]})",
         R"(config.json holds the key "pages" twice)"},
        {R"({"analytics": {"9": {"followers": 1, "followers": 2}}, "pages": []})",
         R"(config.json holds the key "followers" in analytics.9 twice)"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto file = dir / "config.json";
        write_file(file, c.text);
        auto r = app::load_config(file);
        ASSERT_TRUE(r.note) << c.text;
        EXPECT_TRUE(
            r.note->starts_with(std::string(c.problem) + " — set aside as config.json.corrupt-"))
            << *r.note;
        // The next save writes a new file; the set-aside copy keeps every byte of the old one.
        app::save_config(r.doc, file);
        std::vector<std::string> aside;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().filename().string().starts_with("config.json.corrupt-"))
                aside.push_back(read_file(e.path()));
        EXPECT_EQ(aside, std::vector<std::string>{c.text});
        EXPECT_EQ(app::load_config(file).note, std::nullopt);
    }
    // The same keys in different objects are no duplicate.
    TempDir dir;
    write_file(dir / "config.json", R"({"pages": [{"page_id": "1"}, {"page_id": "2"}]})");
    EXPECT_EQ(app::load_config(dir / "config.json").note, std::nullopt);
    EXPECT_EQ(app::find_duplicate_key(R"([{"a": 1}, {"b": {"a": 2, "a": 3}}])"),
              std::optional<std::string>(R"("a" in [1].b)"));
}

// The time in a copy's name counts whole seconds, so three quick loads are likely to ask for the
// same name. None may overwrite an earlier copy.
TEST(HostileConfig, TwoSetAsidesInOneSecondKeepBothCopies) {
    TempDir dir;
    const auto file = dir / "config.json";
    std::vector<std::string> notes;
    for (const char* text : {"{broken one", "{broken two", "{broken three"}) {
        write_file(file, text);
        auto r = app::load_config(file);
        ASSERT_TRUE(r.note);
        notes.push_back(*r.note);
    }
    // Collects the contents, not the names, so the test does not depend on how a clash of names is
    // resolved.
    std::set<std::string> kept;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        kept.insert(read_file(e.path()));
    EXPECT_EQ(kept, (std::set<std::string>{"{broken one", "{broken two", "{broken three"}))
        << notes[0] << "\n"
        << notes[1] << "\n"
        << notes[2];
    // The notes must differ because each tells the user which copy holds the text.
    EXPECT_NE(notes[0], notes[1]);
}

TEST(HostileConfig, AFailedReplaceNamesTheRealError) {
    TempDir dir;
    auto file = dir / "config.json";
    // A folder with something in it cannot be replaced by renaming a file over it, which makes the
    // last step of the save fail.
    std::filesystem::create_directories(file / "held");
    try {
        app::save_config(Json::object(), file);
        FAIL() << "saved over a folder";
    } catch (const app::ConfigError& e) {
        std::string what = e.what();
        // "Success" is the system's text for error number 0 and would mean that the real error was
        // lost before the message was built. "directory" comes from the true cause.
        EXPECT_EQ(what.find("Success"), std::string::npos) << what;
        EXPECT_NE(what.find("cannot replace"), std::string::npos) << what;
        EXPECT_NE(what.find("directory"), std::string::npos) << what;
    }
    // The temporary file is removed on the failing path too.
    EXPECT_FALSE(std::filesystem::exists(dir / "config.json.tmp"));
}

TEST(HostileConfig, WithoutAPlaceForTheTokenKeyTheSaveGoesThroughAndTheTokenStays) {
    // With neither variable set there is no configuration home to keep a key in.
    EnvGuard home("HOME", std::nullopt), xdg("XDG_CONFIG_HOME", std::nullopt);
    TempDir dir;
    auto file = dir / "config.json";
    Json doc =
        Json::parse(R"({"pages": [{"page_id": "1", "token": "EAAplain"}], "theme": "light"})");
    ASSERT_NO_THROW(app::save_config(doc, file));
    // Parsed directly and not through load_config, so that the check sees the token as it lies in
    // the file.
    Json back = Json::parse(read_file(file));
    EXPECT_EQ(back["theme"], "light");
    // Being unable to protect the token neither stops the save nor drops the token: it is written
    // as given, and the other settings are saved with it.
    EXPECT_EQ(back["pages"][0]["token"], "EAAplain");
}
