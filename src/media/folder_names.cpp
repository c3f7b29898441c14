/*
 * Turns a free-form page name into two texts: a loose key for comparing and a strict name for
 * creating a folder. Both walk the bytes with the same tests, but the key drops blanks where the
 * folder name keeps them as spaces. The tests must stay shared, or a folder made from a page name
 * could stop matching that page.
 */
#include "media/folder_names.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace media {

namespace {

bool unholdable(unsigned char c) {
    return c < 0x20 || c == 0x7f ||
           std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos;
}

bool ascii_blank(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The no-break space U+00A0 in UTF-8.
bool nbsp_at(std::string_view s, std::size_t i) {
    return i + 1 < s.size() && static_cast<unsigned char>(s[i]) == 0xC2 &&
           static_cast<unsigned char>(s[i + 1]) == 0xA0;
}

// "com1.old" and "con .txt" are caught through their bases "com1" and "con", while "com0" and
// "com10" pass.
bool reserved_device_name(std::string_view name) {
    // Windows reserves these with any extension: "con.txt" names the console as well.
    std::string base(name.substr(0, name.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (auto& c : base) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static constexpr std::array<std::string_view, 4> plain = {"con", "prn", "aux", "nul"};
    if (std::ranges::find(plain, base) != plain.end()) return true;
    return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) &&
           base[3] >= '1' && base[3] <= '9';
}

}  // namespace

// "A. ." becomes "a.." and then "a"; a name of nothing but blanks, dots and forbidden characters
// gives an empty key.
std::string folder_match_key(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        if (nbsp_at(name, i)) {
            ++i;
            continue;
        }
        if (ascii_blank(c) || unholdable(c)) continue;
        out.push_back(static_cast<char>(std::tolower(c)));
    }
    while (!out.empty() && out.back() == '.') out.pop_back();
    return out;
}

std::optional<std::string> safe_folder_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        if (nbsp_at(name, i)) {
            out.push_back(' ');
            ++i;
            continue;
        }
        // Blanks are tested first because tab to carriage return are also control characters,
        // which the next test would drop, joining two words into one.
        if (ascii_blank(c))
            out.push_back(' ');
        else if (!unholdable(c))
            out.push_back(static_cast<char>(c));
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
    out.erase(0, out.find_first_not_of(' ') == std::string::npos ? out.size()
                                                                 : out.find_first_not_of(' '));
    // Tested after the removals, since they can produce a device name: "C:ON" turns into "CON".
    if (out.empty() || reserved_device_name(out)) return std::nullopt;
    return out;
}

}  // namespace media
