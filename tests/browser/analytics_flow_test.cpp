// The analytics scrape and the activity scroller in a real Chromium against the practice
// site, and Active mode from the bridge's Active command with Stop.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "app/paths.hpp"
#include "bridge/api.hpp"
#include "browser/active_scroll.hpp"
#include "browser/analytics_scrape.hpp"
#include "browser/debug_capture.hpp"
#include "browser/launch.hpp"
#include "browser_support.hpp"
#include "poster_support.hpp"
#include "support/test_support.hpp"

using app::Json;
using namespace std::chrono_literals;
using poster_tests::LogLines;
using poster_tests::site;

namespace {

// Runs the analytics reader, the activity scroller and the bridge's commands end to end in a real
// browser. Apart from the case without a login, a test first logs a profile in on the practice
// site, then sets the site's switches where needed, runs the code and checks the result, the log
// lines and what the site counted. The site is one shared object, reset before each test. The
// login stays in the profile folder, so each test has a profile name of its own. The bridge tests
// write the config file before they build the Api.
const std::string USER = "100001";

// Logs a profile in as a practice account, the way a user did once before.
void log_in_profile(const std::string& profile, const std::string& user) {
    // Closed again before returning, because the code under test starts its own browser on this
    // profile and a profile folder serves one Chrome at a time.
    auto chrome = browser::_launch(profile, browser::OFFSCREEN());
    chrome->first_tab()->navigate(site().origin() + "/__login?user=" + user + "&next=/");
    chrome->close();
}

// The first `n` ids in the site's order. `at` throws when the account has fewer pages, so a test
// stops there instead of going on with too few.
std::vector<std::string> page_ids(const std::string& user, std::size_t n) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(site().pages_of(user).at(i).at("id").get<std::string>());
    return out;
}

int visits_of(const std::string& page) {
    int n = 0;
    // The comparison adds 1 or 0, so a kind of page that was never visited gives 0.
    for (const auto& v : site().analytics_visits()) n += v["page"] == page;
    return n;
}

class AnalyticsFlow : public ::testing::Test {
  protected:
    // Exact counts such as the 4 and 0 earnings visits below hold only if no visit of an earlier
    // test remains.
    void SetUp() override { site().reset(); }
};

}  // namespace

TEST_F(AnalyticsFlow, TwoPagesOfOneAccountFillEveryFigureAndCaptureTheFirstPageOnly) {
    log_in_profile("an_full", USER);
    auto ids = page_ids(USER, 2);
    // Emptied first, so that the capture files found at the end must come from this run.
    std::filesystem::remove_all(browser::DEBUG_DIR());
    LogLines log;
    // Only the first id gets a name, so one run shows both forms of the log line.
    auto got = browser::fetch_analytics("an_full", ids, log.fn(), {{ids[0], "First"}});
    // Stops the test here on a wrong size, since the loop below indexes both entries.
    ASSERT_EQ(got.size(), 2u) << log.text();
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& [pid, r] = got[i];
        EXPECT_EQ(pid, ids[i]);
        // Pointers spare copying the optionals. `has_value` is tested first because looking into
        // an empty optional is undefined.
        for (const auto* v :
             {&r.followers, &r.views, &r.viewers, &r.net_follows, &r.earn_28d, &r.earn_month})
            EXPECT_TRUE(v->has_value() && !(*v)->empty()) << pid << "\n" << log.text();
        EXPECT_EQ(r.status, "Eligible to earn");
        EXPECT_FALSE(r.restricted);
        EXPECT_EQ(r.available, (std::vector<std::string>{"Content monetization", "Subscriptions"}));
        EXPECT_EQ(r.approved, (std::vector<std::string>{"In-stream ads", "Ads on Reels"}));
        EXPECT_EQ(r.cant_earn, (std::vector<std::string>{"Stars"}));
        EXPECT_EQ(r.earn_28d->front(), '$');
    }
    EXPECT_TRUE(log.has("  [First] fol=")) << log.text();
    EXPECT_TRUE(log.has("  [" + ids[1] + "] fol=")) << "an id without a name is shown as the id";
    EXPECT_TRUE(std::filesystem::exists(browser::DEBUG_DIR() / "mon_bs_monetization.html"));
    EXPECT_TRUE(std::filesystem::exists(browser::DEBUG_DIR() / "mon_policy_tools.html"));
    // Two pages with two earnings periods each: 2 x 2 = 4 visits.
    EXPECT_EQ(visits_of("earnings"), 4);
}

