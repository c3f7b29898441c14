// The silent update check at start-up.
#pragma once

namespace bridge {

// Starts the silent start-up update check on a background thread of its own; returns at
// once. Nothing to check yet in this build.
void startup_update_check();

}  // namespace bridge
