// Token protection on Linux: AES-256-GCM with a random key of this user, kept in a 0600
// file under the user's configuration folder (never inside the data folder, so a copied
// data folder does not carry the key along with the tokens).
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <mutex>

#include "platform/error.hpp"
#include "platform/path_text.hpp"
#include "platform/protect.hpp"
#include "platform/system.hpp"

namespace platform {

namespace {

constexpr size_t KEY_LEN = 32, NONCE_LEN = 12, TAG_LEN = 16;
using Key = std::array<unsigned char, KEY_LEN>;

// An empty variable counts as unset: XDG_CONFIG_HOME wins, then .config under HOME, and with
// neither there is no place for a key, so it throws.
std::filesystem::path key_file() {
    std::filesystem::path base;
    if (auto v = env("XDG_CONFIG_HOME"); v && !v->empty())
        base = u8path(*v);
    else if (auto h = env("HOME"); h && !h->empty())
        base = u8path(*h) / ".config";
    else
        throw PlatformError("no configuration folder for the token key (HOME unset)");
    return base / "quintvale" / "token.key";
}

// Fewer than 32 bytes count as no key. load_key does not overwrite such a file: its exclusive
// create fails, the second read fails too, and it throws rather than put a new key where tokens
// may depend on the old one.
bool read_key(const std::filesystem::path& file, Key& key) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t n = ::read(fd, key.data(), key.size());
    ::close(fd);
    return n == static_cast<ssize_t>(key.size());
}

// Loads the key, creating it on first use. O_EXCL makes two processes agree on one key.
Key load_key() {
    // Keeps threads of this process from creating the key at the same time; O_EXCL below does the
    // same between processes.
    static std::mutex mu;
    std::lock_guard lock(mu);
    auto file = key_file();
    Key key{};
    if (read_key(file, key)) return key;
    // The error code is not looked at, because a folder that could not be made shows up as a
    // failed open below.
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    ::chmod(file.parent_path().c_str(), 0700);
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (read_key(file, key)) return key;
        throw PlatformError("cannot create the token key file " + file.string());
    }
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
        ::close(fd);
        ::unlink(file.c_str());
        throw PlatformError("no random source for the token key");
    }
    bool ok = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
    // fsync stands first so that it runs even after a short write. The key must reach the disk
    // before a token depends on it, and on failure the file is removed so that the next call can
    // start afresh.
    ok = (::fsync(fd) == 0) && ok;
    ::close(fd);
    if (!ok) {
        ::unlink(file.c_str());
        throw PlatformError("cannot write the token key file " + file.string());
    }
    return key;
}

