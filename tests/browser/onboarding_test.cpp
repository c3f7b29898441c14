// The onboarding commands end to end in a real Chromium against the practice site: adding
// an account by a login in the visible window, finishing before the login, cancelling,
// and creating pages that are then re-fetched and stored.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/config.hpp"
#include "app/paths.hpp"
#include "bridge/api.hpp"
#include "browser/launch.hpp"
#include "browser/login_flow.hpp"
#include "browser_support.hpp"
#include "poster_support.hpp"
#include "support/test_support.hpp"

using app::Json;
using namespace std::chrono_literals;
using poster_tests::site;

namespace {

class Onboarding : public ::testing::Test {
  protected:
    // The config folder is redirected before CONFIG_FILE() is asked for, and the config is written
    // before Api is built, so each test starts with no accounts and no pages.
    void SetUp() override {
        site().reset();
        setenv("XDG_CONFIG_HOME", (xdg.path()).c_str(), 1);
        testing_support::write_file(app::CONFIG_FILE(),
                                    R"({"pages": [], "accounts": [], "language": "ur"})");
        api = std::make_unique<bridge::Api>();
    }
    void TearDown() override {
        // The watcher is set through a free function and not on api, so it is cleared here; left
        // in place, it could click in the next test's login window.
        browser::set_login_window_watcher({});
        api.reset();
    }

