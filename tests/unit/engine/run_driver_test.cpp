#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <set>
#include <thread>

#include "engine/engine.hpp"
#include "fake_host.hpp"
#include "fake_poster.hpp"

using app::Json;
using engine_test::FakeHost;

namespace {

// A page that is active for reels unless `extra` says otherwise.
Json page(const std::string& id, const std::string& acc, Json extra = Json::object()) {
    Json pg = {{"page_id", id}, {"name", "P" + id}};
    // An empty `acc` leaves both account keys out instead of setting them to "", which is how the
    // grouping test gets a page for the "default" group.
    if (!acc.empty()) {
        pg["account_id"] = acc;
        pg["account_name"] = "Name " + acc;
    }
    pg["reel_enabled"] = true;
    pg["reel_folder"] = "/media/" + id;
    // Merged last, so a key in `extra` replaces the one set above: {"reel_enabled", false} turns
    // the reel type off again.
    pg.update(extra);
    return pg;
}

// An engine whose account groups are scripted by the test.
class ScriptedEngine : public engine::Engine {
  public:
    using Engine::Engine;
    // Set it before run_posting starts. With a concurrency above 1 it is called from several
    // threads at once, so whatever it captures must allow for that. Left empty, each group ends at
    // once.
    std::function<void(const engine::AccountGroup&)> group;
    // Replaces the whole work of a group, so posted and failed counts change only when the test's
    // lambda calls _count_posted or _count_failed.
    void _post_account_group(const engine::AccountGroup& item) override {
        if (group) group(item);
    }
};

// An engine with its run's own steps opened to the test.
class OpenEngine : public engine::Engine {
  public:
    using Engine::_ensure_online;
    using Engine::_interruptible_sleep;
    using Engine::_jitter;
    using Engine::_parallel;
    using Engine::Engine;
};

// The engine keeps the address of `clock`, so the tests declare the clock before the engine and it
// outlives it.
engine::EngineDeps deps(app::FakeClock& clock, bool online = true) {
    engine::EngineDeps d;
    d.clock = &clock;
    // Captured by value: the engine calls this long after the parameter `online` is gone.
    d.online = [online] { return online; };
    d.preflight = engine_test::accept_any_file;
    d.speed = 1.0;
    d.seed = 7;
    return d;
}

}  // namespace

// A kind is active when its tick and a source are both there; either alone is not enough. What
// counts as a source depends on the kind: a Drive link serves for reels, while a text post needs a
// titles file and is not active with just a folder. The tick may also be the string "yes".
TEST(KindActive, NeedsTheTickAndASource) {
    struct Case {
        Json pg;
        const char* kind;
        bool active;
    };
    const Case cases[] = {
        {{{"reel_enabled", true}, {"reel_folder", "/a"}}, "reel", true},
        {{{"reel_enabled", true}, {"reel_drive", "https://drive"}}, "reel", true},
        {{{"reel_enabled", true}}, "reel", false},
        {{{"reel_folder", "/a"}}, "reel", false},
        {{{"reel_enabled", false}, {"reel_folder", "/a"}}, "reel", false},
        {{{"text_enabled", true}, {"text_folder", "/a"}}, "text", false},
        {{{"text_enabled", true}, {"text_titles_file", "/t.txt"}}, "text", true},
        {{{"video_enabled", "yes"}, {"video_folder", "/v"}}, "video", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(engine::Engine::_kind_active(c.pg, *app::parse_kind(c.kind)), c.active)
            << c.pg.dump();
}

// Groups follow the first active page of each account. Page 1 opens "b" and page 2 opens "a"; page
// 3 is disabled and dropped; page 4 has no account and opens "default"; page 5 joins "b"; page 6
// has no active kind left, so "a" keeps one page.
TEST(RunPosting, GroupsEnabledPagesByAccountInOrderOfFirstPage) {
    Json pages =
        Json::array({page("1", "b"), page("2", "a"), page("3", "b", {{"enabled", false}}),
                     page("4", ""), page("5", "b"), page("6", "a", {{"reel_enabled", false}})});
    auto groups = engine::Engine::group_pages(pages);
    // Fatal on a mismatch, because the lines below index into the groups.
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].account_id, "b");
    ASSERT_EQ(groups[0].pages.size(), 2u);
    EXPECT_EQ(groups[0].pages[1]["page_id"], "5");
    EXPECT_EQ(groups[1].account_id, "a");
    EXPECT_EQ(groups[1].pages.size(), 1u);
    EXPECT_EQ(groups[2].account_id, "default");
}

