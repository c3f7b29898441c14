// The analytics dashboard commands over scripted readers: the merge rule, the rows, the
// refresh (selected pages, parallel accounts, Graph pages, a busy profile), the switch and
// the automatic loop on a fake clock.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "api_fixture.hpp"
#include "app/config.hpp"
#include "bridge/api.hpp"
#include "browser/cdp/profile_claim.hpp"
#include "browser/profiles.hpp"
#include "browser/step_failure.hpp"
#include "support/test_support.hpp"

using app::Json;
using testing_support::write_file;

namespace {

const std::string TOKEN = "EAAB-secret-token-123";

// The token "browser" marks a page that is read through its account's browser profile. A page with
// a real token is read through the Graph step instead.
Json browser_page(const std::string& id, const std::string& acc, const std::string& name) {
    return {{"page_id", id},
            {"name", name},
            {"token", "browser"},
            {"account_id", acc},
            {"account_name", "Acc " + acc}};
}

// Two pages on account A, one on B and one token page without an account. A full refresh therefore
// makes two browser calls and one Graph call.
Json four_pages() {
    return Json::array({browser_page("p1", "A", "Alpha"),
                        browser_page("p2", "A", "Beta"),
                        browser_page("p3", "B", "Gamma"),
                        {{"page_id", "t1"}, {"name", "Tok"}, {"token", TOKEN}}});
}

// Starts from a reading in which nothing was seen and lays the given figures over it, so each test
// names only the fields it cares about.
Json record(Json figures) {
    Json r = {
        {"followers", nullptr},       {"views", nullptr},          {"viewers", nullptr},
        {"net_follows", nullptr},     {"status", nullptr},         {"restricted", false},
        {"available", Json::array()}, {"approved", Json::array()}, {"cant_earn", Json::array()},
        {"earn_28d", nullptr},        {"earn_month", nullptr}};
    // `record({})` passes a null value, not an empty object, and update() would throw on null.
    if (figures.is_object()) r.update(figures);
    return r;
}

// What one call of the scripted browser reader was given, so tests can check how pages were
// grouped by account.
struct FetchCall {
    std::string account;
    std::vector<std::string> ids;
    std::map<std::string, std::string> names;
};

class AnalyticsTest : public bridge_test::ApiTest {
  protected:
    // The Api goes before the members its scripted steps use.
    void TearDown() override { api.reset(); }

    void make(Json doc) {
        start(doc.dump(), [this](bridge::ApiOptions& o) { script(o); });
    }
    // The fake clock and the scripted analytics steps.
    void script(bridge::ApiOptions& o) {
        o.engine_deps.clock = &clock;
        o.auto_analytics_loop = false;
        o.analytics.fetch_analytics =
            [this](const std::string& acc, const std::vector<std::string>& ids,
                   const app::LogFn& log, const std::map<std::string, std::string>& names,
                   const std::function<void(const std::string&, const Json&)>& on_page) {
                {
                    std::lock_guard lock(mu);
                    calls.push_back({acc, ids, names});
                }
                cv.notify_all();
                if (hold) {
                    std::unique_lock lock(mu);
                    cv.wait(lock, [&] { return !hold; });
                }
                log("  fetched " + acc);
                Json out = Json::object();
                for (const auto& id : ids) {
                    out[id] = reading(id);
                    if (!page_by_page) continue;
                    // Each page takes ten seconds and waits for the test's go.
                    std::unique_lock lock(mu);
                    cv.wait(lock, [&] { return allowed > delivered; });
                    lock.unlock();
                    clock.advance(std::chrono::seconds(10));
                    on_page(id, out[id]);
                    lock.lock();
                    ++delivered;
                    cv.notify_all();
                }
                return out;
            };
        o.analytics.get_page_analytics = [this](const std::string& pid, const std::string& token,
                                                const app::LogFn&) -> Json {
            if (graph_fails)
                throw std::runtime_error("GET /" + pid + "?access_token=" + token + " timed out");
            return Json{{"followers", 120}};
        };
    }
    // Every line so far; a poll's dirty flag is kept in `dirty`.
    std::vector<std::string> lines() {
        Json polled = api->poll();
        dirty = dirty || polled["analytics_dirty"].get<bool>();
        for (const auto& l : polled["lines"]) seen.push_back(l.get<std::string>().substr(11));
        return seen;
    }
    ::testing::AssertionResult logged(const std::string& line) {
        auto all = lines();
        if (std::find(all.begin(), all.end(), line) != all.end())
            return ::testing::AssertionSuccess();
        std::string text;
        for (const auto& l : all) text += l + "\n";
        return ::testing::AssertionFailure() << "not logged: " << line << "\n" << text;
    }
    void release() {
        {
            std::lock_guard lock(mu);
            hold = false;
        }
        cv.notify_all();
    }

