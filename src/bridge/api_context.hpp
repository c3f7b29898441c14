// What every command group reaches of the things they share: the options, the
// configuration, the log stream, the two worker slots and a few shared flags. The Api owns
// them; each group holds only its own state besides this context.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "app/clock.hpp"
#include "app/config_store.hpp"
#include "app/json.hpp"
#include "bridge/api_options.hpp"
#include "bridge/log_stream.hpp"
#include "bridge/window_control.hpp"
#include "bridge/worker_slot.hpp"

namespace bridge {

// Flags that one group sets and the window's poll (or another group) reads.
struct SharedFlags {
    // The account tree should be drawn again.
    std::atomic<bool> tree_dirty{false};
    // The dashboard's figures changed.
    std::atomic<bool> analytics_dirty{false};
    // A copy of the `active_minutes` setting for Active mode.
    std::atomic<int> active_minutes{10};
    // The window the program shows, when it shows one.
    WindowControl* window = nullptr;
};

struct ApiContext {
    const ApiOptions& opts;
    app::ConfigStore& cfg;
    LogStream& log;
    WorkerSlot& posting;
    WorkerSlot& aux;
    // Makes "check busy, then spawn" one step for the commands of both slots.
    std::mutex& slot_mu;
    SharedFlags& shared;

    // The engine's clock (a test's fake one when given).
    app::Clock& clock() const;
    // Browsers at once: the `concurrency` setting, 1 to 6.
    int concurrency() const;
    // Opens a folder or address outside the window (the test opener when one is set).
    void open_outside(const std::string& target) const;
    // open_outside for a folder, as a command result: `ok` and `path`, or the error as
    // `reason`.
    app::Json open_folder_outside(const std::string& dir) const;
};

}  // namespace bridge
