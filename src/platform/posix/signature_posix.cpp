// ECDSA P-256 signature checks with OpenSSL.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <memory>

#include "platform/signature.hpp"

namespace platform {

// Rejects badly shaped input first, then builds an OpenSSL key from the raw point, then checks the
// message against it. A failure at any step gives false, so a caller cannot tell a malformed key
// from a wrong signature.
bool verify_p256_signature(std::string_view public_key, std::string_view message,
                           std::string_view signature) {
    // 65 bytes are the 0x04 marker plus 32 each for X and Y. The size test comes first, so an
    // empty key is never indexed.
    if (public_key.size() != 65 || public_key[0] != '\x04' || signature.empty()) return false;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> kctx(
        EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr), EVP_PKEY_CTX_free);
    if (!kctx || EVP_PKEY_fromdata_init(kctx.get()) != 1) return false;
    // The parameter list only points at `group` and `point`, so both must outlive
    // EVP_PKEY_fromdata(). They are local copies because the constructors take non-const pointers.
    char group[] = "prime256v1";
    std::string point(public_key);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
        OSSL_PARAM_construct_end()};
    EVP_PKEY* raw_key = nullptr;
    // A point that is not on the curve is refused here.
    if (EVP_PKEY_fromdata(kctx.get(), &raw_key, EVP_PKEY_PUBLIC_KEY, params) != 1) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(raw_key, EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!md || EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return false;
    // Compared with 1 because OpenSSL can also return a negative value for an error, which would
    // convert to true.
    return EVP_DigestVerify(
               md.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
               reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace platform
