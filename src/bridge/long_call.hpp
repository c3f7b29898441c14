// Memory after a long bridge call: the calendar or the preview of every page builds and
// frees tens of MiB, which the allocator would keep, and the idle window with them.
#pragma once

#include <chrono>

#include "app/json_alloc.hpp"
#include "media/preflight.hpp"
#include "platform/system.hpp"

namespace bridge {

// Lives as long as the handling of one call (put it before the call's result, so that it
// ends after the result is gone): when the call took at least LONG, the memory it freed is
// given back to the system as it ends (the JSON strings' free slabs first), and the media
// probe's libraries are let go of. Short calls (the window's polls) cost nothing.
class LongCallRelease {
  public:
    static constexpr std::chrono::milliseconds LONG{50};
    LongCallRelease() = default;
    LongCallRelease(const LongCallRelease&) = delete;
    LongCallRelease& operator=(const LongCallRelease&) = delete;
    ~LongCallRelease() {
        if (std::chrono::steady_clock::now() - started_ >= LONG) {
            app::json_cells::release_free_slabs();
            media::release_probe_libraries();
            platform::release_free_memory();
        }
    }

  private:
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace bridge