    Json call(const std::string& m, Json args = Json::array()) { return api->call(m, args).value; }
    // Read back from disk, so the tests judge what was saved and not what Api holds in memory.
    Json stored() { return app::load_config(app::CONFIG_FILE()).doc; }
    // Appends the polled lines to seen and returns all of it, so a line taken by one helper is
    // still found by the next. The first 11 characters of each line are dropped; substr throws on
    // a shorter line.
    std::vector<std::string> lines() {
        const Json polled = api->poll();
        for (const auto& l : polled["lines"]) seen.push_back(l.get<std::string>().substr(11));
        return seen;
    }
    // Compares whole lines, indentation included; has_prefix serves where the end of the line
    // varies.
    bool has(const std::string& line) {
        auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    bool has_prefix(const std::string& prefix) {
        for (const auto& l : lines())
            if (l.starts_with(prefix)) return true;
        return false;
    }
    // Waits until a line starting with `prefix` was logged.
    bool wait_line(const std::string& prefix, std::chrono::milliseconds timeout = 60s) {
        // Each try polls afresh, but a line already in seen counts at once.
        return browser_tests::wait_until([&] { return has_prefix(prefix); }, timeout);
    }
    // The poll after the wait collects the task's last lines. Without it seen.back(), which does
    // not poll, could show an older line.
    void finish_task() {
        api->wait_idle();
        lines();
    }
    std::string log_text() {
        std::string out;
        for (const auto& l : lines()) out += l + "\n";
        return out;
    }

    testing_support::TempDir xdg;
    std::unique_ptr<bridge::Api> api;
    std::vector<std::string> seen;
};

// Logs a profile in as a practice account, the way a user did once before.
void log_in_profile(const std::string& profile, const std::string& user) {
    // The browser ends when this function returns, and it must: the command under test opens the
    // same profile, and a profile held by one browser refuses a second launch.
    auto chrome = browser::_launch(profile, browser::OFFSCREEN());
    chrome->first_tab()->navigate(site().origin() + "/__login?user=" + user + "&next=/");
}

}  // namespace

TEST_F(Onboarding, LoginInTheVisibleWindowThenFinishStoresTheAccountAndItsPages) {
    browser::set_login_window_watcher([](cdp::Browser&, cdp::Tab& tab) {
        // The user picks their account on the login page.
        tab.role("button", "Log in as Ayesha Khan").click();
    });
    // The spaces around the name are to be trimmed: it is stored as "Ayesha Khan" with the id
    // Ayesha_Khan, which also names the profile. The call answers ok while the login is still
    // going on.
    ASSERT_EQ(call("add_account", {" Ayesha Khan "}), (Json{{"ok", true}}));
    // Finishing before the login is detected would take the path of the next test, with no pages
    // stored.
    ASSERT_TRUE(wait_line("[Ayesha_Khan] login detected ✓")) << log_text();
    EXPECT_EQ(api->log_stream().status(), (Json{{"text", "Login…"}, {"tone", "accent"}}));
    call("add_account_finish");
    finish_task();

    EXPECT_TRUE(has("[Ayesha_Khan] login done. Pages fetch ho rahe hain...")) << log_text();
    EXPECT_TRUE(has("  Business Manager(s) found: 1090000000000 — fetching all pages…"));
    EXPECT_TRUE(has("  12 page(s) found."));
    EXPECT_EQ(seen.back(), "'Ayesha Khan': 12 page(s) added.");

    Json c = stored();
    EXPECT_EQ(c["accounts"], Json::parse(R"([{"id": "Ayesha_Khan", "name": "Ayesha Khan"}])"));
    EXPECT_EQ(c["account_status"]["Ayesha_Khan"], "ok");
    // The home's four pages first (asset entries, then GraphQL nodes), then the list's.
    const Json all = site().pages_of("100001");
    // Of the 12 pages, indices 0, 2, 1 and 3 come from the home, and the 8 from index 4 to 11
    // follow in list order.
    std::vector<Json> expected{all[0], all[2], all[1], all[3]};
    expected.insert(expected.end(), all.begin() + 4, all.end());
    ASSERT_EQ(c["pages"].size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Whole objects are compared, so an extra field fails as well as a wrong one.
        EXPECT_EQ(c["pages"][i], (Json{{"name", expected[i]["name"]},
                                       {"page_id", expected[i]["id"]},
                                       {"token", "browser"},
                                       {"account_id", "Ayesha_Khan"},
                                       {"account_name", "Ayesha Khan"}}));
    }
    EXPECT_TRUE(poster_tests::no_chrome_left("Ayesha_Khan"));
}

TEST_F(Onboarding, FinishingBeforeTheLoginStoresTheAccountWithoutPages) {
    ASSERT_EQ(call("add_account", {"Bilal Ahmed"}), (Json{{"ok", true}}));
    ASSERT_TRUE(wait_line("[Bilal_Ahmed] browser khula hai")) << log_text();
    // No watcher is set in this test, so nobody logs in. The account is stored all the same, with
    // 0 pages.
    call("add_account_finish");
    finish_task();
    EXPECT_TRUE(has("[Bilal_Ahmed] login not done — closing.")) << log_text();
    EXPECT_EQ(seen.back(), "'Bilal Ahmed': 0 page(s) added.");
    Json c = stored();
    EXPECT_EQ(c["accounts"], Json::parse(R"([{"id": "Bilal_Ahmed", "name": "Bilal Ahmed"}])"));
    EXPECT_EQ(c["account_status"]["Bilal_Ahmed"], "");
    EXPECT_TRUE(c["pages"].empty());
}

TEST_F(Onboarding, CancellingStoresNothing) {
    ASSERT_EQ(call("add_account", {"Sana Malik"}), (Json{{"ok", true}}));
    ASSERT_TRUE(wait_line("[Sana_Malik] browser khula hai")) << log_text();
    // Unlike finishing early, cancelling leaves the account list empty, as SetUp wrote it.
    call("add_account_cancel");
    finish_task();
    EXPECT_TRUE(has("[Sana_Malik] cancelled — koi page fetch nahi hua.")) << log_text();
    EXPECT_EQ(seen.back(), "Add account cancelled.");
    EXPECT_EQ(api->log_stream().status()["text"], "Stopped");
    EXPECT_TRUE(stored()["accounts"].empty());
    EXPECT_TRUE(poster_tests::no_chrome_left("Sana_Malik"));
}

TEST_F(Onboarding, CreatedPagesAreRefetchedAndStoredAndAFormThatNeverEnablesFails) {
    log_in_profile("creator", "100003");
    // The account is known (logged in earlier, no page stored yet).
    api->cfg().update(
        [](Json& c) { c["accounts"] = Json::parse(R"([{"id": "creator", "name": "Sana"}])"); });
    // The spaces around the page name are expected to be gone in the log, on the site and in the
    // config. The account name given in the job is what the log shows in brackets.
    Json jobs = Json::parse(
        R"([{"account_id": "creator", "name": "Sana", "names": [" Fresh Page One "],
             "category": "Restaurant"}])");
    ASSERT_EQ(call("create_pages", {jobs}), (Json{{"ok", true}}));
    finish_task();
    EXPECT_TRUE(has("  [1/1] creating page: Fresh Page One")) << log_text();
    EXPECT_TRUE(has("    category set: Restaurant")) << log_text();
    EXPECT_TRUE(has("    OK created: Fresh Page One"));
    EXPECT_TRUE(has("  [Sana] 1/1 created."));
    EXPECT_TRUE(has("  [Sana] fetching new pages…"));
    EXPECT_EQ(seen.back(), "■ Create pages done: 1 page(s) across 1 account(s).");

    const Json created = site().created_pages();
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0]["name"], "Fresh Page One");
    EXPECT_EQ(created[0]["category"], "Restaurant") << "the user's category, not one of ours";
    Json c = stored();
    EXPECT_EQ(c["account_status"]["creator"], "ok");
    EXPECT_EQ(c["accounts"], Json::parse(R"([{"id": "creator", "name": "Sana"}])"));
    const Json expected = site().pages_of("100003");
    ASSERT_EQ(c["pages"].size(), expected.size()) << "the standing pages and the new one";
    // The new page is expected at the end of the stored list, behind the pages the account had
    // before.
    EXPECT_EQ(c["pages"].back()["page_id"], created[0]["page_id"]);
    EXPECT_EQ(c["pages"].back()["name"], "Fresh Page One");

    // A category the form does not offer: that page fails, and no other category stands in.
    seen.clear();
    ASSERT_EQ(call("create_pages", {Json::parse(R"([{"account_id": "creator", "names": ["Moon"],
                                                     "category": "Moon base"}])")}),
              (Json{{"ok", true}}));
    finish_task();
    EXPECT_TRUE(
        has("    the form did not take the category \"Moon base\" \u2014 choose one it "
            "suggests (such as Digital creator) and try again."))
        << log_text();
    EXPECT_TRUE(has("    FAILED: Moon"));
    // The site is not reset within a test, so the one page counted here is still the page of the
    // first run.
    EXPECT_EQ(site().created_pages().size(), 1u);

    // A form whose create button never becomes enabled: every category is tried, in vain.
    site().set("create_enable", "never");
    seen.clear();
    // This job gives neither a category nor an account name: the tool tries its own categories,
    // and the log shows the id creator although the stored account is called Sana.
    ASSERT_EQ(call("create_pages",
                   {Json::parse(R"([{"account_id": "creator", "names": ["Never Made"]}])")}),
              (Json{{"ok", true}}));
    finish_task();
    EXPECT_TRUE(
        has("    could not set a category that enables 'Create Page' (FB page-create UI may have "
            "changed)."))
        << log_text();
    EXPECT_FALSE(has_prefix("    category set: "));
    EXPECT_TRUE(has("    FAILED: Never Made"));
    EXPECT_TRUE(has("  [creator] 0/1 created."));
    // With nothing created there is nothing new to fetch, so the re-fetch must not start.
    EXPECT_FALSE(has("  [creator] fetching new pages…"));
    EXPECT_EQ(site().created_pages().size(), 1u);
    EXPECT_TRUE(poster_tests::no_chrome_left("creator"));
}