// The exact line count matters here: two lines leave no room for a summary, and the notes stay
// empty too.
TEST(RunPosting, NothingToPostLogsOneLineWithoutSummaryOrNotification) {
    FakeHost host;
    host.set_config({{"pages", Json::array({page("1", "a", {{"enabled", false}})})}});
    app::FakeClock clock;
    ScriptedEngine eng(host, deps(clock));
    EXPECT_EQ(eng.run_posting(), std::make_pair(0, 0));
    auto lines = host.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "▶ Native posting started (browser hidden). [auto-tune x1.0: balanced]");
    EXPECT_EQ(lines[1], "No enabled post type with a source. (tick a type & set its folder/file)");
    EXPECT_TRUE(host.notes().empty());
}

TEST(RunPosting, SummaryFailureListAndNotificationAreExact) {
    FakeHost host;
    host.set_config({{"pages", Json::array({page("1", "a"), page("2", "b")})}});
    host.concurrency_ = 1;
    app::FakeClock clock;
    ScriptedEngine eng(host, deps(clock));
    eng.group = [&](const engine::AccountGroup& g) {
        if (g.account_id == "a") {
            eng.count_posted(3);
            eng.add_failure("Name a", "account", "not logged in");
        } else {
            eng.count_failed();
            eng.add_failure("P2", "page", "suspended");
            eng.add_failure("Name b", "account", "logout");
        }
    };
    EXPECT_EQ(eng.run_posting(), std::make_pair(3, 1));
    auto lines = host.lines();
    std::vector<std::string> tail(lines.end() - 5, lines.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{
                  "■ Done.  Summary: 3 posted, 1 failed.",
                  "  ✗ FAILED (3) — inn pages/files par fail hui (History mein bhi RED mein hain):",
                  "      • Name a  [account]  not logged in",
                  "      • P2  [page]  suspended",
                  "      • Name b  [account]  logout",
              }));
    EXPECT_EQ(lines[1], "  2 account(s) to post — 1 browser(s) at a time.");
    ASSERT_EQ(host.notes().size(), 1u);
    EXPECT_EQ(host.notes()[0].skipped, 3);
    EXPECT_EQ(host.notes()[0].failed, 1);
}

// The factor is printed with one to two decimals and followed by the name of its band. 1.05 and
// 0.95 still count as balanced, 1.25 and 2.0 as slow, and 0.8 as fast.
TEST(RunPosting, SpeedIsNamedByItsBand) {
    struct Case {
        double speed;
        const char* text;
    };
    const Case cases[] = {{1.05, "x1.05: balanced"},
                          {0.95, "x0.95: balanced"},
                          {1.25, "x1.25: slow PC — extra time"},
                          {0.8, "x0.8: fast PC — snappy"},
                          {2.0, "x2.0: slow PC — extra time"}};
    for (const auto& c : cases) {
        FakeHost host;
        app::FakeClock clock;
        auto d = deps(clock);
        d.speed = c.speed;
        ScriptedEngine eng(host, d);
        eng.run_posting();
        EXPECT_NE(host.lines()[0].find(std::string("[auto-tune ") + c.text + "]"),
                  std::string::npos)
            << host.lines()[0];
    }
}