    app::FakeClock clock;
    std::vector<std::string> seen;
    std::mutex mu;  // guards calls and hold
    std::condition_variable cv;
    std::vector<FetchCall> calls;
    bool hold = false;
    // Pages given one by one: `allowed` of them may be read, `delivered` were.
    bool page_by_page = false;
    int allowed = 0, delivered = 0;
    void allow(int n) {
        std::unique_lock lock(mu);
        allowed = n;
        cv.notify_all();
        cv.wait(lock, [&] { return !calls.empty() && delivered == n; });
    }
    bool graph_fails = false;
    bool dirty = false;
    std::function<Json(const std::string&)> reading = [](const std::string& id) {
        return record({{"followers", "1.2K"},
                       {"views", "3." + id.substr(1) + "K"},
                       {"status", "Eligible to earn"},
                       {"approved", {"Stars"}}});
    };
};

}  // namespace

// Both an empty string and null mean "not read", so followers keeps "900" while views moves to
// "2.0K". Fields without an old value become null, and `engagement`, which is not one of the four
// stored figures, is dropped.
TEST(MergePageRecord, EmptyFiguresKeepTheirOldValues) {
    Json an = {{"p", {{"followers", "900"}, {"views", "1.0K"}, {"engagement", 4}}}};
    Json mon = Json::object();
    bridge::merge_page_record(an, mon, "p", record({{"followers", ""}, {"views", "2.0K"}}));
    EXPECT_EQ(an["p"], (Json{{"followers", "900"},
                             {"views", "2.0K"},
                             {"viewers", nullptr},
                             {"net_follows", nullptr}}));
}

// `restricted` is false both when a page is unrestricted and when nothing could be read. The merge
// therefore believes it only if the reading holds some other monetization figure. Empty lists and
// null amounts never overwrite stored ones.
TEST(MergePageRecord, MonetizationReadings) {
    const Json old_entry = {{"status", "Restricted"},     {"restricted", true},
                            {"available", {"Stars"}},     {"approved", {"In-stream ads"}},
                            {"cant_earn", Json::array()}, {"earn_28d", "$1.1K"},
                            {"earn_month", "$20.00"}};
    struct Case {
        const char* what;
        Json old_store;
        Json fresh;
        Json expected;
    };
    const Case cases[] = {
        {"a reading that saw nothing keeps the old entry whole",
         {{"p", old_entry}},
         record({}),
         old_entry},
        {"a first empty reading creates an empty entry",
         Json::object(),
         record({}),
         {{"status", nullptr},
          {"restricted", false},
          {"available", Json::array()},
          {"approved", Json::array()},
          {"cant_earn", Json::array()},
          {"earn_28d", nullptr},
          {"earn_month", nullptr}}},
        {"restricted false after true is stored once a figure was read",
         {{"p", old_entry}},
         record({{"status", "Eligible to earn"}, {"earn_month", "$25.00"}}),
         {{"status", "Eligible to earn"},
          {"restricted", false},
          {"available", {"Stars"}},
          {"approved", {"In-stream ads"}},
          {"cant_earn", Json::array()},
          {"earn_28d", "$1.1K"},
          {"earn_month", "$25.00"}}},
    };
    for (const auto& c : cases) {
        // The two stores are separate objects and are merged in place. A page missing from a store
        // gets a new entry.
        Json an = Json::object(), mon = c.old_store;
        bridge::merge_page_record(an, mon, "p", c.fresh);
        EXPECT_EQ(mon["p"], c.expected) << c.what;
    }
}

