#include "media/natural_order.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "app/json_util.hpp"

namespace media {

namespace {

// One decoded character: its code point and how many bytes it took. Invalid UTF-8 gives
// the single byte with `valid` false, so callers can copy it unchanged.
struct Decoded {
    char32_t cp;
    std::size_t len;
    bool valid;
};

Decoded decode(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t len = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        return {b0, 1, false};
    }
    if (i + len > s.size()) return {b0, 1, false};
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {b0, 1, false};
        cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr char32_t min_for_len[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return {b0, 1, false};
    return {cp, len, true};
}

bool even(char32_t cp) {
    return cp % 2 == 0;
}

// Lower-case form of one letter of the scripts that file names mostly use.
char32_t lower_cp(char32_t cp) {
    if (cp >= U'A' && cp <= U'Z') return cp + 32;
    if (cp < 0xC0) return cp;
    if (cp <= 0xDE) return cp == 0xD7 ? cp : cp + 32;  // Latin-1, without the sign ×
    if (cp >= 0x100 && cp <= 0x137) return even(cp) ? cp + 1 : cp;
    if (cp >= 0x139 && cp <= 0x148) return even(cp) ? cp : cp + 1;
    if (cp >= 0x14A && cp <= 0x177) return even(cp) ? cp + 1 : cp;
    if (cp == 0x178) return 0xFF;
    if (cp >= 0x179 && cp <= 0x17E) return even(cp) ? cp : cp + 1;
    if (cp == 0x386) return 0x3AC;
    if (cp >= 0x388 && cp <= 0x38A) return cp + 37;
    if (cp == 0x38C) return 0x3CC;
    if (cp == 0x38E || cp == 0x38F) return cp + 63;
    if (cp >= 0x391 && cp <= 0x3A9) return cp == 0x3A2 ? cp : cp + 32;
    if (cp >= 0x400 && cp <= 0x40F) return cp + 80;
    if (cp >= 0x410 && cp <= 0x42F) return cp + 32;
    if (cp >= 0x460 && cp <= 0x481) return even(cp) ? cp + 1 : cp;
    if (cp >= 0x48A && cp <= 0x4BF) return even(cp) ? cp + 1 : cp;
    if (cp == 0x4C0) return 0x4CF;
    if (cp >= 0x4C1 && cp <= 0x4CE) return even(cp) ? cp : cp + 1;
    if (cp >= 0x4D0 && cp <= 0x52F) return even(cp) ? cp + 1 : cp;
    return cp;
}

// Value of a decimal digit (ASCII, Arabic-Indic, Extended Arabic-Indic as used for Urdu,
// Devanagari, Bengali, full-width), or -1.
int digit_value(char32_t cp) {
    static constexpr char32_t zeros[] = {U'0', 0x660, 0x6F0, 0x966, 0x9E6, 0xFF10};
    for (char32_t z : zeros)
        if (cp >= z && cp <= z + 9) return static_cast<int>(cp - z);
    return -1;
}

void append_lower(std::string& out, std::string_view s, std::size_t i, const Decoded& d) {
    if (!d.valid) {
        out += s[i];
    } else if (d.cp == 0x130) {
        out += "i\xCC\x87";  // İ lower-cases to i with a combining dot above
    } else {
        app::append_utf8(out, lower_cp(d.cp));
    }
}

// A digit run: its value's digits without leading zeros, after a four-byte big-endian
// length, so that a longer number (a larger value) compares greater.
void append_number(std::string& key, const std::string& digits) {
    std::size_t first = digits.find_first_not_of('0');
    std::string_view value =
        first == std::string::npos ? std::string_view{} : std::string_view(digits).substr(first);
    const auto n = static_cast<std::uint32_t>(value.size());
    for (int shift = 24; shift >= 0; shift -= 8) key += static_cast<char>((n >> shift) & 0xFF);
    key += value;
}

}  // namespace

std::string lower_text(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        Decoded d = decode(s, i);
        append_lower(out, s, i, d);
        i += d.len;
    }
    return out;
}

std::string _natkey(std::string_view name) {
    // Layout: text NUL (number text NUL)*. A text piece ends with NUL, which sorts below
    // every byte a file name can hold, so of two pieces where one is a prefix of the other
    // the shorter sorts first; numbers have a fixed-width length in front, so the pieces
    // of two keys always line up and compare like with like.
    std::string key;
    key.reserve(name.size() + 8);
    std::string digits;
    bool in_number = false;
    for (std::size_t i = 0; i < name.size();) {
        const Decoded d = decode(name, i);
        const int dv = d.valid ? digit_value(d.cp) : -1;
        if (dv >= 0) {
            if (!in_number) key += '\0';
            in_number = true;
            digits += static_cast<char>('0' + dv);
        } else {
            if (in_number) append_number(key, digits);
            in_number = false;
            digits.clear();
            append_lower(key, name, i, d);
        }
        i += d.len;
    }
    if (in_number) append_number(key, digits);
    key += '\0';
    return key;
}

void natural_sort(std::vector<std::string>& names) {
    std::vector<std::pair<std::string, std::size_t>> keyed;
    keyed.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) keyed.emplace_back(_natkey(names[i]), i);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> sorted;
    sorted.reserve(names.size());
    for (auto& [key, index] : keyed) sorted.push_back(std::move(names[index]));
    names = std::move(sorted);
}

}  // namespace media