// Five groups share three places, and each group blocks until the test releases its account.
// Releasing just "acc1" must be enough to start "acc3"; a pool that worked in batches of three
// would still be waiting for "acc0" and "acc2", and wait_started(4) would time out.
TEST(RunPosting, PoolStartsTheNextGroupWhenOneFinishesEarly) {
    FakeHost host;
    Json pages = Json::array();
    for (int i = 0; i < 5; ++i) pages.push_back(page(std::to_string(i), "acc" + std::to_string(i)));
    host.set_config({{"pages", pages}});
    host.concurrency_ = 3;
    app::FakeClock clock;
    ScriptedEngine eng(host, deps(clock));

    // Guards `started`, `released`, `running` and `peak`, which the group threads and the test
    // thread share.
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> started;
    std::set<std::string> released;
    int running = 0, peak = 0;
    eng.group = [&](const engine::AccountGroup& g) {
        std::unique_lock lock(mu);
        started.push_back(g.account_id);
        peak = std::max(peak, ++running);
        // Wakes the test thread in wait_started. Groups and test wait on the same condition
        // variable, so a single notify could wake the wrong one.
        cv.notify_all();
        // Waiting gives up the mutex, so other groups can enter meanwhile. The predicate is
        // checked before the first wait, so a release that came earlier is not missed.
        cv.wait(lock, [&] { return released.count(g.account_id) > 0; });
        --running;
    };
    // run_posting returns after its groups have ended, and they end when this test releases them,
    // so it needs a thread of its own.
    std::thread run([&] { eng.run_posting(); });
    auto wait_started = [&](size_t n) {
        std::unique_lock lock(mu);
        // Five seconds of real time, not of the fake clock: a pool that never starts the group
        // fails the test instead of hanging in this wait.
        return cv.wait_for(lock, std::chrono::seconds(5), [&] { return started.size() >= n; });
    };
    ASSERT_TRUE(wait_started(3));
    {
        std::unique_lock lock(mu);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(started.size(), 3u) << "a fourth group started before one ended";
        released.insert("acc1");
        cv.notify_all();
    }
    ASSERT_TRUE(wait_started(4));
    {
        std::unique_lock lock(mu);
        // The first three may start in any order among themselves, but the fourth has to be the
        // next page in the list.
        EXPECT_EQ(started[3], "acc3");
        // Includes "acc4", which may not have started yet; it finds its id already released and
        // does not block.
        for (int i = 0; i < 5; ++i) released.insert("acc" + std::to_string(i));
        cv.notify_all();
    }
    run.join();
    EXPECT_EQ(peak, 3);
    EXPECT_EQ(started.size(), 5u);
}

// Two places and six groups: both of the first two may pass the flag check before either sets it,
// but a group that starts later sees it set. So one or two groups work, never more, and the run
// still reaches its summary and notification.
TEST(RunPosting, StopDuringAPooledRunEndsWaitingGroupsButStillSummarises) {
    FakeHost host;
    Json pages = Json::array();
    for (int i = 0; i < 6; ++i) pages.push_back(page(std::to_string(i), "acc" + std::to_string(i)));
    host.set_config({{"pages", pages}});
    host.concurrency_ = 2;
    app::FakeClock clock;
    ScriptedEngine eng(host, deps(clock));
    std::atomic<int> worked{0};
    eng.group = [&](const engine::AccountGroup&) {
        if (host.stop_flag().is_set()) return;  // what every group does at its start
        ++worked;
        host.stop_flag().set();
    };
    eng.run_posting();
    EXPECT_LE(worked.load(), 2);
    EXPECT_TRUE(host.logged("■ Done.  Summary: 0 posted, 0 failed."));
    EXPECT_EQ(host.notes().size(), 1u);
}

