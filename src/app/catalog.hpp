// The languages of the program's own texts. The code writes its log lines, status texts
// and refusals in Roman Urdu or English, as they are; the catalog gives each Roman Urdu
// line, keyed by the line itself, its English wording, and the bridge puts every text
// through it on the way to the user.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/json.hpp"

namespace app {

enum class Language { en, ur };

// "en" or "ur".
std::string_view language_code(Language lang);
// The language of a code "en" or "ur"; absent for anything else.
std::optional<Language> parse_language(std::string_view code);
// Roman Urdu when a locale name ("ur_PK.UTF-8", "ur-PK", "ur") names Urdu, else English.
Language language_for_locale(std::string_view locale);
// The configuration's `language` when it is a valid code, else the one of the locale.
Language configured_language(const Json& cfg, std::string_view locale);

// One text in both languages. `ur` is the text as the program writes it; a variable part
// is a {name} placeholder, and `en` holds the same placeholders, in any order. Leading
// blanks do not take part in the match: a line keeps its own indentation.
struct CatalogEntry {
    std::string_view ur;
    std::string_view en;
};
std::span<const CatalogEntry> catalog();

// The line in a language. Roman Urdu and lines without an entry come back unchanged; a
// line that matches an entry comes back in the entry's English, each placeholder filled
// with the text that stood in its place (itself translated when it is a whole entry).
std::string translate(std::string_view line, Language lang);

}  // namespace app
