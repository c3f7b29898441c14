// Checking the release signature of an update (signature_posix.cpp, signature_windows.cpp).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// True when `signature` is an ECDSA signature of `message` (hashed with SHA-256) by the
// P-256 key `public_key`. The key is the 65-byte uncompressed point (0x04, X, Y); the
// signature is in the DER form that OpenSSL writes (`openssl dgst -sha256 -sign`). False
// for a wrong signature and for any key or signature that is not well formed. Linux:
// OpenSSL; Windows: BCrypt.
bool verify_p256_signature(std::string_view public_key, std::string_view message,
                           std::string_view signature);

}  // namespace platform
