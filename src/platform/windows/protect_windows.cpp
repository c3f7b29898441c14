// Token protection on Windows: DPAPI for the current user (CryptProtectData), so only this
// Windows account on this computer can recover a token; the result is kept as base64.
#include <windows.h>
// after windows.h
#include <dpapi.h>
#include <wincrypt.h>

#include "platform/error.hpp"
#include "platform/protect.hpp"

namespace platform {

namespace {

// Asks for the size first. That count includes the closing null, while the second call sets n to
// the length without it: 3 bytes give 5, then 4. An empty result means failure.
std::string b64encode(const BYTE* data, DWORD size) {
    DWORD n = 0;
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    if (!CryptBinaryToStringA(data, size, flags, nullptr, &n)) return "";
    std::string out(n, '\0');
    if (!CryptBinaryToStringA(data, size, flags, out.data(), &n)) return "";
    out.resize(n);
    return out;
}

std::optional<std::string> b64decode(std::string_view text) {
    DWORD n = 0;
    // Stricter than the Windows call, which tolerates line breaks. Empty text must stop here too:
    // a length of 0 would tell CryptStringToBinaryA to look for a closing null, which a
    // string_view need not have.
    if (text.empty() || text.size() % 4 != 0 ||
        text.find_first_not_of(
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") !=
            std::string_view::npos)
        return std::nullopt;
    if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                              nullptr, &n, nullptr, nullptr))
        return std::nullopt;
    std::string out(n, '\0');
    if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                              reinterpret_cast<BYTE*>(out.data()), &n, nullptr, nullptr))
        return std::nullopt;
    // Padding shortens the result: "QUI=" decodes to the 2 bytes "AB".
    out.resize(n);
    return out;
}

}  // namespace

// DPAPI holds the key itself: nothing to read ahead.
TokenKey::TokenKey() = default;
TokenKey::~TokenKey() = default;

std::string protect(std::string_view plain) {
    return TokenKey().protect(plain);
}

std::optional<std::string> unprotect(std::string_view protected_text) {
    return TokenKey().unprotect(protected_text);
}

std::string TokenKey::protect(std::string_view plain) const {
    // DATA_BLOB has no const form, hence the const_cast; the input is only read.
    DATA_BLOB in{static_cast<DWORD>(plain.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
    DATA_BLOB out{};
    // With UI forbidden the call fails instead of showing a prompt.
    if (!CryptProtectData(&in, L"Quintvale token", nullptr, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw PlatformError("token protection failed (DPAPI)");
    std::string text = b64encode(out.pbData, out.cbData);
    // Windows allocated the blob, so LocalFree has to release it. This comes before the check
    // below, so the throw does not leak it.
    LocalFree(out.pbData);
    if (text.empty()) throw PlatformError("token protection failed (base64)");
    return std::string(PROTECTED_PREFIX) + text;
}

// Undoes protect(): checks and strips the prefix, decodes, then decrypts. Each failure gives
// nullopt, which callers must tell apart from an empty token.
std::optional<std::string> TokenKey::unprotect(std::string_view protected_text) const {
    if (!is_protected(protected_text)) return std::nullopt;
    auto raw = b64decode(protected_text.substr(PROTECTED_PREFIX.size()));
    if (!raw) return std::nullopt;
    DATA_BLOB in{static_cast<DWORD>(raw->size()), reinterpret_cast<BYTE*>(raw->data())};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out))
        return std::nullopt;
    std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
    // Wipes the clear text before the block returns to the heap; SecureZeroMemory is not optimized
    // away as a plain memset could be.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return plain;
}

}  // namespace platform
