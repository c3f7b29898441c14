// Opening the window on one of its views from outside it. A click on a desktop notice
// starts `quintvale --view history`: that brings the open window forward and switches it
// to History (a call forwarded to the process that owns the data folder), or, when no
// window is open, opens one on History.
#pragma once

#include <string>

#include "bridge/api_options.hpp"
#include "platform/platform.hpp"

namespace bridge {

// True for the name of one of the window's views (web/app.js).
bool is_view_name(const std::string& view);

// What a click on a run's desktop notice starts: this program opening History, or the
// command the options name.
platform::NotifyClick history_click(const ApiOptions& opts);

// `quintvale --view NAME`. The window of the data folder's owner is brought forward on the
// view (exit status 0); while the owner is a window-less run, it is waited for. With no
// owner at all, gives -1: this process opens the window itself, on start_view().
int show_view_cli(const std::string& view);

// The view the window opens on; "" for its first.
std::string start_view();

}  // namespace bridge
