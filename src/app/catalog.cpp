/*
 * Translates the program's Roman Urdu lines to English by matching each finished line against a
 * table of text pairs with named placeholders. On first use the table is cut into literal pieces
 * and placeholder names, and that form is kept. A line is compared with the Urdu patterns in table
 * order; the first match supplies the captured values, which are set into the English text.
 * Captured values may themselves be catalog texts and are translated one level deep. Lines that
 * match nothing come back unchanged. The language helpers choose between the two languages from
 * the configuration or the system locale.
 */
#include "app/catalog.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "app/json_util.hpp"

namespace app {

namespace {

// Every Roman Urdu text the program writes, as it writes it, with its English.
constexpr std::array ENTRIES = std::to_array<CatalogEntry>({
    // Adding an account and the manual browser session.
    {"[{profile}] browser khula hai — login karo, VPN/extra kaam karlo, phir app mein '✅ Fetch "
     "pages & finish' dabao.",
     "[{profile}] browser is open — log in, do any VPN or other setup there, then press '✅ Fetch "
     "pages & finish' in the app."},
    {"[{profile}] login detected ✓ — jab tayyar ho (VPN/extra ke baad) '✅ Fetch pages & finish' "
     "dabao.",
     "[{profile}] login detected ✓ — when you are ready (after any VPN or other setup), press '✅ "
     "Fetch pages & finish'."},
    {"[{profile}] cancelled — koi page fetch nahi hua.",
     "[{profile}] cancelled — no pages were fetched."},
    {"[{profile}] login done. Pages fetch ho rahe hain...",
     "[{profile}] login done. Fetching the pages..."},
    {"[{profile}] browser khula hai — manual kaam karlo. Band karne ke liye bas window close kardo "
     "(task khud ruk jayega) ya app me Stop dabao.",
     "[{profile}] browser is open — do your work there by hand. To finish, just close the window "
     "(the task stops by itself) or press Stop in the app."},

    // The posting run.
    {"⏸ Internet nahi mil raha — background me ruk gaye; wapas aate hi khud continue ho "
     "jayega…",
     "⏸ No internet — paused in the background; the run goes on by itself as soon as the "
     "connection is back…"},
    {"▶ Internet wapas aa gaya — continue.", "▶ Internet is back — going on."},
    {"  [{acc_name}] account {status} — SKIPPED (files safe, agli run par retry).",
     "  [{acc_name}] account {status} — SKIPPED (files safe, retried in the next run)."},
    {"  [{acc_name}] time cap reached — is account ko chhod kar aage badhe (baaki files agle run "
     "me).",
     "  [{acc_name}] time cap reached — left this account and went on (its other files go in the "
     "next run)."},
    {"  ↻ Retry cycle {no_progress}/{max_cycles} — jo files reh gayin unhe dobara try…",
     "  ↻ Retry cycle {no_progress}/{max_cycles} — trying the files that are left again…"},
    {"  {max_cycles} retry cycles complete — {left} file(s) reh gayin; kahin move nahi ki, AGLI "
     "RUN me khud retry hongi.",
     "  {max_cycles} retry cycles complete — {left} file(s) left; not moved anywhere, the NEXT RUN "
     "retries them by itself."},
    {"  retry {attempt}/{retry_max} — {why} — {wait}s ruk kar dobara…",
     "  retry {attempt}/{retry_max} — {why} — waiting {wait}s, then trying again…"},
    {"  ⏸ time-cap/Stop se ruka — file chhodi, agli run me retry.",
     "  ⏸ stopped by the time cap or Stop — file left in place, retried in the next run."},
    {"  ⛔ ACCOUNT LOGOUT ({reason}) — file KAHIN shift nahi ki; poora account chhoda. Login ke "
     "baad agli run me hoga.",
     "  ⛔ ACCOUNT LOGOUT ({reason}) — the file was NOT moved; the whole account is left out. "
     "After a new login the next run posts it."},
    {"  ⛔ PAGE unpublished/suspended ({reason}) — file chhodi; is page ko skip. Theek hote hi "
     "agli run me hoga.",
     "  ⛔ PAGE unpublished/suspended ({reason}) — file left in place; this page is skipped. Once "
     "the page is back, the next run posts it."},
    {"  ⚠ File issue ({reason}) — is file ko is run me chhoda (kahin move nahi ki), baaki files "
     "jari.",
     "  ⚠ File issue ({reason}) — this file is left out of this run (not moved anywhere); the "
     "other files go on."},
    {"  … is baar na hui ({reason}) — file chhodi, agle cycle me dobara try hogi (kahin move nahi "
     "ki).",
     "  … did not work this time ({reason}) — file left in place, tried again in the next cycle "
     "(not moved anywhere)."},
    {"  ⚠ UNCONFIRMED ({reason}) — Share dabaya par confirm nahi aaya; post ho chuki ho sakti hai, "
     "dobara nahi bhejenge. Queue/History mein \"It was posted\" ya \"Post again\" chunein.",
     "  ⚠ UNCONFIRMED ({reason}) — Share was pressed but no confirmation came; the post may be "
     "live, so it is not sent again. Choose \"It was posted\" or \"Post again\" in Queue/History."},
    {"  ✗ FAILED ({count}) — inn pages/files par fail hui (History mein bhi RED mein hain):",
     "  ✗ FAILED ({count}) — these pages/files failed (they are RED in History too):"},
    // An English line whose reason may be a Roman Urdu text of its own.
    {"      • {name}  [{scope}]  {reason}", "      • {name}  [{scope}]  {reason}"},

    // The Drive top-up.
    {"Google ne file ki jagah warning page bheja (limit)",
     "Google sent a warning page instead of the file (limit)"},
    {"  ⏸ Drive abhi limit laga raha hai — is folder ko chhod kar aage barh rahe hain (baqi "
     "files "
     "agle run me khud aa jayengi).",
     "  ⏸ Drive is limiting downloads right now — leaving this folder and going on (the other "
     "files come by themselves in the next run)."},
    {"  ✅ Drive: is folder ki SAARI {total} {kind} video(s) post ho chuki hain — ab is Drive "
     "folder me NAYI videos add karein (usi folder me daal do, app khud utha legi).",
     "  ✅ Drive: ALL {total} {kind} video(s) of this folder have been posted — now add NEW videos "
     "to this Drive folder (put them in the same folder; the app picks them up by itself)."},
    {"  Drive: is folder me koi {kind} file nahi mili.",
     "  Drive: no {kind} file found in this folder."},
    {"    ⏳ {name}: abhi nahi mili ({err}). {wait}s ruk kar dobara koshish ({next}/{attempts})…",
     "    ⏳ {name}: not received yet ({err}). Waiting {wait}s, then trying again "
     "({next}/{attempts})…"},
    {"    ⛔ {name}: {attempts} koshishon ke baad bhi nahi mili — agle run me khud dobara try "
     "hogi.",
     "    ⛔ {name}: not received after {attempts} attempts — the next run tries again by "
     "itself."},

    // The composers.
    {"  Planner/blank par land hua — Home se composer khol rahe hain…",
     "  Landed on the Planner or a blank page — opening the composer from Home…"},
    {"  'Next' disabled — video abhi process ho raha hai (wait)...",
     "  'Next' disabled — the video is still processing (waiting)..."},
    {"  video processing — button enable ka wait...",
     "  video processing — waiting for the button to be enabled..."},
    {"  ...video process ho raha hai (button matches={count})...",
     "  ...the video is still processing (button matches={count})..."},
    {"  ...{label} button abhi disabled (video process ho raha hai), wait...",
     "  ...{label} button still disabled (the video is still processing), waiting..."},
    {"  {label} {clicks} click ke baad bhi confirm nahi (FB reject kar raha — schedule time thoda "
     "aage rakho). Chhod kar aage.",
     "  {label}: no confirmation after {clicks} clicks (Facebook is refusing it — set the "
     "schedule time a little later). Leaving it and going on."},
    {"  schedule time bahut kareeb tha — {when} kar diya (FB ki 20-min limit).",
     "  schedule time was too close — moved to {when} (Facebook's 20-minute limit)."},

    // Analytics.
    {"  [{name}] khaali aaya — dobara try…", "  [{name}] came back empty — trying again…"},
    {"Analytics already running — thoda ruk jayein.",
     "Analytics already running — please wait a little."},

    // History and updates.
    {"↻ Aaj koi failed nahi mili.", "↻ No failed files today."},
    {"↻ {total} aaj ki failed file(s) wapas daal diye — ab Play ya Run once karein, dobara try "
     "hongi.",
     "↻ {total} of today's failed file(s) put back — press Play or Run once and they are tried "
     "again."},
    {"↻ {total} saari failed file(s) wapas daal diye — ab Play ya Run once karein, dobara try "
     "hongi.",
     "↻ {total} failed file(s) put back, all of them — press Play or Run once and they are tried "
     "again."},
    {"  ✅ Installer chal gaya — app abhi band ho rahi hai; update install ho ke khud dobara khul "
     "jayegi…",
     "  ✅ The installer has started — the app closes now and opens again by itself once the "
     "update is installed…"},
});

// A text cut at its placeholders: literal pieces lits[0] {names[0]} lits[1] ... lits[n].
struct Pattern {
    // Holds one piece more than `names`; a piece is empty where the text begins or ends with a
    // placeholder. The views point into the catalog's string literals, which live as long as the
    // program.
    std::vector<std::string_view> lits;
    std::vector<std::string_view> names;
};

// Strips spaces only, not tabs. A line of nothing but spaces gives an empty view at its end, so
// the caller's subtraction counts the whole line as indent.
std::string_view without_indent(std::string_view s) {
    auto i = s.find_first_not_of(' ');
    return i == std::string_view::npos ? s.substr(s.size()) : s.substr(i);
}

// "[{name}] khaali aaya" becomes the pieces "[" and "] khaali aaya" with the name "name". A "{"
// without a later "}" stays literal text, and there is no way to escape a brace that has a
// partner.
Pattern cut(std::string_view text) {
    Pattern p;
    std::size_t start = 0;
    for (;;) {
        auto open = text.find('{', start);
        // When there is no "{", close becomes npos as well, so the single test below ends the loop
        // in both cases.
        auto close = open == std::string_view::npos ? open : text.find('}', open);
        if (close == std::string_view::npos) {
            p.lits.push_back(text.substr(start));
            return p;
        }
        p.lits.push_back(text.substr(start, open - start));
        p.names.push_back(text.substr(open + 1, close - open - 1));
        start = close + 1;
    }
}

// One catalog entry ready for matching. Both texts are stored without their indent, because the
// indent of the translated line is used instead.
struct Compiled {
    Pattern ur;
    Pattern en;
    std::vector<std::size_t> slot;  // for each English placeholder, its place in `ur`
};

// Built on the first call and shared afterwards; C++ makes this initialisation happen once even
// with several threads. The table's order is kept, which matters because the first matching entry
// wins.
const std::vector<Compiled>& compiled() {
    static const std::vector<Compiled> all = [] {
        std::vector<Compiled> out;
        for (const auto& e : ENTRIES) {
            Compiled c{cut(without_indent(e.ur)), cut(without_indent(e.en)), {}};
            for (auto name : c.en.names) {
                // Pairing by name lets the English text put its placeholders in another order or
                // repeat one. Every English name must also occur in the Urdu text: a missing name
                // would give an index one past the last capture, which to_english would then read.
                auto at = std::ranges::find(c.ur.names, name);
                c.slot.push_back(static_cast<std::size_t>(at - c.ur.names.begin()));
            }
            out.push_back(std::move(c));
        }
        return out;
    }();
    return all;
}

// Matches placeholder i onward, starting at pos. Each placeholder takes as much text as it
// can while the rest still matches: a reason or a name may hold the separator that follows
// it (" — ", "). "), while the numbers after it never do.
bool match_from(const Pattern& p, std::string_view body, std::size_t i, std::size_t pos,
                std::vector<std::string_view>& caps) {
    // Relies on match() having checked that the body starts with the first piece, ends with the
    // last one and is long enough for both; otherwise the subtraction for `tail` would wrap
    // around.
    const std::size_t n = p.names.size();
    const std::string_view last = p.lits[n];
    const std::size_t tail = body.size() - last.size();  // where the last literal starts
    // The last placeholder has no choice to make: it takes everything up to the final piece, even
    // if that is nothing.
    if (i + 1 == n) {
        if (pos > tail) return false;
        caps[i] = body.substr(pos, tail - pos);
        return true;
    }
    const std::string_view next = p.lits[i + 1];
    // Two placeholders with nothing between them cannot be told apart, so such a pattern never
    // matches. The length test also keeps tail - next.size() from wrapping below zero.
    if (next.empty() || tail < pos + next.size()) return false;
    // Searches from the right, with the separator ending no later than the last piece starts. In
    // "(x (y). z). 30s" the rightmost "). " is tried first, so {err} takes "x (y). z" and {wait}
    // is left with "30".
    std::size_t at = body.rfind(next, tail - next.size());
    while (at != std::string_view::npos && at >= pos) {
        caps[i] = body.substr(pos, at - pos);
        // When the rest does not fit, the loop moves the separator further left and tries again,
        // overwriting the captures of the failed attempt. After a false result the captures
        // therefore have no meaning.
        if (match_from(p, body, i + 1, at + next.size(), caps)) return true;
        // At 0 there is nothing further left. Without this stop, at - 1 would wrap to the largest
        // value and rfind would start again from the end of the body.
        if (at == 0) break;
        at = body.rfind(next, at - 1);
    }
    return false;
}

// Decides whether the whole body fits the pattern, not just a part of it. The cheap tests on both
// ends come first, so most of the search is spared for lines that cannot match.
bool match(const Pattern& p, std::string_view body, std::vector<std::string_view>& caps) {
    const std::size_t n = p.names.size();
    // A text without placeholders must be equal to the body; caps is not touched, and the caller
    // has no slots to read from it.
    if (n == 0) return body == p.lits[0];
    // Keeps the first and last pieces from sharing characters: a body of "ab" must not pass for a
    // pattern that starts with "ab" and ends with "b".
    if (body.size() < p.lits[0].size() + p.lits[n].size()) return false;
    if (!body.starts_with(p.lits[0]) || !body.ends_with(p.lits[n])) return false;
    // match_from writes by index, so the vector needs its full size beforehand.
    caps.assign(n, {});
    return match_from(p, body, 0, p.lits[0].size(), caps);
}

// Matching ignores leading spaces, and the result gets the indent that the line came with, so a
// text is recognised at any depth of indentation. The captures are views into `line`; the result
// copies them and does not depend on it.
std::string to_english(std::string_view line, int depth) {
    const std::size_t indent = line.size() - without_indent(line).size();
    const std::string_view body = line.substr(indent);
    std::vector<std::string_view> caps;
    for (const auto& c : compiled()) {
        if (!match(c.ur, body, caps)) continue;
        std::string out(line.substr(0, indent));
        out += c.en.lits[0];
        for (std::size_t k = 0; k < c.en.names.size(); ++k) {
            // In "• a.mp4  [p]  Google ne file ki jagah warning page bheja (limit)" the bullet is
            // the same in both languages, but its {reason} is a catalog text and comes out as
            // "Google sent a warning page instead of the file (limit)". Values captured inside
            // that reason would be copied as they are.
            std::string_view cap = caps[c.slot[k]];
            // A placeholder holds a name, a number or a reason; one level down is enough for
            // a reason that is itself one of these texts.
            out += depth == 0 ? to_english(cap, depth + 1) : std::string(cap);
            out += c.en.lits[k + 1];
        }
        return out;
    }
    // Lines that are already English, and plain names or numbers passed down as captures, normally
    // end here.
    return std::string(line);
}

}  // namespace

// Gives the same codes that parse_language accepts, so a stored code reads back as the same
// language.
std::string_view language_code(Language lang) {
    return lang == Language::ur ? "ur" : "en";
}

// The comparison is exact: "UR", "ur_PK" and an empty text give no value, which lets the caller
// tell an unusable setting from a chosen language.
std::optional<Language> parse_language(std::string_view code) {
    if (code == "en") return Language::en;
    if (code == "ur") return Language::ur;
    return std::nullopt;
}

// "ur", "UR" and "ur_PK.UTF-8" give Urdu; "uri", "en_US", a single letter and an empty text give
// English.
Language language_for_locale(std::string_view locale) {
    if (locale.size() < 2) return Language::en;
    // Lowers ASCII letters by hand, so the answer does not depend on the C locale in force.
    auto lower = [](char ch) { return static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch); };
    if (lower(locale[0]) != 'u' || lower(locale[1]) != 'r') return Language::en;
    // "ur" alone or followed by a territory, code set or modifier; not a longer name.
    if (locale.size() == 2) return Language::ur;
    return std::string_view("_-.@").find(locale[2]) != std::string_view::npos ? Language::ur
                                                                              : Language::en;
}

// A valid "language" setting wins over the locale; with any other value there, the locale decides.
Language configured_language(const Json& cfg, std::string_view locale) {
    if (auto lang = parse_language(get_str(cfg, "language"))) return *lang;
    return language_for_locale(locale);
}

// The span refers to the constant table itself, so it stays valid for the whole run and nothing is
// copied.
std::span<const CatalogEntry> catalog() {
    return ENTRIES;
}

// The program's lines are written in Roman Urdu to begin with, so that choice returns the line
// untouched. English starts at depth 0, which allows the one nested translation.
std::string translate(std::string_view line, Language lang) {
    if (lang == Language::ur) return std::string(line);
    return to_english(line, 0);
}

}  // namespace app
