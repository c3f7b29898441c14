// The error the media sources raise when a folder exists but cannot be read.
#pragma once

#include <stdexcept>

namespace media {

class MediaError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace media