// The host allows four browsers, yet rotate_ip brings the run down to one, and the log names both
// the reason and the resulting number.
TEST(RunPosting, RotateIpForcesOneBrowserAtATime) {
    FakeHost host;
    host.set_config({{"pages", Json::array({page("1", "a"), page("2", "b"), page("3", "c")})},
                     {"rotate_ip", true}});
    host.concurrency_ = 4;
    app::FakeClock clock;
    ScriptedEngine eng(host, deps(clock));
    std::atomic<int> running{0}, peak{0};
    eng.group = [&](const engine::AccountGroup&) {
        peak = std::max(peak.load(), ++running);
        // Keeps each group open for a moment, so that groups running side by side would overlap
        // and raise the peak.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        --running;
    };
    eng.run_posting();
    EXPECT_EQ(peak.load(), 1);
    EXPECT_TRUE(host.logged(
        "  (Change IP per account is ON → 1 browser at a time. Turn it off for parallel.)"));
    EXPECT_TRUE(host.logged("  3 account(s) to post — 1 browser(s) at a time."));
}

TEST(Parallel, AnExceptionInThePoolIsLoggedAndTheOthersGoOn) {
    FakeHost host;
    app::FakeClock clock;
    OpenEngine eng(host, deps(clock));
    std::atomic<int> done{0};
    eng._parallel(
        4,
        [&](size_t i) {
            if (i == 1) throw std::runtime_error("modem gone");
            ++done;
        },
        2);
    EXPECT_EQ(done.load(), 3);
    EXPECT_TRUE(host.logged("  worker error: modem gone"));
    // One at a time, the error ends the walk and reaches the caller.
    EXPECT_THROW(eng._parallel(
                     3,
                     [&](size_t i) {
                         if (i == 1) throw std::runtime_error("x");
                     },
                     1),
                 std::runtime_error);
}

TEST(EnsureOnline, WaitsInTenSecondStepsUntilTheNetworkReturns) {
    FakeHost host;
    app::FakeClock clock;
    auto d = deps(clock);
    int probes = 0;
    d.online = [&] { return ++probes >= 4; };  // down, down, down, up
    OpenEngine eng(host, d);
    EXPECT_TRUE(eng._ensure_online());
    EXPECT_EQ(clock.slept(), std::chrono::seconds(30));
    auto lines = host.lines();
    EXPECT_EQ(lines, (std::vector<std::string>{"⏸ Internet nahi mil raha — background me ruk "
                                               "gaye; wapas aate hi khud continue ho jayega…",
                                               "▶ Internet wapas aa gaya — continue."}));
}

TEST(EnsureOnline, StopWhileOfflineReturnsFalse) {
    FakeHost host;
    app::FakeClock clock;
    OpenEngine eng(host, deps(clock, /*online=*/false));
    clock.on_sleep([&](app::TimePoint) {
        if (clock.slept() >= std::chrono::seconds(25)) host.stop_flag().set();
    });
    EXPECT_FALSE(eng._ensure_online());
    EXPECT_LE(clock.slept(), std::chrono::seconds(26));
}

TEST(InterruptibleSleep, ChecksTheStopPredicateEveryHalfSecond) {
    FakeHost host;
    app::FakeClock clock;
    OpenEngine eng(host, deps(clock));
    eng._interruptible_sleep(3);
    EXPECT_EQ(clock.sleeps(), std::vector<app::Duration>(6, std::chrono::milliseconds(500)));
    auto start = clock.now();
    eng._interruptible_sleep(3600, [&] { return clock.now() - start >= std::chrono::seconds(2); });
    EXPECT_EQ(clock.now() - start, std::chrono::seconds(2));
    eng._interruptible_sleep(-1);
    eng._interruptible_sleep(0);
    EXPECT_EQ(clock.now() - start, std::chrono::seconds(2));
}

TEST(Jitter, StaysWithinEighteenPercentInWholeSeconds) {
    FakeHost host;
    app::FakeClock clock;
    OpenEngine eng(host, deps(clock));
    long long lo = 1 << 30, hi = 0;
    for (int i = 0; i < 5000; ++i) {
        long long v = eng._jitter(3600);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_GE(lo, 2952);
    EXPECT_LE(hi, 4248);
    EXPECT_LT(lo, 3000) << "the spread reaches the low end";
    EXPECT_GT(hi, 4200) << "the spread reaches the high end";
    EXPECT_EQ(eng._jitter(0), 0);
    EXPECT_EQ(eng._jitter(-5), -5);
}
