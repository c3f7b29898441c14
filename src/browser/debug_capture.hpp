// Page captures in the data folder's "debug" for later tuning of selectors and text
// markers: `_dbg` only when QUINT_DEBUG is "1", `_mon_capture` always.
#pragma once

#include <filesystem>
#include <string>

#include "browser/cdp/tab.hpp"

namespace browser {

// The data folder's "debug" (created by the first capture).
std::filesystem::path DEBUG_DIR();

// Writes "native_{tag}.png" (the viewport) and "native_{tag}.html" when DEBUG_CAPTURE is
// on; a failing screenshot skips the HTML too. Never fails.
void _dbg(cdp::Tab& tab, const std::string& tag);
// Writes "mon_{tag}.html". Never fails.
void _mon_capture(cdp::Tab& tab, const std::string& tag);

}  // namespace browser
