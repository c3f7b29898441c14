// The visible browser operations of an account: the add-account flow (the user logs in by
// hand, then the same browser reads the account's pages) and a session for manual work.
// The program never types an account's credentials.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/json.hpp"
#include "browser/account/page_discovery.hpp"
#include "browser/cdp/browser.hpp"

namespace browser {

// How long the add-account flow waits for the user to press the finish button.
inline constexpr std::chrono::seconds LOGIN_WAIT{900};

// Opens the account's browser visibly for manual use; returns when the user closes the
// window, when `should_stop` turns true, or after `minutes` (at least 1). A launch error
// is thrown; every later error only ends the wait.
void open_session(const std::string& profile_name, const app::LogFn& log,
                  const app::StopFn& should_stop, int minutes);

// The add-account flow: a plain visible Chrome on the profile, a wait (polled once a
// second, at most LOGIN_WAIT) until `proceed` or `should_stop` holds, then the account's
// pages. Gives the discovered page list, empty when no page was read. A launch error, and
// a cookie read that fails because the user closed the window, are thrown.
std::vector<DiscoveredPage> login_and_fetch(const std::string& profile_name, const app::LogFn& log,
                                            const app::StopFn& should_stop,
                                            const app::StopFn& proceed);

// Called on the flow's thread once the login window shows the main site, before the wait
// (the browser tests sign in through it the way a user would). None by default.
using LoginWindowWatcher = std::function<void(cdp::Browser&, cdp::Tab&)>;
void set_login_window_watcher(LoginWindowWatcher watcher);

}  // namespace browser
