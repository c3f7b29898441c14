/*
 * Turns loosely typed JSON members into plain values, and holds the UTF-8 and text helpers, some
 * of which the JSON text reader and writer also call. get_str(), get_int() and get_bool() look a
 * member up through field() and give the caller's default when it has no usable value.
 * parse_outside_json() tries the fast reader first and falls back to a depth check and then
 * Json::parse, so error text comes from the fallback alone. Nothing here keeps state between
 * calls.
 */
#include "app/json_util.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "app/json_text.hpp"

namespace app {

std::optional<long long> whole_number(const Json& v) {
    if (v.is_number_integer()) return v.get<long long>();
    if (v.is_number_unsigned()) {
        auto u = v.get<unsigned long long>();
        if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
            return std::numeric_limits<long long>::max();
        return static_cast<long long>(u);
    }
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (!std::isfinite(d)) return std::nullopt;
        // The limit sits a little under 2^63 (about 9.223e18), because casting a double outside
        // the range of long long is undefined. Doubles from 9.2e18 up therefore all give the
        // maximum.
        if (d >= 9.2e18) return std::numeric_limits<long long>::max();
        if (d <= -9.2e18) return std::numeric_limits<long long>::min();
        // The fraction is dropped toward zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<long long>(std::trunc(d));
    }
    if (v.is_string()) {
        std::string t = trim(v.get_ref<const std::string&>());
        // from_chars takes a minus sign but no plus, so " +12 " is trimmed and stripped to "12"
        // first.
        if (!t.empty() && t[0] == '+') t.erase(0, 1);
        if (t.empty()) return std::nullopt;
        long long out = 0;
        auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
        // The whole text has to be used up, so "12px" and "1.5" give nothing. Digits beyond long
        // long also give nothing, whereas a large double is clamped.
        if (ec != std::errc() || ptr != t.data() + t.size()) return std::nullopt;
        return out;
    }
    return std::nullopt;
}

// Strings count by length, not meaning: "false" and "0" are both true, and only "" is false.
bool truthy(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return false;
        case Json::value_t::boolean:
            return v.get<bool>();
        case Json::value_t::number_integer:
            return v.get<long long>() != 0;
        case Json::value_t::number_unsigned:
            return v.get<unsigned long long>() != 0;
        case Json::value_t::number_float:
            return v.get<double>() != 0.0;
        case Json::value_t::string:
            return !v.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object:
        case Json::value_t::binary:
            return !v.empty();
        default:
            return false;
    }
}

// Absent, null and "not an object" all give nullptr. The pointer leads into obj itself, whose
// members sit in a vector, so adding or erasing members can leave it dangling.
const Json* field(const Json& obj, std::string_view key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}

// No conversion is made: a member holding the number 5 gives def, while an empty string is
// returned as it is.
std::string get_str(const Json& obj, std::string_view key, std::string_view def) {
    const Json* v = field(obj, key);
    if (!v || !v->is_string()) return std::string(def);
    return v->get<std::string>();
}

long long get_int(const Json& obj, std::string_view key, long long def) {
    const Json* v = field(obj, key);
    if (!v) return def;
    return whole_number(*v).value_or(def);
}

bool get_bool(const Json& obj, std::string_view key, bool def) {
    const Json* v = field(obj, key);
    if (!v) return def;
    return truthy(*v);
}

namespace {
bool continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
}  // namespace

// n counts code points, not bytes: each step takes one byte and the continuation bytes after it,
// so the cut never splits a character. For "aéb" and n = 2 it stops at byte 3, after the two bytes
// of "é".
std::string utf8_prefix(std::string_view s, std::size_t n) {
    std::size_t i = 0, chars = 0;
    while (i < s.size() && chars < n) {
        ++i;
        while (i < s.size() && continuation(s[i])) ++i;
        ++chars;
    }
    return std::string(s.substr(0, i));
}

std::size_t utf8_length(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += !continuation(c);
    return n;
}

// The ellipsis comes on top of n: five characters cut to 3 with "..." give six.
std::string shorten(std::string_view s, std::size_t n, std::string_view ellipsis) {
    if (utf8_length(s) <= n) return std::string(s);
    return utf8_prefix(s, n) + std::string(ellipsis);
}

// Gives the length, 2 to 4, of the well-formed multibyte sequence at i, or 0 if it is malformed or
// cut short. ASCII gives 0 too, so callers handle bytes below 0x80 first.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
    auto cont = [&](std::size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        if (i + k >= s.size()) return false;
        const auto b = static_cast<unsigned char>(s[i + k]);
        return b >= lo && b <= hi;
    };
    if (i >= s.size()) return 0;
    const auto c = static_cast<unsigned char>(s[i]);
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII. The
    // narrower second-byte ranges below bar other overlong forms (E0, F0), surrogates (ED) and
    // values above U+10FFFF (F4).
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
    if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string percent_encode(std::string_view s, std::string_view keep) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Unsigned bytes keep c >> 4 within 0 to 15 as an index into hex. Encoding goes byte by byte,
    // so "é" becomes %C3%A9; bytes from 0x80 up are encoded whatever keep holds.
    for (unsigned char c : s) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     (c < 0x80 && keep.find(static_cast<char>(c)) != std::string_view::npos);
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string trim(std::string_view s) {
    auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    size_t b = 0, e = s.size();
    while (b < e && is_space(s[b])) ++b;
    while (e > b && is_space(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

namespace {

// The deepest nesting of the text's arrays and objects, counted without parsing; stops
// counting once past `limit`.
std::size_t nesting_depth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0, deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and brackets inside strings stay uncounted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) return deepest;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The depth > 0 test keeps a stray closing bracket from wrapping the unsigned count.
            --depth;
        }
    }
    return deepest;
}

}  // namespace

OutsideJson parse_outside_json(std::string_view text, std::size_t max_depth) {
    OutsideJson out;
    // The fast reader takes almost every text; what it leaves (invalid text among it) goes
    // through Json::parse, which gives the value or the reason.
    if (auto fast = read_json_text(text, max_depth)) {
        out.value = std::move(*fast);
        return out;
    }
    // The fast reader gives no reason when it declines, so depth is measured here. It must come
    // before Json::parse, which has no such limit. With max_depth 2, "[[1]]" passes and "[[[1]]]"
    // is refused.
    if (nesting_depth(text, max_depth) > max_depth) {
        out.value = Json(Json::value_t::discarded);
        out.error = "is nested deeper than " + std::to_string(max_depth) + " levels";
        return out;
    }
    try {
        out.value = Json::parse(text);
    } catch (const Json::exception& e) {
        out.value = Json(Json::value_t::discarded);
        std::string what = e.what();
        // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
        if (auto close = what.find("] ");
            what.rfind("[json.exception", 0) == 0 && close != std::string::npos)
            what.erase(0, close + 2);
        out.error = "is not valid JSON (" + what + ")";
    }
    return out;
}

}  // namespace app
