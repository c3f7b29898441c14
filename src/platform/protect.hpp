// Per-user protection of the secrets kept in the configuration (protect_posix.cpp,
// protect_windows.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform {

// Per-user protection of secrets kept in the configuration (page access tokens).
// protect() gives text starting with PROTECTED_PREFIX; unprotect() gives the plain value,
// or absent when the value cannot be recovered (other user, lost key, damaged text).
inline constexpr std::string_view PROTECTED_PREFIX = "qvprot1:";
std::string protect(std::string_view plain);
std::optional<std::string> unprotect(std::string_view protected_text);
bool is_protected(std::string_view value);

// The same protection for many values with one read of this user's key: one per load or
// save of the configuration, where protect() and unprotect() read it once per value.
class TokenKey {
  public:
    // Reads the key, creating it on first use; throws PlatformError when it cannot.
    TokenKey();
    ~TokenKey();
    TokenKey(const TokenKey&) = delete;
    TokenKey& operator=(const TokenKey&) = delete;

    std::string protect(std::string_view plain) const;
    std::optional<std::string> unprotect(std::string_view protected_text) const;

  private:
    std::string key_;  // the key's bytes where the platform keeps one
};

}  // namespace platform
