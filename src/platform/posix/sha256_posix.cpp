/*
 * Computes a SHA-256 digest piece by piece through an OpenSSL context that the object owns from
 * constructor to destructor, with any number of updates followed by one hex_digest.
 */
#include <openssl/evp.h>

#include "platform/error.hpp"
#include "platform/sha256.hpp"

namespace platform {

namespace {

EVP_MD_CTX* ctx_of(void* state) {
    return static_cast<EVP_MD_CTX*>(state);
}

}  // namespace

Sha256::Sha256() : state_(EVP_MD_CTX_new()) {
    // The context is freed by hand because the destructor does not run when a constructor throws;
    // freeing null does nothing.
    if (!state_ || EVP_DigestInit_ex(ctx_of(state_), EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(ctx_of(state_));
        throw PlatformError("SHA-256 is not available");
    }
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(ctx_of(state_));
}

void Sha256::update(std::string_view bytes) {
    if (EVP_DigestUpdate(ctx_of(state_), bytes.data(), bytes.size()) != 1)
        throw PlatformError("SHA-256 failed");
}

// Finalizing ends the computation and nothing here restarts it, so the object serves for one
// digest.
std::string Sha256::hex_digest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx_of(state_), digest, &len) != 1)
        throw PlatformError("SHA-256 failed");
    static constexpr char hex_digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        // High half first: byte 0xaf gives 'a' then 'f', so 32 bytes become 64 characters.
        out += hex_digits[digest[i] >> 4];
        out += hex_digits[digest[i] & 15];
    }
    return out;
}

}  // namespace platform
