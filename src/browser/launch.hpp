// Starting Chrome on an account's profile: the flag sets of a hidden (off-screen), a
// visible and a bare window, the page viewport, `_launch` with its recovery from a
// profile that a leftover Chrome still holds, and the login test `_logged_in`.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "browser/cdp/browser.hpp"

namespace browser {

// The installed Chrome is started (found as cdp::find_chrome() does), never a bundled one.
inline constexpr const char* CHANNEL = "chrome";
// The page viewport of every launch, in CSS pixels.
inline constexpr cdp::Viewport VP{1280, 900};

// Keep a hidden or covered window rendering and its timers at full speed.
const std::vector<std::string>& NOTHROTTLE();
// The hidden window: placed far off the screen.
const std::vector<std::string>& OFFSCREEN();
// The visible window.
const std::vector<std::string>& VISIBLE();
// The bare set: Chrome opens at its own position and size.
const std::vector<std::string>& BARE();

// What a window nobody sees can do without, added to a launch whose window is placed off
// the screen: Google sync, the spare renderer that Chrome keeps started for the next new
// site, the omnibox popup drawn as a web page of its own (a renderer per browser), and
// Translate's language detection of every page. None of them changes what a site sees.
const std::vector<std::string>& UNSEEN();

// True inside a Remote Desktop session (always false off Windows).
bool _is_rdp();

// The flag list `_launch` starts Chrome with: a copy of `args` plus "--mute-audio", in a
// Remote Desktop session the software-rendering flags, and for an off-screen window the
// UNSEEN flags, each only once.
std::vector<std::string> launch_flags(const std::vector<std::string>& args, bool rdp);

// Starts Chrome on the profile `profile_name` with the flags. When the profile is held by
// another Chrome, ends it and tries again (up to 3 times, 3 s apart). Throws
// cdp::BrowserError when Chrome cannot be started.
std::unique_ptr<cdp::Browser> _launch(const std::string& profile_name,
                                      const std::vector<std::string>& args);

// True when the browser's cookies hold a "c_user" cookie with a non-empty value. Errors of
// reading the cookies reach the caller.
bool _logged_in(cdp::Browser& browser);

}  // namespace browser
