// ECDSA P-256 signature checks with BCrypt. BCrypt takes the signature as r and s of 32
// bytes each, so the DER form is unpacked first.
#include <windows.h>
// after windows.h
#include <bcrypt.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/sha256.hpp"
#include "platform/signature.hpp"

namespace platform {

namespace {

constexpr std::size_t COORD = 32;

// One DER INTEGER at `at` that is a positive number below 2^256, written in its shortest
// form, as 32 big-endian bytes; `at` moves past it.
std::optional<std::array<unsigned char, COORD>> der_integer(std::string_view der, std::size_t& at) {
    if (at + 2 > der.size() || der[at] != 0x02) return std::nullopt;
    std::size_t len = static_cast<unsigned char>(der[at + 1]);
    at += 2;
    if (len == 0 || len > COORD + 1 || at + len > der.size()) return std::nullopt;
    std::string_view v = der.substr(at, len);
    at += len;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(v[i]); };
    if (byte(0) & 0x80) return std::nullopt;  // negative
    if (byte(0) == 0) {
        // A leading zero only where the next byte's high bit would read as a sign.
        if (len == 1 || !(byte(1) & 0x80)) return std::nullopt;
        v.remove_prefix(1);
    }
    if (v.size() > COORD) return std::nullopt;
    std::array<unsigned char, COORD> out{};
    for (std::size_t i = 0; i < v.size(); ++i)
        out[COORD - v.size() + i] = static_cast<unsigned char>(v[i]);
    return out;
}

// SEQUENCE { INTEGER r, INTEGER s } as r then s, or absent when it is not exactly that.
std::optional<std::vector<unsigned char>> raw_signature(std::string_view der) {
    if (der.size() < 2 || der[0] != 0x30) return std::nullopt;
    const std::size_t len = static_cast<unsigned char>(der[1]);
    // At most 2 * (2 + 33) bytes: always the short length form.
    if (len >= 0x80 || len + 2 != der.size()) return std::nullopt;
    std::size_t at = 2;
    auto r = der_integer(der, at);
    auto s = r ? der_integer(der, at) : std::nullopt;
    if (!s || at != der.size()) return std::nullopt;
    std::vector<unsigned char> out(r->begin(), r->end());
    out.insert(out.end(), s->begin(), s->end());
    return out;
}

class Algorithm {
  public:
    explicit Algorithm(LPCWSTR id) {
        if (BCryptOpenAlgorithmProvider(&h_, id, nullptr, 0) != 0) h_ = nullptr;
    }
    ~Algorithm() {
        if (h_) BCryptCloseAlgorithmProvider(h_, 0);
    }
    Algorithm(const Algorithm&) = delete;
    Algorithm& operator=(const Algorithm&) = delete;
    BCRYPT_ALG_HANDLE get() const { return h_; }

  private:
    BCRYPT_ALG_HANDLE h_ = nullptr;
};

}  // namespace

bool verify_p256_signature(std::string_view public_key, std::string_view message,
                           std::string_view signature) {
    if (public_key.size() != 1 + 2 * COORD || public_key[0] != '\x04') return false;
    auto raw = raw_signature(signature);
    if (!raw) return false;
    // BCrypt verifies a digest, not the message: SHA-256 it first.
    std::array<unsigned char, COORD> digest{};
    try {
        const std::string hex = sha256_hex(message);
        for (std::size_t i = 0; i < digest.size(); ++i)
            digest[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    } catch (const std::exception&) {
        return false;
    }
    Algorithm ecdsa(BCRYPT_ECDSA_P256_ALGORITHM);
    if (!ecdsa.get()) return false;
    std::vector<unsigned char> blob(sizeof(BCRYPT_ECCKEY_BLOB));
    BCRYPT_ECCKEY_BLOB head{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, static_cast<ULONG>(COORD)};
    std::memcpy(blob.data(), &head, sizeof head);
    blob.insert(blob.end(), public_key.begin() + 1, public_key.end());
    BCRYPT_KEY_HANDLE key = nullptr;
    if (BCryptImportKeyPair(ecdsa.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, &key, blob.data(),
                            static_cast<ULONG>(blob.size()), 0) != 0)
        return false;
    const NTSTATUS status =
        BCryptVerifySignature(key, nullptr, digest.data(), static_cast<ULONG>(digest.size()),
                              raw->data(), static_cast<ULONG>(raw->size()), 0);
    BCryptDestroyKey(key);
    return status == 0;
}

}  // namespace platform
