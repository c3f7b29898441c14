// Signature cases that both halves of platform::verify_p256_signature must judge alike:
// signatures made once by `openssl dgst -sha256 -sign` with a throw-away P-256 key (its
// private half was discarded), then damaged copies of them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace p256_vectors {

inline std::string bytes(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

inline const std::string KEY = bytes(
    "041b5c69c05754afaedcb17d38e5c6565fcedb1958de659c3c5b0085c848c7e7ed65435a9694fdf747519a65"
    "88f095eea19bc2e045d05b1d69987717e1750ba8f4");

inline std::string message(int size) {
    return "Quintvale release\nversion 1.48\nsize " + std::to_string(size) +
           "\nsha256 00\nkind executable\n";
}

// r and s of 33 bytes each (a leading zero), and of 32 bytes each.
inline const std::string SIG_1 = bytes(
    "3046022100896b6950c75293f44789961bc101406f0b70341a37afe8beaef02b2f6ee3c0d7022100c0fba0fe"
    "8f8e30e680255dc6485ce85e96172af6ec5e74622a775b97c5986403");
inline const std::string SIG_4 = bytes(
    "304402200a33ff72b70b5b818251d17df97d85d67b7587e11239c28ab36978fbb8750a9b02201019f4b079f3"
    "75fd56ab1b5f5e068770e59d9090b781dc3f4b14a62a33a45575");

struct Case {
    const char* what;
    std::string key, message, signature;
    bool valid;
};

inline std::vector<Case> cases() {
    auto flipped = [](std::string s, std::size_t at) {
        s[at] = static_cast<char>(s[at] ^ 1);
        return s;
    };
    std::string negative_r = SIG_4;
    negative_r[4] = static_cast<char>(0x8a);  // r's high bit set without a leading zero
    std::string long_form = SIG_4;
    long_form.insert(1, 1, '\x81');  // the same length in the long form
    std::string compressed = KEY.substr(0, 33);
    compressed[0] = '\x02';
    std::string other_key = KEY;
    other_key[64] = static_cast<char>(other_key[64] ^ 1);  // a point off the curve
    return {
        {"signature with 33-byte r and s", KEY, message(1), SIG_1, true},
        {"signature with 32-byte r and s", KEY, message(4), SIG_4, true},
        {"signature of another text", KEY, message(2), SIG_1, false},
        {"a bit of r changed", KEY, message(1), flipped(SIG_1, 20), false},
        {"a bit of s changed", KEY, message(4), flipped(SIG_4, 60), false},
        {"a byte more", KEY, message(4), SIG_4 + '\0', false},
        {"a byte less", KEY, message(4), SIG_4.substr(0, SIG_4.size() - 1), false},
        {"negative r", KEY, message(4), negative_r, false},
        {"long length form", KEY, message(4), long_form, false},
        {"empty signature", KEY, message(4), "", false},
        {"the raw r and s without DER", KEY, message(4), SIG_4.substr(4, 32) + SIG_4.substr(38, 32),
         false},
        {"a key off the curve", other_key, message(4), SIG_4, false},
        {"a compressed key", compressed, message(4), SIG_4, false},
        {"no key", "", message(4), SIG_4, false},
    };
}

}  // namespace p256_vectors