std::string b64encode(const std::string& raw) {
    // Each started group of 3 bytes becomes 4 characters, plus one byte for the zero that
    // EVP_EncodeBlock appends: 28 bytes need 4 * 10 + 1 = 41, and the resize then leaves 40.
    std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(raw.data()),
                            static_cast<int>(raw.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::optional<std::string> b64decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    // The reverse of b64encode: 40 characters ending in two '=' decode to 30 bytes, and the two
    // padding checks below cut that to the original 28.
    std::string out(text.size() / 4 * 3 + 1, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    size_t len = static_cast<size_t>(n);
    // EVP_DecodeBlock counts the padding as zero bytes.
    if (!text.empty() && text.back() == '=') --len;
    if (text.size() > 1 && text[text.size() - 2] == '=') --len;
    out.resize(len);
    return out;
}

// AES-256-GCM, fetched from OpenSSL's provider once: looking it up again for every token
// costs more than the encryption itself.
const EVP_CIPHER* aes_gcm() {
    // The static is set up once even when threads race for it, and the cipher is kept until the
    // program ends. If the fetch fails, the built-in cipher object is used instead.
    static const EVP_CIPHER* cipher = [] {
        const EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
        return c ? c : EVP_aes_256_gcm();
    }();
    return cipher;
}

// One cipher context per thread, reset for each token.
struct CipherCtx {
    EVP_CIPHER_CTX* ctx;
    CipherCtx() {
        // Objects on the same thread share this context, and making a second one resets the first,
        // so only one may be in use at a time per thread. ctx is null if the allocation failed,
        // which callers must check.
        thread_local std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> mine(
            EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
        ctx = mine.get();
        if (ctx) EVP_CIPHER_CTX_reset(ctx);
    }
};

}  // namespace

TokenKey::TokenKey() {
    Key key = load_key();
    key_.assign(reinterpret_cast<const char*>(key.data()), key.size());
    // key_ now holds its own copy, so this one is wiped before its stack memory is reused.
    OPENSSL_cleanse(key.data(), key.size());
}

TokenKey::~TokenKey() {
    OPENSSL_cleanse(key_.data(), key_.size());
}

// Loads the key anew for this one call. Holding a TokenKey spares the file read when there are
// many tokens.
std::string protect(std::string_view plain) {
    return TokenKey().protect(plain);
}

std::optional<std::string> unprotect(std::string_view protected_text) {
    // Checked before the key is loaded, so text without the prefix neither reads nor creates the
    // key file.
    if (!is_protected(protected_text)) return std::nullopt;
    try {
        return TokenKey().unprotect(protected_text);
    } catch (const PlatformError&) {
        return std::nullopt;
    }
}

// The result is the prefix followed by the base64 of nonce, ciphertext and tag. GCM keeps the
// length of the text, so a 20-byte token gives 12 + 20 + 16 = 48 bytes, or 64 characters. The
// nonce is drawn afresh for each call because GCM loses its protection when one repeats under the
// same key.
std::string TokenKey::protect(std::string_view plain) const {
    const auto* key = reinterpret_cast<const unsigned char*>(key_.data());
    std::array<unsigned char, NONCE_LEN> nonce{};
    if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1)
        throw PlatformError("no random source for token protection");
    CipherCtx c;
    std::string cipher(plain.size() + TAG_LEN, '\0');
    int len = 0, fin = 0;
    auto* out = reinterpret_cast<unsigned char*>(cipher.data());
    // The order matters: the tag exists only after the final step, and it goes right behind the
    // ciphertext, in the last 16 bytes reserved above.
    if (!c.ctx || EVP_EncryptInit_ex(c.ctx, aes_gcm(), nullptr, key, nonce.data()) != 1 ||
        EVP_EncryptUpdate(c.ctx, out, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(c.ctx, out + len, &fin) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, TAG_LEN, out + len + fin) != 1)
        throw PlatformError("token protection failed");
    std::string raw(reinterpret_cast<const char*>(nonce.data()), nonce.size());
    raw += cipher;
    return std::string(PROTECTED_PREFIX) + b64encode(raw);
}

std::optional<std::string> TokenKey::unprotect(std::string_view protected_text) const {
    if (!is_protected(protected_text)) return std::nullopt;
    auto raw = b64decode(protected_text.substr(PROTECTED_PREFIX.size()));
    if (!raw || raw->size() < NONCE_LEN + TAG_LEN) return std::nullopt;
    const auto* key = reinterpret_cast<const unsigned char*>(key_.data());
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw->data());
    // The size check above keeps this from wrapping below zero. 48 raw bytes leave a body of 20,
    // and exactly 28 stand for an empty token.
    size_t body = raw->size() - NONCE_LEN - TAG_LEN;
    std::string plain(body, '\0');
    CipherCtx c;
    int len = 0, fin = 0;
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    std::array<unsigned char, TAG_LEN> tag{};
    std::copy(bytes + NONCE_LEN + body, bytes + raw->size(), tag.begin());
    // The first 12 bytes of raw serve as the nonce. The tag must be set before the final step,
    // which compares it; until that succeeds the decrypted bytes are unverified, so a wrong key or
    // altered text returns nothing.
    if (!c.ctx || EVP_DecryptInit_ex(c.ctx, aes_gcm(), nullptr, key, bytes) != 1 ||
        EVP_DecryptUpdate(c.ctx, out, &len, bytes + NONCE_LEN, static_cast<int>(body)) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, TAG_LEN, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(c.ctx, out + len, &fin) != 1)
        return std::nullopt;
    return plain;
}

}  // namespace platform