TEST_F(AnalyticsFlow, NotEligibleWithoutAnApprovedToolOpensNoEarningsPage) {
    log_in_profile("an_noearn", USER);
    site().set("monetization", "not_eligible");
    site().set("policy", "none");
    // The status and the tool lists below must be read correctly with this spelling too.
    site().set("mon_spelling", "american");
    auto ids = page_ids(USER, 1);
    LogLines log;
    auto got = browser::fetch_analytics("an_noearn", ids, log.fn(), {});
    ASSERT_EQ(got.size(), 1u) << log.text();
    const auto& r = got[0].second;
    EXPECT_EQ(r.status, "Not eligible");
    EXPECT_TRUE(r.approved.empty());
    // With no approval, "In-stream ads" is listed here instead of among the approved tools, as it
    // was in the first test.
    EXPECT_EQ(r.cant_earn, (std::vector<std::string>{"In-stream ads", "Stars"}));
    EXPECT_EQ(r.available, (std::vector<std::string>{"Content monetization", "Subscriptions"}));
    EXPECT_FALSE(r.earn_28d.has_value());
    EXPECT_FALSE(r.earn_month.has_value());
    EXPECT_EQ(visits_of("earnings"), 0);
    // A figure that was not read is logged as a dash.
    EXPECT_TRUE(log.has("earn28=- earnM=-")) << log.text();
}

TEST_F(AnalyticsFlow, ARestrictedPageWithAnApprovedToolStillOpensItsEarningsPages) {
    log_in_profile("an_restricted", USER);
    site().set("monetization", "restricted");
    // The earnings pages open but show an error, which separates "was visited" from "gave a
    // figure".
    site().set("earnings", "error");
    auto ids = page_ids(USER, 1);
    LogLines log;
    auto got = browser::fetch_analytics("an_restricted", ids, log.fn(), {});
    ASSERT_EQ(got.size(), 1u) << log.text();
    const auto& r = got[0].second;
    EXPECT_EQ(r.status, "Restricted");
    EXPECT_TRUE(r.restricted);
    EXPECT_FALSE(r.approved.empty());
    // One page with two periods gives 2 visits: the approved tool decides whether they are opened,
    // not the status.
    EXPECT_EQ(visits_of("earnings"), 2);
    EXPECT_FALSE(r.earn_28d.has_value()) << "something went wrong gives no figure";
    EXPECT_FALSE(r.earn_month.has_value());
}

TEST_F(AnalyticsFlow, AProfileThatIsNotLoggedInGivesTheEmptyMapAndOneLine) {
    LogLines log;
    // The ids can be arbitrary, as the run ends before a page is opened. No login was made for
    // this profile.
    auto got = browser::fetch_analytics("an_nobody", {"1", "2"}, log.fn(), {});
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"  analytics: not logged in."}));
    EXPECT_EQ(visits_of("insights"), 0);
}

TEST_F(AnalyticsFlow, OneMinuteOfActivityScrollsTheFeedThenTheReels) {
    log_in_profile("act_scroll", USER);
    LogLines log;
    // The stop function always answers no, so the session has to end by itself.
    browser::scroll_active("act_scroll", 1, log.fn(), [] { return false; }, {7, 0.05});
    // Comparing the whole list also proves the order and that nothing else was logged.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"  scrolling feed...", "  scrolling reels...",
                                                     "  active session done."}));
    Json scrolls = site().scrolls();
    for (const char* mode : {"feed", "reels"})
        EXPECT_GT(scrolls[USER][mode]["max_y"].get<long long>(), 500) << mode << scrolls.dump();
}

