// Onboarding commands with scripted browser operations: what is stored, what is logged.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "api_fixture.hpp"
#include "app/config.hpp"
#include "bridge/api.hpp"
#include "browser/step_failure.hpp"
#include "support/test_support.hpp"

using app::Json;
using browser::DiscoveredPage;
using testing_support::write_file;

namespace {

// Runs the onboarding commands with browser steps replaced by lambdas. A test fills `ops`, calls
// start(), issues commands with call(), lets the task end with finish_task(), and then looks at
// `seen`, `profiles` and the stored config.
class Accounts : public bridge_test::ApiTest {
  protected:
    void start(const std::string& config = R"({"pages": [], "accounts": []})") {
        // The operations are copied into the options here, so a test must set them before start().
        // Changing `ops` later affects only the next Api that is started.
        ApiTest::start(config, [this](bridge::ApiOptions& o) { o.onboarding = ops; });
    }
    // The log lines so far, without their time stamps.
    std::vector<std::string> lines() {
        // A poll hands over only the lines added since the previous poll, so they are collected in
        // `seen`, which holds the whole log in order.
        const Json polled = api->poll();
        // The time stamp and the space after it take the first 11 characters. A shorter line would
        // make substr throw.
        for (const auto& l : polled["lines"]) seen.push_back(l.get<std::string>().substr(11));
        return seen;
    }
    bool logged(const std::string& line) {
        auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    // Waits for the task first and polls second, so its last line is in `seen` too. Tests can then
    // use seen.back() without polling again.
    void finish_task() {
        api->wait_idle();
        lines();
    }
    // Called from the scripted operations, which run on task threads, hence the lock. Tests read
    // `profiles` only after finish_task(), when no task is adding to it.
    void note_profile(const std::string& p) {
        std::lock_guard lock(mu);
        profiles.push_back(p);
    }

    bridge::OnboardingOps ops;
    std::vector<std::string> seen;
    std::mutex mu;  // guards profiles
    std::vector<std::string> profiles;
};

const Json OK = Json{{"ok", true}};
// The answer of a command that starts nothing: `reason` is the text for the user, compared word
// for word.
Json refusal(const char* reason) {
    return Json{{"ok", false}, {"reason", reason}};
}

// A login that waits for the finish button (or a stop), then gives `pages` when finished.
auto login_giving(std::vector<DiscoveredPage> pages) {
    // `pages` is captured by value because the returned function outlives this call and may run
    // more than once.
    return [pages](const std::string&, const app::LogFn&, const app::StopFn& stop,
                   const app::StopFn& proceed) {
        while (!stop() && !proceed()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The loop ends for either flag, so `proceed` is asked again: a stop without a finish
        // press gives no pages.
        return proceed() ? pages : std::vector<DiscoveredPage>{};
    };
}

}  // namespace

// Each character outside the allowed set becomes one underscore, then underscores at both ends are
// trimmed, and an empty result becomes "acct". So "My Page #1" gets two underscores for the space
// and the '#', "é" gets one although it is two bytes, and "../../etc" is left with "etc".
// Different labels can share an id, as "A B" and "A_B" do.
TEST(AccountId, MadeFromTheLabel) {
    const std::pair<const char*, const char*> cases[] = {{"My Page #1", "My_Page__1"},
                                                         {"###", "acct"},
                                                         {"A B", "A_B"},
                                                         {"A_B", "A_B"},
                                                         {"__x-y__", "x-y"},
                                                         {"", "acct"},
                                                         {"a\u00e9b", "a_b"},
                                                         {"../../etc", "etc"},
                                                         {"Sana Malik 2", "Sana_Malik_2"}};
    for (const auto& [label, id] : cases)
        EXPECT_EQ(bridge::account_id_from_label(label), id) << label;
}

TEST_F(Accounts, AddAccountStoresTheAccountAndItsPagesAndLabelsSharingAnIdShareOneEntry) {
    // Atomic because the login runs on the task thread while the test thread waits for the count.
    std::atomic<int> logins{0};
    ops.login_and_fetch = [&](const std::string& profile, const app::LogFn& log,
                              const app::StopFn& stop, const app::StopFn& proceed) {
        note_profile(profile);
        log("  (login window)");
        ++logins;
        // The second page has no name, which leads to its id "12" being stored as the name.
        return login_giving({{"11", "Eleven"}, {"12", ""}})(profile, log, stop, proceed);
    };
    start();
    // The label is trimmed before the check, so blanks alone count as empty. The call below with "
    // A B " stores "A B" for the same reason.
    EXPECT_EQ(call("add_account", {"   "}), refusal("Enter an account name/label."));
    EXPECT_EQ(call("add_account_finish"), OK) << "nothing pending: nothing happens";
    EXPECT_TRUE(lines().empty());

    EXPECT_EQ(call("add_account", {" A B "}), OK);
    EXPECT_EQ(api->log_stream().status(), (Json{{"text", "Login…"}, {"tone", "accent"}}));
    // The pending login occupies the task slot until it is finished or cancelled, so every
    // onboarding command tried meanwhile is refused without touching the running one.
    EXPECT_EQ(call("add_account", {"other"}), refusal("A task is running. Stop it first."));
    EXPECT_EQ(call("refetch", {"11"}), refusal("A task is running. Stop it first."));
    while (logins.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Pressed only after the scripted login has been entered. The login loop sees it through
    // `proceed` and returns its two pages.
    EXPECT_EQ(call("add_account_finish"), OK);
    finish_task();
    EXPECT_TRUE(
        logged("Browser login for 'A B' — login + VPN/extra, then press 'Fetch pages & finish'."));
    EXPECT_TRUE(logged("Fetching pages, browser closing…"));
    EXPECT_EQ(seen.back(), "'A B': 2 page(s) added.");
    EXPECT_EQ(api->log_stream().status()["text"], "Idle");

    Json c = stored();
    EXPECT_EQ(c["accounts"], Json::parse(R"([{"id": "A_B", "name": "A B"}])"));
    EXPECT_EQ(c["pages"], Json::parse(R"([
      {"name": "Eleven", "page_id": "11", "token": "browser", "account_id": "A_B", "account_name": "A B"},
      {"name": "12", "page_id": "12", "token": "browser", "account_id": "A_B", "account_name": "A B"}])"));
    // The status becomes "ok" because the login brought pages. A login that brings none does not
    // earn it.
    EXPECT_EQ(c["account_status"]["A_B"], "ok");

    // The second label maps to the same id: one registry entry, renamed; the pages updated.
    EXPECT_EQ(call("add_account", {"A_B"}), OK);
    while (logins.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    call("add_account_finish");
    finish_task();
    EXPECT_EQ(seen.back(), "'A_B': 2 page(s) added.");
    c = stored();
    EXPECT_EQ(c["accounts"], Json::parse(R"([{"id": "A_B", "name": "A_B"}])"));
    EXPECT_EQ(c["pages"].size(), 2u);
    // Both labels opened the same browser profile, since the profile is named by the id and not by
    // the label.
    EXPECT_EQ(profiles, (std::vector<std::string>{"A_B", "A_B"}));
}

// An account is registered even when its login finds no pages. Such a login proves nothing about
// the account's state, so a new account gets an empty status and an account with a stored status
// keeps it: "old" stays at "verify".
TEST_F(Accounts, FinishWithoutPagesRegistersWithEmptyStatusAndKeepsAnOldOne) {
    ops.login_and_fetch = login_giving({});
    start(R"({"pages": [], "accounts": [], "account_status": {"old": "verify"}})");
    for (const char* label : {"Fresh", "old"}) {
        ASSERT_EQ(call("add_account", {label}), OK);
        call("add_account_finish");
        finish_task();
        EXPECT_EQ(seen.back(), std::string("'") + label + "': 0 page(s) added.");
    }
    Json c = stored();
    EXPECT_EQ(c["accounts"],
              Json::parse(R"([{"id": "Fresh", "name": "Fresh"}, {"id": "old", "name": "old"}])"));
    EXPECT_EQ(c["account_status"], Json::parse(R"({"old": "verify", "Fresh": ""})"));
    EXPECT_TRUE(c["pages"].empty());
}

TEST_F(Accounts, CancelStoresNothingAndLeavesTheStopFlagSet) {
    ops.login_and_fetch = login_giving({{"1", "One"}});
    start();
    ASSERT_EQ(call("add_account", {"Nobody"}), OK);
    // Cancel reaches the login as a stop, not as a finish, so the scripted page "One" must never
    // show up in the config.
    EXPECT_EQ(call("add_account_cancel"), OK);
    finish_task();
    EXPECT_EQ(seen.back(), "Add account cancelled.");
    EXPECT_TRUE(api->posting_slot().stop_event().is_set());
    EXPECT_EQ(api->log_stream().status()["text"], "Stopped");
    EXPECT_TRUE(stored()["accounts"].empty());
    EXPECT_TRUE(stored()["pages"].empty());
    // Not even an empty status map is written, so a cancel leaves the config without any trace of
    // the label.
    EXPECT_FALSE(stored().contains("account_status"));

    // A login error (the window was closed) still registers the account, without pages.
    ops.login_and_fetch = [](const std::string&, const app::LogFn&, const app::StopFn&,
                             const app::StopFn&) -> std::vector<DiscoveredPage> {
        throw std::runtime_error("target closed");
    };
    // The old Api is destroyed before the next one starts on the same stored config. The restart
    // also brings the throwing login into use.
    api.reset();
    start(stored().dump());
    ASSERT_EQ(call("add_account", {"Closer"}), OK);
    // No finish press is needed here: the login throws at once and the task ends by itself.
    finish_task();
    EXPECT_TRUE(logged("  login error: target closed"));
    EXPECT_EQ(seen.back(), "'Closer': 0 page(s) added.");
    EXPECT_EQ(stored()["accounts"], Json::parse(R"([{"id": "Closer", "name": "Closer"}])"));
}

// Fetched pages are matched to stored ones by page_id. A match takes the new name, account and
// token but keeps its other settings, an unknown id is appended, and a stored page missing from
// the result is left alone. Here 1 is renamed, 3 moves from b to a, 9 is added as the fifth page,
// and 2 and 5 stay.
TEST_F(Accounts, RefetchMergesKeepingSettingsMovesPagesAndNeverRemoves) {
    ops.fetch_pages_biz = [&](const std::string& profile, const app::LogFn&) {
        note_profile(profile);
        return std::vector<DiscoveredPage>{{"1", "One renamed"}, {"3", "Three"}, {"9", "New"}};
    };
    start(R"({
      "pages": [
        {"page_id": "1", "name": "One", "account_id": "a", "account_name": "A", "reel_folder": "/r", "enabled": false},
        {"page_id": "2", "name": "Gone", "account_id": "a", "account_name": "A"},
        {"page_id": "3", "name": "Three", "account_id": "b", "account_name": "B", "video_daily": 3},
        {"page_id": "5", "name": "No account"}],
      "accounts": [{"id": "a", "name": "A"}, {"id": "b", "name": "B"}, {"id": "c", "name": ""}],
      "account_status": {"a": "verify"}})");
    // These refusals come from the call itself and start no task, so the log checked below
    // contains just the two lines of the real re-fetch.
    EXPECT_EQ(call("refetch", {"404"}), refusal("First select a page from that account."));
    EXPECT_EQ(call("refetch_account", {"manual"}), refusal("Select a real (logged-in) account."));
    EXPECT_EQ(call("refetch_account", {""}), refusal("Select a real (logged-in) account."));

    EXPECT_EQ(call("refetch_account", {"a"}), OK);
    EXPECT_EQ(api->log_stream().status(), (Json{{"text", "Fetching…"}, {"tone", "accent"}}));
    finish_task();
    EXPECT_EQ(lines(), (std::vector<std::string>{"↻ Re-fetching pages for 'A'…",
                                                 "  3 page(s) loaded for 'A'."}));
    Json pages = stored()["pages"];
    EXPECT_EQ(pages[0],
              Json::parse(
                  R"({"page_id": "1", "name": "One renamed", "account_id": "a", "account_name": "A",
                                        "reel_folder": "/r", "enabled": false, "token": "browser"})"));
    EXPECT_EQ(pages[1]["name"], "Gone") << "a page the account no longer manages stays";
    EXPECT_EQ(pages[2]["account_id"], "a") << "moved to the account that fetched it last";
    EXPECT_EQ(pages[2]["video_daily"], 3);
    // A new page gets only its identity and account fields. No settings such as `enabled` are
    // written for it, so the comparison is against the complete object.
    EXPECT_EQ(pages[4],
              Json::parse(R"({"name": "New", "page_id": "9", "token": "browser", "account_id": "a",
                                        "account_name": "A"})"));
    EXPECT_EQ(stored()["account_status"], Json::parse(R"({"a": "verify"})"))
        << "re-fetch keeps the status";

    // A page without an account re-fetches the profile "default".
    EXPECT_EQ(call("refetch", {"5"}), OK);
    finish_task();
    EXPECT_EQ(profiles, (std::vector<std::string>{"a", "default"}));
    EXPECT_EQ(seen.back(), "  3 page(s) loaded for 'default'.");

    EXPECT_EQ(api->accounts()._account_name("a"), "A");
    // The lookup falls back to the id both for an empty name and for an account that is not known
    // at all, so callers always get something to show.
    EXPECT_EQ(api->accounts()._account_name("c"), "c") << "a registry entry without a name";
    EXPECT_EQ(api->accounts()._account_name("zz"), "zz");
}

// A failed fetch is reported twice: a short line for the user, and an entry in errors.log with the
// account name as context and the profile as info. The config has no registry here, so the name
// "Acc" comes from the page.
TEST_F(Accounts, RefetchFailureIsLoggedAndRecordedInTheErrorLog) {
    ops.fetch_pages_biz = [](const std::string&, const app::LogFn&) -> std::vector<DiscoveredPage> {
        throw std::runtime_error("chrome would not start");
    };
    start(R"({"pages": [{"page_id": "1", "account_id": "acc", "account_name": "Acc"}]})");
    ASSERT_EQ(call("refetch", {"1"}), OK);
    finish_task();
    EXPECT_EQ(seen.back(), "  re-fetch error: chrome would not start");
    auto errors = testing_support::read_file(dir / "data" / "errors.log");
    EXPECT_NE(errors.find("re-fetch: Acc"), std::string::npos);
    EXPECT_NE(errors.find("profile=acc"), std::string::npos);
}

TEST_F(Accounts, ASiteChangeInDiscoveryIsSaidAsOneAndMarksNoAccount) {
    struct Case {
        const char* method;
        Json args;
    };
    const Case cases[] = {
        {"refetch", {"1"}},
        {"refetch_account", {"acc"}},
        {"create_pages", {Json::parse(R"([{"account_id": "acc", "names": ["New"]}])")}},
    };
    ops.fetch_pages_biz = [](const std::string&, const app::LogFn&) -> std::vector<DiscoveredPage> {
        throw browser::SiteChanged({"discovery",
                                    "list",
                                    browser::StepCause::control_not_found,
                                    {"Pages you manage"},
                                    {"Create Page"},
                                    ""});
    };
    ops.create_pages = [](const std::string&, const std::vector<std::string>& names,
                          const std::string&, const app::LogFn&, const app::StopFn&,
                          bool) { return names; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        seen.clear();
        start(R"({"pages": [{"page_id": "1", "account_id": "acc", "account_name": "Acc"}],
                  "accounts": [{"id": "acc", "name": "Acc"}], "account_status": {"acc": "ok"}})");
        ASSERT_EQ(call(c.method, c.args), OK);
        finish_task();
        EXPECT_TRUE(
            logged("  The site changed: the Page list's 'Pages you manage' step was not "
                   "found (looked for 'Pages you manage'; the page showed 'Create Page')"));
        for (const auto& l : seen) EXPECT_EQ(l.find("error"), std::string::npos) << l;
        const Json c_stored = stored();
        EXPECT_EQ(c_stored["account_status"], (Json{{"acc", "ok"}}));
        EXPECT_EQ(c_stored["pages"].size(), 1u) << "no page is dropped for a site change";
        EXPECT_FALSE(std::filesystem::exists(dir / "data" / "errors.log"));
        api.reset();
    }
}

TEST_F(Accounts, OpenBrowserFindsTheAccountAndAlwaysLogsTheClosingLine) {
    // Without the latch the task could end, and the status change, before the test reads "Browser
    // open…".
    std::latch checked(1);  // holds the first session open until its status was seen
    ops.open_session = [&](const std::string& profile, const app::LogFn&, const app::StopFn&,
                           int minutes) {
        note_profile(profile + ":" + std::to_string(minutes));
        if (profile == "a") checked.wait();
        // Throws after the profile was noted, to show that the closing line is logged even when
        // the session fails.
        if (profile == "b") throw std::runtime_error("no display");
    };
    start(
        R"({"pages": [{"page_id": "1", "account_id": "a", "account_name": "Ayesha"}, {"page_id": "2"}],
              "accounts": [{"id": "b", "name": "Bilal"}]})");
    // Page 2 exists but has no account, and the next call names nothing at all. Both lead to the
    // same refusal.
    EXPECT_EQ(call("open_browser", {"2"}), refusal("Select an account (or its page) first."));
    EXPECT_EQ(call("open_browser"), refusal("Select an account (or its page) first."));
    EXPECT_EQ(call("open_browser", {"1"}), OK);
    EXPECT_EQ(api->log_stream().status()["text"], "Browser open…");
    checked.count_down();
    finish_task();
    // The first argument is a page id and the second an account id. With a null page the account
    // is used directly, and its name comes from the registry because no page belongs to it.
    EXPECT_EQ(call("open_browser", {nullptr, "b"}), OK);
    finish_task();
    // The number after the colon is the session length in minutes that the command passes on.
    EXPECT_EQ(profiles, (std::vector<std::string>{"a:30", "b:30"}));
    EXPECT_EQ(
        seen,
        (std::vector<std::string>{
            "🖥 Opening browser for 'Ayesha' — do manual work, then close the window (or "
            "Stop).",
            "■ Browser closed. (login/2FA is saved to the session)",
            "🖥 Opening browser for 'Bilal' — do manual work, then close the window (or Stop).",
            "  browser error: no display",
            "■ Browser closed. (login/2FA is saved to the session)"}));
}

TEST_F(Accounts, CheckAccountsStoresEachStatusAndAFailedCheckAsError) {
    std::latch checked(1);  // holds the task until its status was seen
    ops.check_account = [&](const std::string& profile, const app::LogFn&) -> std::string {
        // Both accounts pass through here, but the latch is opened once and stays open, so the
        // second check does not block.
        checked.wait();
        if (profile == "b") throw std::runtime_error("launch failed");
        return "verify";
    };
    // A page without an account and a "manual" account have no browser profile, so nothing is left
    // to check.
    start(R"({"pages": [{"page_id": "0"}, {"page_id": "1", "account_id": "manual"}]})");
    EXPECT_EQ(call("check_accounts"), refusal("No browser accounts to check."));
    api.reset();
    start(
        R"({"pages": [{"page_id": "1", "account_id": "a", "account_name": "Ayesha"}, {"page_id": "2", "account_id": "b"},
                        {"page_id": "3", "account_id": "a", "account_name": "Other"}],
              "accounts": [{"id": "lonely", "name": "No pages"}]})");
    // The accounts are taken from the pages and each is checked once: "a" has two pages but counts
    // as one, under the name on its first page. "lonely" is registered but has no pages, so it is
    // not checked, which makes two in all.
    EXPECT_EQ(call("check_accounts"), OK);
    EXPECT_EQ(api->log_stream().status()["text"], "Checking…");
    checked.count_down();
    finish_task();
    EXPECT_EQ(seen,
              (std::vector<std::string>{"🩺 Checking 2 account(s) — hidden browser…",
                                        "  [Ayesha] -> VERIFY", "  [b] check failed: launch failed",
                                        "  [b] -> ERROR", "■ Account status check done."}));
    // The log shows statuses in capitals while the config keeps them in lower case. A check that
    // throws is stored as "error" and does not end the run early.
    EXPECT_EQ(stored()["account_status"], Json::parse(R"({"a": "verify", "b": "error"})"));
}