TEST_F(Onboarding, PageCreationWaitsForASiteSlowerThanItsTimingScale) {
    // The site answers at its full pace (category suggestions after 300 ms) while the tool
    // runs at the tests' small scale: the steps wait for what the page shows, not for a
    // scaled time.
    log_in_profile("slow", "100003");
    api->cfg().update(
        [](Json& c) { c["accounts"] = Json::parse(R"([{"id": "slow", "name": "Slow"}])"); });
    site().set("speed", "1");
    ASSERT_EQ(
        call("create_pages", {Json::parse(R"([{"account_id": "slow", "names": ["Paced Page"]}])")}),
        (Json{{"ok", true}}));
    finish_task();
    // The job names no category, so whichever one the tool settled on is accepted.
    EXPECT_TRUE(has_prefix("    category set: ")) << log_text();
    EXPECT_TRUE(has("    OK created: Paced Page")) << log_text();
    ASSERT_EQ(site().created_pages().size(), 1u);
    EXPECT_EQ(site().created_pages()[0]["name"], "Paced Page");
}

TEST_F(Onboarding, ManualBrowserStaysOpenUntilStopAndAlwaysLogsItsEnd) {
    testing_support::write_file(
        app::CONFIG_FILE(),
        R"({"pages": [{"page_id": "1", "account_id": "manual_work", "account_name": "Desk"}],
                                                        "accounts": [{"id": "manual_work", "name": "Desk"}], "language": "ur"})");
    // The Api from SetUp was built on the empty config, so another is built over the new file. It
    // is complete before the assignment destroys the old one.
    api = std::make_unique<bridge::Api>();
    // The argument is a page id; its entry in the config leads to the account manual_work, whose
    // profile is opened.
    ASSERT_EQ(call("open_browser", {"1"}), (Json{{"ok", true}}));
    ASSERT_TRUE(wait_line("[manual_work] browser khula hai — manual kaam karlo.")) << log_text();
    EXPECT_TRUE(api->posting_slot().busy()) << "the session waits for the user";
    call("stop");
    finish_task();
    auto all = lines();
    // The line before the last is read by index below, so a log that is too short stops the test
    // here.
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(
        all.front(),
        "🖥 Opening browser for 'Desk' — do manual work, then close the window (or Stop).");
    // The session's own end line comes before the command's closing line, also when Stop ended it
    // and not the user closing the window.
    EXPECT_EQ(all[all.size() - 2], "[manual_work] browser session ended.");
    EXPECT_EQ(all.back(), "■ Browser closed. (login/2FA is saved to the session)");
    EXPECT_TRUE(poster_tests::no_chrome_left("manual_work"));
}
