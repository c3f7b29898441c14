// The throw-away release key of the update tests on Windows, where OpenSSL is not built:
// the same interface through BCrypt (ECDSA P-256, signatures DER-encoded as OpenSSL gives
// them and as the updater reads them).
#pragma once

#include <windows.h>
#include <bcrypt.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace net_test {

class ReleaseKey {
  public:
    ReleaseKey() {
        if (BCryptOpenAlgorithmProvider(&ecdsa_, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0) != 0 ||
            BCryptOpenAlgorithmProvider(&sha_, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0 ||
            BCryptGenerateKeyPair(ecdsa_, &key_, 256, 0) != 0 ||
            BCryptFinalizeKeyPair(key_, 0) != 0)
            throw std::runtime_error("no P-256 key");
    }
    ~ReleaseKey() {
        if (key_) BCryptDestroyKey(key_);
        if (sha_) BCryptCloseAlgorithmProvider(sha_, 0);
        if (ecdsa_) BCryptCloseAlgorithmProvider(ecdsa_, 0);
    }
    ReleaseKey(const ReleaseKey&) = delete;
    ReleaseKey& operator=(const ReleaseKey&) = delete;

    // The 65-byte uncompressed point, as the updater takes it.
    std::string public_point() const {
        unsigned char blob[sizeof(BCRYPT_ECCKEY_BLOB) + 64];
        ULONG n = 0;
        if (BCryptExportKey(key_, nullptr, BCRYPT_ECCPUBLIC_BLOB, blob, sizeof blob, &n, 0) != 0 ||
            n != sizeof blob)
            throw std::runtime_error("no public point");
        return "\x04" + std::string(reinterpret_cast<char*>(blob) + sizeof(BCRYPT_ECCKEY_BLOB), 64);
    }

    // A hexadecimal DER ECDSA-SHA256 signature of `message`.
    std::string sign_hex(std::string_view message) const {
        unsigned char digest[32];
        if (BCryptHash(sha_, nullptr, 0,
                       reinterpret_cast<PUCHAR>(const_cast<char*>(message.data())),
                       static_cast<ULONG>(message.size()), digest, sizeof digest) != 0)
            throw std::runtime_error("cannot hash");
        unsigned char raw[64];
        ULONG n = 0;
        if (BCryptSignHash(key_, nullptr, digest, sizeof digest, raw, sizeof raw, &n, 0) != 0 ||
            n != sizeof raw)
            throw std::runtime_error("cannot sign");
        // SEQUENCE { INTEGER r, INTEGER s }, each without leading zeros and with one zero
        // byte in front when its top bit is set.
        auto integer = [](const unsigned char* v) {
            std::size_t i = 0;
            while (i < 31 && v[i] == 0) ++i;
            std::vector<unsigned char> out{0x02, 0};
            if (v[i] & 0x80) out.push_back(0);
            out.insert(out.end(), v + i, v + 32);
            out[1] = static_cast<unsigned char>(out.size() - 2);
            return out;
        };
        auto r = integer(raw), s = integer(raw + 32);
        std::vector<unsigned char> der{0x30, static_cast<unsigned char>(r.size() + s.size())};
        der.insert(der.end(), r.begin(), r.end());
        der.insert(der.end(), s.begin(), s.end());
        static constexpr char HEX[] = "0123456789abcdef";
        std::string out;
        for (unsigned char c : der) {
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
        return out;
    }

  private:
    BCRYPT_ALG_HANDLE ecdsa_ = nullptr;
    BCRYPT_ALG_HANDLE sha_ = nullptr;
    BCRYPT_KEY_HANDLE key_ = nullptr;
};

}  // namespace net_test
