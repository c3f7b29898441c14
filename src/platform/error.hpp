// The error of an OS facility that the caller asked for explicitly.
#pragma once

#include <stdexcept>

namespace platform {

// A failure of an OS facility that the caller asked for explicitly (notification, opener).
class PlatformError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace platform