TEST_F(AnalyticsTest, RowsOfAPageNeverRefreshed) {
    // Without stored figures every page still gets a row, with null for single values and empty
    // arrays for lists, so the dashboard has no missing keys to handle.
    make({{"pages", four_pages()}});
    Json got = call("get_analytics");
    EXPECT_EQ(got["updated"], 0);
    EXPECT_EQ(got["mon_updated"], 0);
    ASSERT_EQ(got["pages"].size(), 4u);
    Json row = got["pages"][0];
    EXPECT_EQ(row["name"], "Alpha");
    EXPECT_EQ(row["account"], "Acc A");
    for (const char* key : {"followers", "reach", "views", "net_follows", "mon_status",
                            "mon_earn_28d", "mon_earn_month"})
        EXPECT_TRUE(row[key].is_null()) << key;
    EXPECT_EQ(row["mon_restricted"], false);
    for (const char* key : {"mon_available", "mon_approved", "mon_cant_earn", "history"})
        EXPECT_EQ(row[key], Json::array()) << key;
}

TEST_F(AnalyticsTest, SelectedPagesOfOneAccountAreReadInOneCallAndOthersKeepTheirValues) {
    Json doc = {{"pages", four_pages()}, {"analytics", {{"p3", {{"followers", "77"}}}}}};
    make(doc);
    // The outer array is the argument list and the inner one is the first argument, the selected
    // page ids.
    EXPECT_EQ(call("refresh_analytics", Json::array({Json::array({"p1", "p2"})})),
              (Json{{"ok", true}}));
    api->wait_idle();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].account, "A");
    EXPECT_EQ(calls[0].ids, (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(calls[0].names.at("p2"), "Beta");
    Json rows = call("get_analytics")["pages"];
    EXPECT_EQ(rows[0]["followers"], "1.2K");
    EXPECT_EQ(rows[1]["views"], "3.2K");
    // Page p3 was not selected, so it shows the value from the stored config.
    EXPECT_EQ(rows[2]["followers"], "77");
    EXPECT_TRUE(rows[3]["followers"].is_null()) << "the token page was not asked for";
    EXPECT_EQ(rows[0]["history"].size(), 1u);
    Json st = stored();
    EXPECT_GT(st["analytics_updated"].get<long long>(), 0);
    // One refresh reads both kinds of figures and stamps them with the same time.
    EXPECT_EQ(st["analytics_updated"], st["monetization_updated"]);
    EXPECT_TRUE(logged("Scrape: Acc A (2 page)…"));
    // The logged() call before this has polled, which is what brings the flag into `dirty`.
    EXPECT_TRUE(dirty);
    EXPECT_TRUE(logged("📊 Analytics + monetization updated."));
}

TEST_F(AnalyticsTest, ASiteChangeIsSaidAsOneKeepsTheAccountsFiguresAndMarksNoAccount) {
    Json doc = {{"pages", four_pages()},
                {"analytics", {{"p3", {{"followers", "77"}}}}},
                {"account_status", {{"B", "ok"}}}};
    make(doc);
    reading = [](const std::string& id) -> Json {
        if (id == "p3")
            throw browser::SiteChanged({"analytics",
                                        "insights",
                                        browser::StepCause::control_not_found,
                                        {"Viewers", "Views"},
                                        {"Overview"},
                                        ""});
        return record({{"followers", "1.2K"}});
    };
    ASSERT_EQ(call("refresh_analytics"), (Json{{"ok", true}}));
    api->wait_idle();
    EXPECT_TRUE(
        logged("  Acc B: The site changed: the insights pages' 'insights' step was not "
               "found (looked for 'Viewers', 'Views'; the page showed 'Overview')"));
    for (const auto& l : lines()) EXPECT_EQ(l.find("scrape B"), std::string::npos) << l;
    Json rows = call("get_analytics")["pages"];
    EXPECT_EQ(rows[0]["followers"], "1.2K") << "the other account is read as usual";
    EXPECT_EQ(rows[2]["followers"], "77") << "the changed account keeps its figures";
    EXPECT_EQ(stored()["account_status"], (Json{{"B", "ok"}}));
}

// The token page is not counted as an account, so the line speaks of two. Its failed read is
// logged by page name and does not stop the browser accounts.
TEST_F(AnalyticsTest, AllPagesRefreshAccountsInParallelAndGraphErrorsHideTheToken) {
    make({{"pages", four_pages()}, {"concurrency", 2}});
    graph_fails = true;
    ASSERT_EQ(call("refresh_analytics"), (Json{{"ok", true}}));
    api->wait_idle();
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_TRUE(logged("  2 account(s) — 2 ek saath (parallel)."));
    EXPECT_TRUE(logged("  analytics Tok: GET /t1?access_token=*** timed out"));
    // Checks the whole log, since the token must not slip through in some other line either.
    for (const auto& l : lines()) EXPECT_EQ(l.find(TOKEN), std::string::npos) << l;

    // A Graph page that reads well takes the Graph record as its entry.
    graph_fails = false;
    ASSERT_EQ(call("refresh_analytics", Json::array({Json::array({"t1"})})), (Json{{"ok", true}}));
    api->wait_idle();
    // The Graph figure stays the number 120, whereas browser figures are stored as the text that
    // was read.
    EXPECT_EQ(call("get_analytics")["pages"][3]["followers"], 120);
}

TEST_F(AnalyticsTest, RefusalsAndOneAccountAtATimeWithIpRotation) {
    make({{"pages", Json::array()}});
    EXPECT_EQ(call("refresh_monetization"),
              (Json{{"ok", false}, {"reason", "No pages to fetch analytics for."}}));
    api.reset();
    make({{"pages", four_pages()}, {"rotate_ip", true}, {"concurrency", 4}, {"language", "ur"}});
    hold = true;
    ASSERT_EQ(call("refresh_monetization"), (Json{{"ok", true}}));
    EXPECT_EQ(call("refresh_analytics"),
              (Json{{"ok", false}, {"reason", "Analytics already running — thoda ruk jayein."}}));
    api->settings().set_language("en");
    EXPECT_EQ(
        call("refresh_analytics"),
        (Json{{"ok", false}, {"reason", "Analytics already running — please wait a little."}}))
        << "a refusal comes in the chosen language";
    release();
    api->wait_idle();
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_FALSE(logged("  2 account(s) — 4 ek saath (parallel)."));
}

TEST_F(AnalyticsTest, AnAccountWhoseProfileIsOpenIsSkippedWithALine) {
    make({{"pages", four_pages()}, {"concurrency", 1}});
    {
        // Claims the profile folder as an open browser would. The wait is inside the block so that
        // the claim lasts for the entire refresh.
        cdp::ProfileClaim held(browser::_profile_dir("A"));
        ASSERT_EQ(call("refresh_analytics"), (Json{{"ok", true}}));
        api->wait_idle();
    }
    // The busy account is passed over without waiting for it, and the other one is still read.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].account, "B");
    EXPECT_TRUE(logged(
        "  Acc A: its browser is open for posting or Active mode — skipped this time (figures "
        "kept)."));
}

TEST_F(AnalyticsTest, EachPageIsStoredAsItIsReadAndTheTimeLeftFollowsTheTimePerPage) {
    make({{"pages", Json::array({browser_page("p1", "A", "Alpha"), browser_page("p2", "A", "Beta"),
                                 browser_page("p3", "A", "Gamma")})}});
    page_by_page = true;
    EXPECT_TRUE(api->poll()["an_progress"].is_null()) << "no refresh runs";
    ASSERT_EQ(call("refresh_analytics"), (Json{{"ok", true}}));
    allow(0);
    EXPECT_EQ(api->poll()["an_progress"],
              (Json{{"done", 0}, {"total", 3}, {"seconds_left", nullptr}}));

    allow(1);
    Json rows = call("get_analytics")["pages"];
    EXPECT_EQ(rows[0]["followers"], "1.2K") << "the first page shows before its account ends";
    EXPECT_EQ(rows[0]["history"].size(), 1u);
    EXPECT_TRUE(rows[1]["followers"].is_null());
    EXPECT_TRUE(api->poll()["analytics_dirty"].get<bool>());
    // Ten seconds a page so far, two pages left.
    EXPECT_EQ(api->poll()["an_progress"], (Json{{"done", 1}, {"total", 3}, {"seconds_left", 20}}));
    allow(2);
    EXPECT_EQ(api->poll()["an_progress"]["seconds_left"], 10);

    allow(3);
    api->wait_idle();
    rows = call("get_analytics")["pages"];
    EXPECT_EQ(rows[2]["views"], "3.3K");
    EXPECT_EQ(rows[0]["history"].size(), 1u) << "a page read once has one reading";
    EXPECT_TRUE(api->poll()["an_progress"].is_null());
}

TEST_F(AnalyticsTest, HistoryKeepsTheLastReadingsAndEmptyReadingsAddNone) {
    make({{"pages", Json::array({browser_page("p1", "A", "Alpha")})}});
    int n = 0;
    // Only one page is configured, so this runs once per refresh and `n` is also the number of the
    // refresh.
    reading = [&](const std::string&) {
        ++n;
        return n == 2 ? record({}) : record({{"followers", std::to_string(n)}});
    };
    for (std::size_t i = 0; i < bridge::ANALYTICS_HISTORY_MAX + 3; ++i) {
        ASSERT_EQ(call("refresh_analytics"), (Json{{"ok", true}}));
        api->wait_idle();
    }
    Json hist = call("get_analytics")["pages"][0]["history"];
    ASSERT_EQ(hist.size(), bridge::ANALYTICS_HISTORY_MAX);
    EXPECT_EQ(hist.back()["followers"], std::to_string(n));
    // The expected front value means a limit of 30. There are then 33 refreshes, and the history
    // holds readings 4 to 33, where 4 is 33 - 29.
    EXPECT_EQ(hist.front()["followers"], std::to_string(n - 29));
}

// The cases run in order on one Api, because a value that cannot be read as a number keeps the
// hours already set: "abc" leaves 12. Numbers are held between 1 and 168, and a numeric string
// such as "36" is accepted.
TEST_F(AnalyticsTest, SetAutoAnalyticsClampsTheHours) {
    make({{"pages", four_pages()}, {"auto_analytics_hours", 12}});
    struct Case {
        Json hours;
        long long stored;
    };
    for (const auto& c : {Case{"abc", 12}, Case{0, 1}, Case{500, 168}, Case{"36", 36}}) {
        EXPECT_EQ(
            call("set_auto_analytics", Json::array({true, c.hours})),
            (Json{{"ok", true}, {"auto_analytics", true}, {"auto_analytics_hours", c.stored}}))
            << c.hours;
    }
    // With the hours left out, the value from the last case stays, and only the switch changes.
    EXPECT_EQ(call("set_auto_analytics", Json::array({false})),
              (Json{{"ok", true}, {"auto_analytics", false}, {"auto_analytics_hours", 36}}));
    EXPECT_EQ(stored()["auto_analytics"], false);
}

TEST_F(AnalyticsTest, AutoLoopWaitsForThePeriodAndForAnIdlePostingSlot) {
    // Whole seconds on the fake clock, the unit in which the config stores the time of the last
    // refresh.
    auto seconds = [&] {
        return std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch())
            .count();
    };
    struct Case {
        const char* what;
        long long ago;     // seconds since the last refresh; -1: never
        bool posting;      // a posting task holds the posting slot meanwhile
        long long expect;  // seconds after the loop's start of the refresh; -1: none
    };
    // The loop looks at 60 s and then every 600 s. After 23 hours, a 24-hour period is over 3600 s
    // after the start: the look at 3060 s is too early, and the one at 60 + 6 × 600 = 3660 s
    // refreshes.
    const Case cases[] = {
        {"23 hours ago: the first look after the hour", 23 * 3600, false, 60 + 6 * 600},
        {"never: the first look", -1, false, 60},
        {"never, but posting runs: none", -1, true, -1},
    };
    for (const auto& c : cases) {
        calls.clear();
        seen.clear();
        api.reset();
        // Taken before the Api exists, so the look times and the stored last refresh share one
        // starting point. The clock keeps its time from one case to the next.
        long long start = seconds();
        make({{"pages", four_pages()},
              {"auto_analytics", true},
              {"analytics_updated", c.ago < 0 ? 0 : start - c.ago}});
        std::mutex posting_mu;
        std::condition_variable posting_cv;
        bool posting_done = false;
        // Occupies the posting slot for the whole loop, so every look finds it busy and must not
        // start a refresh, although one is due.
        if (c.posting)
            api->posting_slot().spawn(
                [&] {
                    std::unique_lock lock(posting_mu);
                    posting_cv.wait(lock, [&] { return posting_done; });
                },
                "Running");
        // After each wait: let a refresh that the previous look started end, and note the
        // time of each look (the look after wait k runs at looks_at[k]).
        std::vector<long long> looks_at;
        long long refresh_look = -1;
        clock.on_sleep([&](app::TimePoint) {
            // The refresh runs on its own thread while the fake clock does not wait for it.
            // Letting it finish here ties its calls to the look that started it.
            while (api->aux_slot().busy())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // The newest entry is still the previous look, the one that started the refresh, so
            // this must run before the current time is added.
            if (!calls.empty() && refresh_look < 0 && !looks_at.empty())
                refresh_look = looks_at.back();
            looks_at.push_back(seconds());
            // Ends the loop after 13 looks, about two hours of fake time. That is well short of
            // another period, so a second refresh would be an error.
            if (looks_at.size() > 12) api->analytics().auto_stop().set();
        });
        api->analytics()._auto_analytics_loop();
        // The hook refers to variables of this round, so it is removed before they go out of
        // scope.
        clock.on_sleep({});
        {
            // Lets the posting task end. It uses the mutex and the flag of this round, so
            // wait_idle() has to see it finish before the round is over.
            std::lock_guard lock(posting_mu);
            posting_done = true;
        }
        posting_cv.notify_all();
        api->wait_idle();
        EXPECT_EQ(looks_at.at(0) - start, 60) << "the first look a minute after start-up";
        EXPECT_EQ(looks_at.at(1) - looks_at.at(0), 600) << "then every ten minutes";
        if (c.expect < 0) {
            EXPECT_TRUE(calls.empty()) << c.what;
            EXPECT_FALSE(logged("⏱ Auto-analytics: refreshing all pages…")) << c.what;
            continue;
        }
        // Accounts A and B are read once each. More calls would mean that the loop refreshed again
        // before the period had passed.
        ASSERT_EQ(calls.size(), 2u) << c.what << ": one refresh of both accounts";
        EXPECT_EQ(refresh_look - start, c.expect) << c.what;
        EXPECT_TRUE(logged("⏱ Auto-analytics: refreshing all pages…")) << c.what;
    }
}
