// SHA-256 digests by the system's own code (sha256_posix.cpp, sha256_windows.cpp).
#pragma once

#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform {

// A SHA-256 digest fed piece by piece (the OS's own: BCrypt on Windows, libcrypto
// elsewhere). Throws PlatformError when the system offers no SHA-256.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // The digest of everything fed so far as 64 lower-case hex digits; ends the hash.
    std::string hex_digest();

  private:
    void* state_ = nullptr;
};

// The SHA-256 of `bytes` as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace platform