TEST_F(AnalyticsFlow, ActiveFromTheBridgeScrollsTheTickedAccountAndStopEndsIt) {
    // The profile is named after the account id, because the bridge hands that id to the scroller
    // as the profile name.
    log_in_profile("100002", "100002");
    testing_support::write_file(
        app::CONFIG_FILE(),
        Json{{"pages",
              Json::array(
                  {{{"page_id", "1"}, {"account_id", "100002"}, {"account_name", "Bilal"}}})},
             {"active_minutes", 1}}
            .dump());
    bridge::ApiOptions o;
    o.auto_analytics_loop = false;
    // Answers for the network check, so the run does not depend on a real connection.
    o.engine_deps.online = [] { return true; };
    // Ten seconds of feed and ten of reels at a quicker rhythm.
    o.engine_deps.scroll_active = [](const std::string& acc, int mins, const app::LogFn& log,
                                     const app::StopFn& stop) {
        // One minute times 1/3 is 20 seconds, half of it for each part.
        browser::scroll_active(acc, mins, log, stop, {std::nullopt, 1.0 / 3});
    };
    bridge::Api api(std::move(o));
    ASSERT_EQ(api.call("active", Json::array()).value, (Json{{"ok", true}}));
    // Until the site has recorded a scroll in this mode there is no number, and the polling goes
    // on.
    auto scrolled = [](const char* mode) {
        return [mode] { return site().scrolls()["100002"][mode]["max_y"].is_number(); };
    };
    ASSERT_TRUE(browser_tests::wait_until(scrolled("feed"), 30s));
    ASSERT_TRUE(browser_tests::wait_until(scrolled("reels"), 30s));
    auto pressed = std::chrono::steady_clock::now();
    api.call("stop", Json::array());
    ASSERT_TRUE(browser_tests::wait_until([&] { return !api.posting_slot().busy(); }, 10s));
    // The wait above allows 10 s and this check 5, so a stop that took 7 s fails on its time while
    // the log below is still examined.
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, 5s);
    Json polled = api.poll();
    std::string text;
    // Drops the first 11 characters, which stand before the message. A shorter line would make
    // `substr` throw.
    for (const auto& l : polled["lines"]) text += l.get<std::string>().substr(11) + "\n";
    std::size_t at = 0;
    for (const char* line : {"=== Active: Bilal ===", "  scrolling feed...", "  scrolling reels...",
                             "  active session done.", "■ Active done."}) {
        // Searching from the last hit makes the order count: a line that appears only before its
        // predecessor is not found. The added line break requires the log line to end there.
        auto found = text.find(std::string(line) + "\n", at);
        ASSERT_NE(found, std::string::npos) << line << " (in order)\n" << text;
        at = found;
    }
}

TEST_F(AnalyticsFlow, ActiveStartedDuringARefreshOfItsAccountWaitsForThePageBeingReadAndRuns) {
    log_in_profile("an_share", USER);
    const auto ids = page_ids(USER, 3);
    Json pages = Json::array();
    // Three pages on one account keep the refresh going long enough for Active to be asked for in
    // the middle.
    for (const auto& id : ids)
        pages.push_back({{"page_id", id},
                         {"name", "Page " + id},
                         {"token", "browser"},
                         {"account_id", "an_share"},
                         {"account_name", "Saima"}});
    testing_support::write_file(app::CONFIG_FILE(),
                                Json{{"pages", pages}, {"active_minutes", 1}}.dump());
    bridge::ApiOptions o;
    o.auto_analytics_loop = false;
    o.engine_deps.online = [] { return true; };
    o.engine_deps.scroll_active = [](const std::string& acc, int mins, const app::LogFn& log,
                                     const app::StopFn& stop) {
        browser::scroll_active(acc, mins, log, stop, {std::nullopt, 1.0 / 3});
    };
    bridge::Api api(std::move(o));
    std::string text;
    auto take_lines = [&] {
        const Json polled = api.poll();
        for (const auto& l : polled["lines"]) text += l.get<std::string>().substr(11) + "\n";
    };
    ASSERT_EQ(api.call("refresh_analytics", Json::array()).value, (Json{{"ok", true}}));
    // The first page shows on the dashboard while its account is still being read.
    ASSERT_TRUE(browser_tests::wait_until(
        [&] {
            // Followers of the first page being filled in shows that the refresh has read one page
            // and holds the browser.
            return !api.call("get_analytics", Json::array())
                        .value["pages"][0]["followers"]
                        .is_null();
        },
        60s));
    // The refresh must still be running, or the Active command below would meet no competition.
    EXPECT_TRUE(api.aux_slot().busy());
    ASSERT_EQ(api.call("active", Json::array()).value, (Json{{"ok", true}}));
    // The long limit covers the rest of the page being read, the handover and a new browser start.
    ASSERT_TRUE(browser_tests::wait_until(
        [&] { return site().scrolls()[USER]["feed"]["max_y"].is_number(); }, 90s));
    api.call("stop", Json::array());
    ASSERT_TRUE(browser_tests::wait_until(
        [&] { return !api.posting_slot().busy() && !api.aux_slot().busy(); }, 30s));
    take_lines();
    // This message would mean that Active tried the profile while the refresh still had it open.
    EXPECT_EQ(text.find("profile folder is open"), std::string::npos) << text;
    EXPECT_NE(text.find("  ⏳ Another task needs this account's browser"), std::string::npos)
        << text;
    EXPECT_NE(text.find("  scrolling feed..."), std::string::npos) << text;
    // Handed over after a page, or asked for during the last one.
    const bool handed = text.find("  Browser handed over: ") != std::string::npos;
    // Timing decides between two right outcomes. Asked for during page 1 or 2, the browser is
    // handed over after that page; during page 3 no page is left to give up, so that page's own
    // line appears instead.
    EXPECT_TRUE(handed || text.find("[Page " + ids[2] + "]") != std::string::npos) << text;
}
