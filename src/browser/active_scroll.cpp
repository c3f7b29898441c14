#include "browser/active_scroll.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "browser/launch.hpp"
#include "browser/origins.hpp"
#include "browser/timing.hpp"

namespace browser {

namespace {

using Steady = std::chrono::steady_clock;

int uniform(std::mt19937_64& rng, int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

void pause_ms(int ms, double pace) {
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms * pace));
}

}  // namespace

std::vector<ScrollSegment> ACTIVE_SEGMENTS() {
    return {{"feed", WWW_ORIGIN() + "/"}, {"reels", WWW_ORIGIN() + "/reel/"}};
}

void _human_scroll(cdp::Tab& page, double seconds, const app::StopFn& should_stop,
                   std::mt19937_64& rng, double pace) {
    auto deadline = Steady::now() + std::chrono::duration_cast<Steady::duration>(
                                        std::chrono::duration<double>(seconds * pace));
    // A step that has begun is always finished; Stop is read between steps.
    while (Steady::now() < deadline && !(should_stop && should_stop())) {
        page.wheel(0, uniform(rng, 600, 1500));
        pause_ms(uniform(rng, 1800, 5000), pace);
        if (std::uniform_real_distribution<double>(0.0, 1.0)(rng) < 0.15) {
            page.wheel(0, -uniform(rng, 200, 600));
            pause_ms(uniform(rng, 1000, 2500), pace);
        }
    }
}

void scroll_active(const std::string& profile_name, int minutes, const app::LogFn& log,
                   const app::StopFn& should_stop, const ActiveScrollOptions& opts) {
    auto say = [&](const std::string& line) {
        if (log) log(line);
    };
    std::mt19937_64 rng(opts.seed ? *opts.seed : std::random_device{}());
    double share = std::max(1, minutes) * 60.0 / 2.0;
    auto browser = _launch(profile_name, OFFSCREEN());
    try {
        auto tab = browser->first_tab();
        if (!_logged_in(*browser)) {
            say("  not logged in — skipping active session.");
            browser->close();
            return;
        }
        // The wheel turns where the mouse is: over the middle of the page, as a reader's.
        tab->mouse_move(VP.width / 2.0, VP.height / 2.0);
        for (const auto& seg : ACTIVE_SEGMENTS()) {
            if (should_stop && should_stop()) break;
            say("  scrolling " + seg.name + "...");
            try {
                tab->navigate(seg.url);
                std::this_thread::sleep_for(std::chrono::milliseconds(_w(4000)));
            } catch (const std::exception& e) {
                say("  open " + seg.name + ": " + e.what());
                continue;
            }
            _human_scroll(*tab, share, should_stop, rng, opts.pace);
        }
        say("  active session done.");
    } catch (const std::exception& e) {
        say(std::string("  active error: ") + e.what());
    }
    browser->close();
}

}  // namespace browser
