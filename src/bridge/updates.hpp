// The update commands: the silent start-up check and the "Check updates" task.
#pragma once

namespace bridge {

class Api;

// Starts the silent start-up update check on a background thread of its own that does not
// keep the program alive; returns at once. A newer version is announced in the log.
void startup_update_check(Api& api);

}  // namespace bridge
