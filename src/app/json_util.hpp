// Lenient readers for values of the configuration: absent keys take defaults, text
// holding a number reads as that number.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/json.hpp"

namespace app {

// Deepest nesting of arrays and objects taken from outside the program. Copying, printing
// and comparing a JSON value recurse once per level, so deeper text would overflow the stack.
inline constexpr std::size_t MAX_JSON_DEPTH = 300;

// JSON text from outside (command-line arguments, bridge messages, files, answers of web
// services): the value, or a discarded value and a one-line reason ("is not valid JSON
// (...)", "is nested deeper than 300 levels"). Never throws.
struct OutsideJson {
    Json value;
    std::string error;  // empty when the text parsed
};
OutsideJson parse_outside_json(std::string_view text, std::size_t max_depth = MAX_JSON_DEPTH);

// A number cut toward zero (7.9 -> 7), or text holding an integer (blanks around it
// allowed); absent for anything else.
std::optional<long long> whole_number(const Json& v);

// Truth value in the usual scripting sense: null, false, 0, "", [] and {} are false.
bool truthy(const Json& v);

// obj[key] when obj is an object holding key and the value is not null; else nullptr.
const Json* field(const Json& obj, std::string_view key);

// obj[key] as text; `def` when absent or not text.
std::string get_str(const Json& obj, std::string_view key, std::string_view def = "");
// obj[key] as a whole number; `def` when absent or not a number.
long long get_int(const Json& obj, std::string_view key, long long def);
// obj[key] as a truth value; `def` when absent or null.
bool get_bool(const Json& obj, std::string_view key, bool def);

// The first n characters (code points) of UTF-8 text.
std::string utf8_prefix(std::string_view s, std::size_t n);
// Number of characters (code points) of UTF-8 text.
std::size_t utf8_length(std::string_view s);
// The first n characters followed by `ellipsis` when the text is longer than n.
std::string shorten(std::string_view s, std::size_t n, std::string_view ellipsis = "...");

// The length of the well-formed UTF-8 sequence of two to four bytes that starts at s[i]
// (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF, nothing cut off),
// or 0 when none starts there (an ASCII byte among them).
std::size_t utf8_sequence(std::string_view s, std::size_t i);

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, char32_t cp);

// Percent-encodes UTF-8 text byte by byte, leaving ASCII letters, digits and the
// characters of `keep` as they are (a blank becomes %20).
std::string percent_encode(std::string_view s, std::string_view keep = "-._~");

// Text with white space removed at both ends.
std::string trim(std::string_view s);

}  // namespace app
