// Opening the window on one of its views from outside it. A click on a desktop notice
// starts `quintvale --view history`: that brings the open window forward and switches it
// to History (a call forwarded to the process that owns the data folder), or, when no
// window is open, opens one on History.
#pragma once

#include <string>

namespace shell {

// `quintvale --view NAME`. The window of the data folder's owner is brought forward on the
// view (exit status 0); while the owner is a window-less run, it is waited for. With no
// owner at all, gives -1: this process opens the window itself, on start_view().
int show_view_cli(const std::string& view);

// The view the window opens on; "" for its first.
std::string start_view();

}  // namespace shell
