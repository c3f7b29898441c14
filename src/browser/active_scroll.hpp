// Active mode's activity scroller: an account's hidden browser reads the news feed and
// then the reels viewer for a while, with irregular wheel steps, pauses and an occasional
// scroll back up. Nothing is clicked, liked or posted.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/json.hpp"
#include "browser/cdp/tab.hpp"

namespace browser {

// The segments, always both, in this order: (name as logged, address).
struct ScrollSegment {
    std::string name;
    std::string url;
};
std::vector<ScrollSegment> ACTIVE_SEGMENTS();

struct ActiveScrollOptions {
    // Seed of the call's one random source; a fresh one from the system when absent.
    std::optional<std::uint64_t> seed;
    // Multiplies the time budget and every pause of the rhythm (1 in use; tests shorten it).
    double pace = 1.0;
};

// Scrolls one account for `minutes` in all (at least 1), half on the feed and half on the
// reels. The outcome is told through the log; a launch error reaches the caller.
void scroll_active(const std::string& profile_name, int minutes, const app::LogFn& log,
                   const app::StopFn& should_stop, const ActiveScrollOptions& opts = {});

// Scrolls the open page for `seconds`, reading `should_stop` between steps only.
void _human_scroll(cdp::Tab& page, double seconds, const app::StopFn& should_stop,
                   std::mt19937_64& rng, double pace = 1.0);

}  // namespace browser