TEST_F(Accounts, CreatePagesCleansJobsCreatesAndRefetchesOnlyWhatWasCreated) {
    std::latch checked(1);  // holds the task until its status was seen
    ops.create_pages = [&](const std::string& profile, const std::vector<std::string>& names,
                           const std::string& category, const app::LogFn& log, const app::StopFn&,
                           bool hidden) {
        checked.wait();
        note_profile(profile + (hidden ? ":hidden" : ":shown") + " " + category);
        if (profile == "b") {
            log("  not logged in — please log in first (Add account).");
            return std::vector<std::string>{};
        }
        return std::vector<std::string>(names.begin(), names.begin() + 1);
    };
    ops.fetch_pages_biz = [&](const std::string& profile, const app::LogFn&) {
        note_profile("fetch " + profile);
        return std::vector<DiscoveredPage>{{"77", "Made"}};
    };
    start(R"({"pages": [], "accounts": [{"id": "a", "name": "A"}, {"id": "b", "name": "B"}],
              "show_browser": true})");
    EXPECT_EQ(call("create_pages", {Json::parse(R"([{"account_id": "a", "names": ["  ", ""]}])")}),
              refusal("Enter at least one page name."));
    EXPECT_EQ(call("create_pages", {"not a list"}), refusal("Enter at least one page name."));

    Json jobs =
        Json::parse(R"([{"account_id": "a", "name": "Ayesha", "names": [" Made ", "", "Second"],
                                 "category": "  Blogger "},
                                {"account_id": "empty", "names": [" "]},
                                {"account_id": "b", "names": ["X"]}])");
    EXPECT_EQ(call("create_pages", {jobs}), OK);
    EXPECT_EQ(api->log_stream().status()["text"], "Creating pages…");
    checked.count_down();
    finish_task();
    EXPECT_EQ(seen,
              (std::vector<std::string>{
                  "=== [Ayesha] 2 page(s) ===", "  [Ayesha] 1/2 created.",
                  "  [Ayesha] fetching new pages…",
                  "=== [b] 1 page(s) ===", "  not logged in — please log in first (Add account).",
                  "  [b] 0/1 created.", "■ Create pages done: 1 page(s) across 2 account(s)."}));
    // The category as the user chose it, trimmed; none chosen is none.
    EXPECT_EQ(profiles, (std::vector<std::string>{"a:shown Blogger", "fetch a", "b:shown "}));
    Json c = stored();
    EXPECT_EQ(c["pages"][0]["account_name"], "Ayesha");
    EXPECT_EQ(c["account_status"]["a"], "ok");
    EXPECT_FALSE(c["account_status"].contains("b"));
}

