#include <windows.h>
#include <bcrypt.h>

#include "platform/error.hpp"
#include "platform/sha256.hpp"

namespace platform {

namespace {

BCRYPT_HASH_HANDLE hash_of(void* state) {
    return static_cast<BCRYPT_HASH_HANDLE>(state);
}

// One provider for the life of the process: opening it is the costly part.
BCRYPT_ALG_HANDLE sha256_provider() {
    // Initialized once, even with several threads. A failed opening is remembered as null, so each
    // later constructor throws.
    static BCRYPT_ALG_HANDLE alg = [] {
        BCRYPT_ALG_HANDLE h = nullptr;
        if (BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) h = nullptr;
        return h;
    }();
    return alg;
}

}  // namespace

Sha256::Sha256() {
    BCRYPT_HASH_HANDLE h = nullptr;
    BCRYPT_ALG_HANDLE alg = sha256_provider();
    if (!alg || BCryptCreateHash(alg, &h, nullptr, 0, nullptr, 0, 0) != 0)
        throw PlatformError("SHA-256 is not available");
    state_ = h;
}

Sha256::~Sha256() {
    if (state_) BCryptDestroyHash(hash_of(state_));
}

void Sha256::update(std::string_view bytes) {
    // BCryptHashData takes at most 4 GiB - 1 at a time.
    while (!bytes.empty()) {
        // Pieces of at most 1 GiB: 2.5 GiB takes three calls.
        const ULONG n = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (BCryptHashData(hash_of(state_),
                           reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), n, 0) != 0)
            throw PlatformError("SHA-256 failed");
        bytes.remove_prefix(n);
    }
}

std::string Sha256::hex_digest() {
    unsigned char digest[32];
    if (BCryptFinishHash(hash_of(state_), digest, sizeof digest, 0) != 0)
        throw PlatformError("SHA-256 failed");
    static constexpr char hex_digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        out += hex_digits[b >> 4];
        out += hex_digits[b & 15];
    }
    return out;
}

}  // namespace platform
