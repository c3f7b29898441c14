// A throw-away release key for the update tests: the tests trust its public half instead of
// the built-in one and sign their builds' statements with it, as scripts/sign-release does.
#pragma once

#ifdef _WIN32
#include "unit/net/release_key_windows.hpp"
#else

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace net_test {

class ReleaseKey {
  public:
    ReleaseKey() : key_(EVP_EC_gen("P-256"), EVP_PKEY_free) {
        if (!key_) throw std::runtime_error("no P-256 key");
    }
    // The 65-byte uncompressed point, as the updater takes it.
    std::string public_point() const {
        unsigned char buf[65];
        std::size_t n = 0;
        if (EVP_PKEY_get_octet_string_param(key_.get(), OSSL_PKEY_PARAM_PUB_KEY, buf, sizeof buf,
                                            &n) != 1 ||
            n != 65)
            throw std::runtime_error("no public point");
        return std::string(reinterpret_cast<char*>(buf), n);
    }
    // A hexadecimal DER ECDSA-SHA256 signature of `message`.
    std::string sign_hex(std::string_view message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(),
                                                                   EVP_MD_CTX_free);
        std::size_t n = 0;
        if (!md || EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1 ||
            EVP_DigestSign(md.get(), nullptr, &n,
                           reinterpret_cast<const unsigned char*>(message.data()),
                           message.size()) != 1)
            throw std::runtime_error("cannot sign");
        std::string sig(n, '\0');
        if (EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(sig.data()), &n,
                           reinterpret_cast<const unsigned char*>(message.data()),
                           message.size()) != 1)
            throw std::runtime_error("cannot sign");
        sig.resize(n);
        static constexpr char HEX[] = "0123456789abcdef";
        std::string out;
        for (unsigned char c : sig) {
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
        return out;
    }

  private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

}  // namespace net_test

#endif  // _WIN32
