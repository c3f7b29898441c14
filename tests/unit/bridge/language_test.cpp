// The language setting: what the window, the CLI and "app.log" get in each language, the
// method that sets it and the first start's choice from the system's locale.
#include <gtest/gtest.h>

#include <cstdlib>

#include "api_fixture.hpp"
#include "app/config.hpp"
#include "bridge/api.hpp"
#include "support/test_support.hpp"

using app::Json;
using testing_support::read_file;
using testing_support::write_file;

namespace {

// Follows the language setting from where it is chosen to where it shows. A line logged in Roman
// Urdu is checked in the polled window lines and in app.log, translated under "en" and unchanged
// under "ur". Other tests check which values set_language takes, that a choice survives a restart,
// and how the locale decides when the config names no language. The locale variables have to be
// set before start, because the choice is made there.
constexpr const char* RETRY_LINE = "  retry 1/2 — transient — 20s ruk kar dobara…";

class Language : public bridge_test::ApiTest {
  protected:
    void SetUp() override {
        // Cleared so that the locale of the machine running the tests cannot pick the language.
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) locale.set(name, std::nullopt);
    }
    // Ends the Api while the test's environment is still in place; the locale guard is destroyed
    // later, with the fixture.
    void TearDown() override { api.reset(); }
    // Hides the base class's start and drops a running Api first, so one test can start several
    // times in the same folder.
    void start(const std::string& config) {
        api.reset();
        ApiTest::start(config, [](bridge::ApiOptions& o) { o.auto_analytics_loop = false; });
    }
    // The lines of the window since the last look, without their time stamps.
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        const Json polled = api->poll();
        for (const auto& l : polled["lines"]) out.push_back(l.get<std::string>().substr(11));
        return out;
    }

    testing_support::EnvGuard locale;  // the system's locale, put back after each test
};

}  // namespace

TEST_F(Language, TheLogAndAppLogSpeakTheChosenLanguageFromTheNextLineOn) {
    start(R"({"pages": [], "language": "en"})");
    api->log_stream().log(RETRY_LINE);
    // This line is already English, so it must pass through unchanged.
    api->log_stream().log("■ Done.  Summary: 0 posted, 0 failed.");
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"  retry 1/2 — transient — waiting 20s, then trying again…",
                                        "■ Done.  Summary: 0 posted, 0 failed."}));
    EXPECT_EQ(call("set_language", {"ur"}), (Json{{"ok", true}, {"language", "ur"}}));
    api->log_stream().log(RETRY_LINE);
    EXPECT_EQ(lines(), std::vector<std::string>{RETRY_LINE});
    const std::string app_log = read_file(dir / "data" / "app.log");
    EXPECT_NE(app_log.find("] " +
                           std::string("  retry 1/2 — transient — waiting 20s, then "
                                       "trying again…") +
                           "\r\n"),
              std::string::npos)
        << "app.log holds the lines as the user saw them";
    // Both wordings are now in the file: the switch affects later lines and does not rewrite
    // earlier ones.
    EXPECT_NE(app_log.find(std::string("] ") + RETRY_LINE + "\r\n"), std::string::npos);
}

TEST_F(Language, SetLanguageTakesOnlyEnOrUrAndKeepsTheChoice) {
    start(R"({"pages": []})");
    // The match is exact, so "EN" is refused like the values that are not text, and a refusal must
    // leave the config without a language.
    for (const Json& bad : {Json("fr"), Json("EN"), Json(1), Json(nullptr), Json::array()}) {
        EXPECT_EQ(call("set_language", {bad}),
                  (Json{{"ok", false},
                        {"reason", "Choose a language: \"en\" (English) or \"ur\" (Roman Urdu)."}}))
            << bad;
        EXPECT_FALSE(stored().contains("language")) << bad;
    }
    EXPECT_EQ(call("set_language", {"ur"}), (Json{{"ok", true}, {"language", "ur"}}));
    EXPECT_EQ(stored()["language"], "ur");
    EXPECT_EQ(call("get_state")["language"], "ur");
    // Starting from the stored document, not the first literal, shows that the choice reached the
    // file.
    start(stored().dump());
    EXPECT_EQ(call("get_state")["language"], "ur") << "kept across starts";
}

TEST_F(Language, TheFirstStartPicksRomanUrduOnlyForAnUrduLocale) {
    struct Case {
        const char* var;
        const char* locale;
        const char* config;
        const char* language;
    };
    // Only the language part of the locale counts, so ur_IN works like ur_PK. In the last row the
    // config's own "en" wins over an Urdu locale.
    const Case cases[] = {
        {"LANG", "ur_PK.UTF-8", R"({"pages": []})", "ur"},
        {"LC_MESSAGES", "ur_IN", R"({"pages": []})", "ur"},
        {"LANG", "en_GB.UTF-8", R"({"pages": []})", "en"},
        {"LANG", "C.UTF-8", R"({"pages": []})", "en"},
        {"LANG", "ur_PK.UTF-8", R"({"pages": [], "language": "en"})", "en"},
    };
    for (const auto& c : cases) {
        setenv(c.var, c.locale, 1);
        start(c.config);
        EXPECT_EQ(call("get_state")["language"], c.language) << c.var << "=" << c.locale;
        // Removed before the next row, or an LC_MESSAGES of ur_IN could still decide the row that
        // sets LANG to en_GB.
        unsetenv(c.var);
    }
    setenv("LANG", "en_US.UTF-8", 1);
    setenv("LC_ALL", "ur_PK.UTF-8", 1);
    start(R"({"pages": []})");
    EXPECT_EQ(call("get_state")["language"], "ur") << "LC_ALL comes before LANG";
    EXPECT_FALSE(stored().contains("language")) << "starting writes nothing";
}