TEST_F(Accounts, AProfileNameThatLeavesTheProfilesFolderIsRefusedAtTheCall) {
    std::atomic<int> ran{0};
    ops.open_session = [&](const std::string&, const app::LogFn&, const app::StopFn&, int) {
        ++ran;
    };
    ops.fetch_pages_biz = [&](const std::string&, const app::LogFn&) {
        ++ran;
        return std::vector<DiscoveredPage>{};
    };
    ops.create_pages = [&](const std::string&, const std::vector<std::string>&, const std::string&,
                           const app::LogFn&, const app::StopFn&, bool) {
        ++ran;
        return std::vector<std::string>{};
    };
    start(R"({"pages": [{"page_id": "1", "account_id": "../../x"}]})");
    struct Case {
        const char* method;
        Json args;
        const char* reason;
    };
    const Case cases[] = {
        {"open_browser", {nullptr, "../x"}, R"(invalid profile name: "../x")"},
        {"open_browser", {"1"}, R"(invalid profile name: "../../x")"},
        {"refetch_account", {"a/b"}, R"(invalid profile name: "a/b")"},
        {"refetch", {"1"}, R"(invalid profile name: "../../x")"},
        {"create_pages",
         {Json::parse(R"([{"account_id": "..", "names": ["P"]}])")},
         R"(invalid profile name: "..")"},
    };
    for (const auto& c : cases) EXPECT_EQ(call(c.method, c.args), refusal(c.reason)) << c.method;
    api->wait_idle();
    EXPECT_EQ(ran.load(), 0) << "no task started";
}
