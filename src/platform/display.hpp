// The display the browsers show their windows on. In a desktop session that is the
// session's own; on a machine without one (a server, a scheduled task, a remote shell) the
// program starts a private virtual display (Xvfb) for as long as a browser needs it.
// Browsers are never run headless.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/system.hpp"

namespace platform {

// A claim on a display, held by each running browser. The environment entries
// ("NAME=value") start a program on that display; empty when the session's own display is
// used. The last claim on a virtual display stops it.
class DisplayClaim {
  public:
    virtual ~DisplayClaim() = default;
    virtual const std::vector<std::string>& env() const = 0;
};

// The session's display when DISPLAY or WAYLAND_DISPLAY is set (or on Windows), else a
// share of the private virtual display, started on the first claim. It accepts only
// clients that hold its key (an X authority file readable by this user alone). Throws
// PlatformError, with one line saying what to install, when Xvfb is missing or does not
// start.
std::shared_ptr<DisplayClaim> claim_display();

}  // namespace platform
