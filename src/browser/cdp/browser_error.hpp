// The one exception type of the browser layer: Chrome could not start, a command failed
// or timed out, the connection closed, a lookup found nothing in time.
#pragma once

#include <stdexcept>
#include <string>

namespace cdp {

class BrowserError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace cdp
