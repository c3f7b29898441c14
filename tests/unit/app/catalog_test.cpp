/*
 * Checks how the program's Roman Urdu lines become English and how the language is chosen at
 * start. The helpers at the top cut texts apart: some work on catalog entries and their
 * {placeholders}, one pulls string literals out of C++ source. The tests then go from fixed sample
 * lines, to each catalog entry matched against itself, to the program's sources, whose Roman Urdu
 * literals must be found in the catalog keys. The last test needs no catalog and covers locale
 * names and the stored choice.
 */
#include "app/catalog.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

using app::Language;
using app::translate;

namespace {

// Gives the names between braces in order of appearance and keeps repeats, so "{n} of {n}" yields
// n twice. Callers rely on the repeats to compare how often a name is used.
std::vector<std::string> placeholders(std::string_view text) {
    std::vector<std::string> out;
    static const std::regex re(R"(\{([^{}]*)\})");
    // The iterator and its matches point into this string, so it has to be a named copy that
    // outlives the loop.
    const std::string s(text);
    for (std::sregex_iterator it(s.begin(), s.end(), re), end; it != end; ++it)
        out.push_back((*it)[1]);
    return out;
}

// Gives npos for a text that is empty or all blanks.
std::size_t indent_of(std::string_view s) {
    return s.find_first_not_of(' ');
}

// The text with each placeholder replaced by a sample value named after it.
std::string filled(std::string_view text) {
    static const std::regex re(R"(\{([^{}]*)\})");
    // "{n} files" becomes "<n> files". The sample value carries the placeholder's name, so a value
    // put in the wrong place changes the result.
    return std::regex_replace(std::string(text), re, "<$1>");
}

// The program's string literals in one source file, escapes decoded.
std::vector<std::string> literals(const std::filesystem::path& file) {
    // One pass with `i` as the cursor. Comments and character literals are stepped over before a
    // double quote is looked at, because a quote inside either would otherwise open a string and
    // shift everything after it.
    std::ifstream in(file);
    std::stringstream buf;
    buf << in.rdbuf();
    const std::string src = buf.str();
    std::vector<std::string> out;
    for (std::size_t i = 0; i < src.size(); ++i) {
        if (src.compare(i, 2, "//") == 0) {
            // Stops on the line end, and the loop's own step moves on to the next line. A comment
            // on a last line without a line end finishes the scan.
            i = src.find('\n', i);
            if (i == std::string::npos) break;
            continue;
        }
        if (src[i] == '\'') {  // a character literal such as '"'
            // The search starts behind the character itself: at i + 2 for '"', at i + 3 for '\''
            // so that the escaped quote is not taken for the closing one.
            auto end = src.find('\'', i + 1 + (src[i + 1] == '\\' ? 2 : 1));
            // A quote with no partner within four characters, such as the digit separator in
            // 1'000, is passed over alone.
            if (end != std::string::npos && end - i <= 4) i = end;
            continue;
        }
        if (src[i] != '"') continue;
        // Raw strings are skipped whole and add nothing to the result.
        if (i > 0 && src[i - 1] == 'R') {  // R"delim( ... )delim"
            auto open = src.find('(', i);
            // For R"re(ab)re" the delimiter is `re`, so the text to look for is `)re"`. Quotes and
            // lone parentheses inside the body therefore do not end it.
            const std::string close = ")" + src.substr(i + 1, open - i - 1) + "\"";
            i = src.find(close, open);
            if (i == std::string::npos) break;
            i += close.size() - 1;
            continue;
        }
        std::string lit;
        // Ends on the closing quote, which the outer loop's step then passes.
        for (++i; i < src.size() && src[i] != '"'; ++i) {
            if (src[i] != '\\') {
                lit += src[i];
                continue;
            }
            char e = src[++i];
            if (e == 'u') {
                unsigned cp = static_cast<unsigned>(std::stoul(src.substr(i + 1, 4), nullptr, 16));
                // Leaves `i` on the last digit, as the inner loop adds one more.
                i += 4;
                if (cp < 0x800) {
                    lit += static_cast<char>(0xC0 | (cp >> 6));
                } else {
                    lit += static_cast<char>(0xE0 | (cp >> 12));
                    lit += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                }
                lit += static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                // An escaped quote or backslash stands for itself, and being consumed here the
                // quote cannot end the literal.
                lit += e == 'n' ? '\n' : e;
            }
        }
        // Adjacent literals that the compiler would join are stored as separate pieces.
        out.push_back(lit);
    }
    return out;
}

}  // namespace

