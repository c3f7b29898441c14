// The window's views, and what a click on a desktop notice starts: `quintvale --view
// history` (shell/view_cli.hpp), which brings the open window forward on History.
#pragma once

#include <string>

#include "bridge/api_options.hpp"
#include "platform/desktop.hpp"

namespace bridge {

// True for the name of one of the window's views (web/app.js).
bool is_view_name(const std::string& view);

// What a click on a run's desktop notice starts: this program opening History, or the
// command the options name.
platform::NotifyClick history_click(const ApiOptions& opts);

}  // namespace bridge
