// Active mode over a scripted activity scroller: the header, the parallel width, the IP
// rotation rule, the minutes, Stop and a failing scroller.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "engine/engine.hpp"
#include "fake_host.hpp"

using engine_test::FakeHost;

namespace {

using Selection = std::vector<std::pair<std::string, std::string>>;
const Selection THREE = {{"a1", "Ayesha"}, {"b2", "Bilal"}, {"c3", "Sana"}};

struct Scroller {
    std::mutex mu;  // guards calls
    std::vector<std::pair<std::string, int>> calls;
    std::atomic<int> running{0}, peak{0};
    std::function<void(const std::string&, const app::LogFn&)> body;

    engine::EngineDeps deps(app::FakeClock& clock, std::vector<std::string>* rotations = nullptr) {
        engine::EngineDeps d;
        d.clock = &clock;
        d.online = [] { return true; };
        d.rotate_ip = [rotations](const app::LogFn&) {
            if (rotations) rotations->push_back("rotated");
            return true;
        };
        d.scroll_active = [this](const std::string& acc, int mins, const app::LogFn& log,
                                 const app::StopFn&) {
            {
                std::lock_guard lock(mu);
                calls.emplace_back(acc, mins);
            }
            peak = std::max(peak.load(), ++running);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (body) body(acc, log);
            --running;
        };
        return d;
    }
};

}  // namespace

TEST(ActiveMode, TwoBrowsersAtOnceAndTheMinutesOfTheHost) {
    struct Case {
        int host_minutes, expected;
    };
    for (auto c : {Case{0, 10}, Case{25, 25}}) {
        FakeHost host;
        host.set_config({{"pages", app::Json::array()}});
        host.concurrency_ = 2;
        host.active_minutes_ = c.host_minutes;
        app::FakeClock clock;
        Scroller s;
        engine::Engine eng(host, s.deps(clock));
        eng.run_active(THREE);
        EXPECT_EQ(s.calls.size(), 3u);
        for (const auto& call : s.calls) EXPECT_EQ(call.second, c.expected);
        EXPECT_EQ(s.peak.load(), 2);
        auto lines = host.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "▶ Active mode — 3 account(s), " + std::to_string(c.expected) +
                                     " min each (NO posting) [2 browser(s) at a time].");
        EXPECT_EQ(lines.back(), "■ Active done.");
        for (const auto& [id, name] : THREE)
            EXPECT_TRUE(host.logged("=== Active: " + name + " ==="));
    }
}

TEST(ActiveMode, IpRotationTakesOneAccountAtATimeEachAfterItsNewAddress) {
    FakeHost host;
    host.set_config({{"pages", app::Json::array()}, {"rotate_ip", true}});
    host.concurrency_ = 4;
    app::FakeClock clock;
    Scroller s;
    std::vector<std::string> rotations;
    engine::Engine eng(host, s.deps(clock, &rotations));
    s.body = [&](const std::string&, const app::LogFn& log) { log("  scrolled"); };
    eng.run_active(THREE);
    EXPECT_EQ(s.peak.load(), 1);
    EXPECT_EQ(rotations.size(), 3u);
    std::vector<std::string> expected = {
        "  (IP rotation ON → 1 browser at a time)",
        "▶ Active mode — 3 account(s), 10 min each (NO posting) [1 browser(s) at a time].",
        "=== Active: Ayesha ===",
        "  changing IP before Ayesha...",
        "  scrolled",
        "=== Active: Bilal ===",
        "  changing IP before Bilal...",
        "  scrolled",
        "=== Active: Sana ===",
        "  changing IP before Sana...",
        "  scrolled",
        "■ Active done."};
    EXPECT_EQ(host.lines(), expected);
}

TEST(ActiveMode, StopEndsTheRunAndAFailingScrollerDoesNotEndIt) {
    FakeHost host;
    host.set_config({{"pages", app::Json::array()}});
    host.concurrency_ = 1;
    app::FakeClock clock;
    Scroller s;
    engine::Engine eng(host, s.deps(clock));
    s.body = [&](const std::string& acc, const app::LogFn&) {
        if (acc == "a1") throw std::runtime_error("window closed");
        host.stop_flag().set();
    };
    eng.run_active(THREE);
    EXPECT_TRUE(host.logged("  active error: window closed"));
    EXPECT_TRUE(host.logged("=== Active: Bilal ==="));
    EXPECT_FALSE(host.logged("=== Active: Sana ==="));
    EXPECT_EQ(host.lines().back(), "■ Active done.");
    EXPECT_EQ(s.calls.size(), 2u);
}