// A key has to fit the line to its end: without the closing "dobara…" the retry line comes back
// unchanged. Values such as "1/2" and "20s" are carried over into the English.
TEST(Catalog, RomanUrduLinesWithTheirVariablePartsComeOutInEnglish) {
    struct Case {
        const char* line;
        const char* english;
    };
    const Case cases[] = {
        // A reason may hold the separator that follows it.
        {"  retry 1/2 — upload stuck — page slow — 20s ruk kar dobara…",
         "  retry 1/2 — upload stuck — page slow — waiting 20s, then trying again…"},
        // A reason that is itself one of the texts is translated too.
        {"    ⏳ a (1).mp4: abhi nahi mili (Google ne file ki jagah warning page bheja (limit)). "
         "40s ruk kar dobara koshish (2/3)…",
         "    ⏳ a (1).mp4: not received yet (Google sent a warning page instead of the file "
         "(limit)). Waiting 40s, then trying again (2/3)…"},
        {"      • Cooking / b.mp4  [file]  Google ne file ki jagah warning page bheja (limit)",
         "      • Cooking / b.mp4  [file]  Google sent a warning page instead of the file (limit)"},
        // Placeholders in another order, names with blanks, and the line's own indentation.
        {"    Schedule 4 click ke baad bhi confirm nahi (FB reject kar raha — schedule time thoda "
         "aage rakho). Chhod kar aage.",
         "    Schedule: no confirmation after 4 clicks (Facebook is refusing it — set the schedule "
         "time a little later). Leaving it and going on."},
        {"[Ayesha Khan] login done. Pages fetch ho rahe hain...",
         "[Ayesha Khan] login done. Fetching the pages..."},
        {"↻ 3 aaj ki failed file(s) wapas daal diye — ab Play ya Run once karein, dobara try "
         "hongi.",
         "↻ 3 of today's failed file(s) put back — press Play or Run once and they are tried "
         "again."},
        // Lines without an entry, and near misses, stay as they are.
        {"■ Done.  Summary: 3 posted, 0 failed.", "■ Done.  Summary: 3 posted, 0 failed."},
        {"  retry 1/2 — slow — 20s ruk kar", "  retry 1/2 — slow — 20s ruk kar"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(translate(c.line, Language::en), c.english) << c.line;
        EXPECT_EQ(translate(c.line, Language::ur), c.line) << "Roman Urdu is the text as written";
    }
}

TEST(Catalog, EveryEntryHasBothLanguagesWithTheSamePlaceholdersAndMatchesItself) {
    std::set<std::string_view> keys;
    for (const auto& e : app::catalog()) {
        SCOPED_TRACE(std::string(e.ur));
        EXPECT_TRUE(keys.insert(e.ur).second) << "a key comes once";
        // Stops the test here, since the comparisons below mean nothing without an English text.
        ASSERT_FALSE(e.en.empty());
        auto ur = placeholders(e.ur), en = placeholders(e.en);
        // Compared as multisets: English may put the placeholders in another order but must use
        // each as often as the key does.
        EXPECT_EQ(std::multiset(ur.begin(), ur.end()), std::multiset(en.begin(), en.end()));
        // With two placeholders side by side nothing in a line would tell where the first value
        // ends.
        EXPECT_EQ(std::string(e.ur).find("}{"), std::string::npos)
            << "placeholders need a separator";
        EXPECT_EQ(indent_of(e.ur), indent_of(e.en));
        // The key, filled with samples, serves as a program line. If another key took that line
        // first and gave different English, this would fail.
        EXPECT_EQ(translate(filled(e.ur), Language::en), filled(e.en));
        if (e.ur != e.en) {
            EXPECT_NE(translate(filled(e.ur), Language::en), filled(e.ur));
        }
    }
}

// A new Roman Urdu line in the code needs its English: every string literal of the program
// that holds a typical Roman Urdu word must be a piece of a catalog key.
TEST(Catalog, EveryRomanUrduLiteralOfTheProgramIsInTheCatalog) {
    // The pieces are joined into one pattern, so each but the last must end in "|"; without it
    // "diya" and "liye" would become one word. The \b at both ends keeps "ka" from matching inside
    // a longer word.
    static const std::regex urdu(
        R"(\b(hai|hain|nahi|ruk|ruka|dobara|chhod|chhoda|chhodi|karo|kar|raha|rahe|rahi|diya|)"
        R"(liye|abhi|mili|koi|gayin|hongi|hogi|hoga|wapas|karein|jayein|agli|agle|baaki|baqi|)"
        R"(khud|dabao|hua|hui|karlo|kardo|gaye|gaya|kareeb|khaali|mein|ka|ki|ke|se|ko|ne|jab|)"
        R"(phir|bhi|aur|ya|wala|wali|koshish|jagah)\b)");
    const auto root = std::filesystem::path(QUINT_SOURCE_DIR) / "src";
    int checked = 0;
    for (const auto& f : std::filesystem::recursive_directory_iterator(root)) {
        const auto ext = f.path().extension();
        if (ext != ".cpp" && ext != ".hpp") continue;
        for (const auto& lit : literals(f.path())) {
            if (!std::regex_search(lit, urdu)) continue;
            ++checked;
            // Being part of a key is enough, because a long text split over several source lines
            // arrives here in pieces.
            bool found = false;
            for (const auto& e : app::catalog())
                found = found || e.ur.find(lit) != std::string_view::npos;
            EXPECT_TRUE(found) << f.path().filename() << ": \"" << lit << "\" has no catalog entry";
        }
    }
    // Without this count a scan that found no literals would pass.
    EXPECT_GT(checked, 30) << "the scan reads the program's sources";
}

// The part before "_", "-", "." or "@" decides, in either case of letters. "uri" shows that merely
// starting with "ur" does not count.
TEST(Catalog, TheFirstStartFollowsTheSystemLocaleAndAChoiceWins) {
    struct Case {
        const char* locale;
        Language lang;
    };
    const Case cases[] = {
        {"ur_PK.UTF-8", Language::ur}, {"ur", Language::ur},       {"ur-PK", Language::ur},
        {"UR_in", Language::ur},       {"ur@latin", Language::ur}, {"en_US.UTF-8", Language::en},
        {"C.UTF-8", Language::en},     {"", Language::en},         {"uri", Language::en},
        {"pt_BR", Language::en},
    };
    for (const auto& c : cases) EXPECT_EQ(app::language_for_locale(c.locale), c.lang) << c.locale;
    // An empty document holds no choice, so the locale decides; a stored "en" or "ur" overrides
    // it.
    EXPECT_EQ(app::configured_language(app::Json::object(), "ur_PK"), Language::ur);
    EXPECT_EQ(app::configured_language(app::Json{{"language", "en"}}, "ur_PK"), Language::en);
    EXPECT_EQ(app::configured_language(app::Json{{"language", "ur"}}, "de_DE"), Language::ur);
    EXPECT_EQ(app::configured_language(app::Json{{"language", "fr"}}, "ur_PK"), Language::ur)
        << "an unknown code counts as no choice";
}
