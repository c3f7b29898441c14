// The update commands: the "Check updates" task on the posting slot, the state the window
// shows of it, and the silent check at start-up.
#pragma once

#include <mutex>

#include "app/json.hpp"
#include "bridge/api_context.hpp"

namespace bridge {

class UpdateCommands {
  public:
    explicit UpdateCommands(ApiContext& ctx) : ctx_(ctx) {}

    Json check_updates(const Json& silent);
    // The latest update check or install as the window shows it: `state` ("idle",
    // "checking", "up_to_date", "available", "downloading", "failed", "restarting"), the
    // running `current` version, and when known the manifest's `version` and `notes`, and
    // a `message` (why it failed).
    Json update_status();
    void update_status_set(Json status);
    // Closes the window and ends the process with status 0, leaving every other thread.
    void _close_for_update();
    // Starts the silent start-up update check on a background thread of its own that does
    // not keep the program alive; returns at once. A newer version is announced in the log.
    void startup_update_check();
    const ApiContext& context() const { return ctx_; }

  private:
    ApiContext& ctx_;
    std::mutex update_mu_;  // guards update_status_
    Json update_status_ = Json{{"state", "idle"}};
};

}  // namespace bridge
