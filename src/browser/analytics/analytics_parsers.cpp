/*
 * Pulls display figures and tool lists out of page content by finding a known label or phrase and
 * reading what stands near it. The HTML parsers match numbers that fill a whole element before or
 * after a label, while the text parsers search a lower-cased copy for phrases. Both tool parsers
 * sort tool names by position and judge each by its card, the text that follows the name. Tables
 * and regexes are built on first use and stay constant, so the parsers can run in any order.
 */
#include "browser/analytics/analytics_parsers.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "browser/account/account_check.hpp"

namespace browser {

namespace {

// An element whose whole text is a number, and the same with a required K, M or B.
const RE2& NUMBER_RE() {
    static const RE2 re(">([0-9][0-9.,]*[KMB]?)<");
    return re;
}
const RE2& SUFFIXED_RE() {
    static const RE2 re(">([0-9][0-9.,]*[KMB])<");
    return re;
}

std::optional<std::string> first_match(std::string_view text, const RE2& re) {
    std::string out;
    if (RE2::PartialMatch(text, re, &out)) return out;
    return std::nullopt;
}

std::optional<std::string> last_match(std::string_view text, const RE2& re) {
    std::optional<std::string> last;
    std::string value;
    // FindAndConsume moves `rest` past each match, which ends the loop and leaves the final match
    // in `last`.
    re2::StringPiece rest(text.data(), text.size());
    while (RE2::FindAndConsume(&rest, re, &value)) last = value;
    return last;
}

// The `n` characters (code points) of `s` that start at byte `pos`.
std::string_view window(std::string_view s, std::size_t pos, std::size_t n) {
    std::string_view rest = s.substr(pos);
    std::size_t chars = 0, i = 0;
    while (i < rest.size() && chars < n) {
        ++i;
        while (i < rest.size() && (static_cast<unsigned char>(rest[i]) & 0xC0) == 0x80) ++i;
        ++chars;
    }
    return rest.substr(0, i);
}

// The marks are compared as they stand, so each must be written in lower case.
bool has_any(std::string_view lower_text, std::initializer_list<std::string_view> marks) {
    return std::any_of(marks.begin(), marks.end(), [&](std::string_view m) {
        return lower_text.find(m) != std::string_view::npos;
    });
}

// The first number after the first element whose whole text is `label`.
std::optional<std::string> figure_near(std::string_view html, const std::string& label) {
    // The brackets demand an exact, case-sensitive label. The window then bounds the search, so a
    // label without a figure close by gives an absent result instead of a distant number.
    auto pos = html.find(">" + label + "<");
    if (pos == std::string_view::npos) return std::nullopt;
    return first_match(window(html, pos, 2500), NUMBER_RE());
}

struct Found {
    std::size_t pos;
    std::string name;
};

// Every tool of `tools` that occurs in the lower-cased region, by position.
std::vector<Found> tools_by_position(std::string_view lower_region,
                                     const std::vector<std::string>& tools, bool canon) {
    std::vector<Found> found;
    for (const auto& tool : tools) {
        // Only the first occurrence counts, and its position is relative to the region passed in,
        // not to the whole text.
        auto p = lower_region.find(lower(tool));
        if (p != std::string_view::npos) found.push_back({p, canon ? SETUP_CANON(tool) : tool});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.pos < b.pos; });
    return found;
}

}  // namespace

const std::vector<std::string>& SETUP_TOOLS() {
    static const std::vector<std::string> t{
        "Content monetization", "Content monetisation", "Subscriptions", "Stars",
        "In-stream ads",        "Ads on Reels",         "Bonuses"};
    return t;
}

const std::vector<std::string>& SETUP_ANCHORS() {
    // Order is priority: the first entry that occurs anywhere wins, even if a later entry stands
    // earlier in the text. Entries must be lower case, because they are searched unchanged in
    // lower-cased text.
    static const std::vector<std::string> t{"programmes to set up",
                                            "programs to set up",
                                            "tools to set up",
                                            "available to set up",
                                            "set up monetisation",
                                            "set up monetization",
                                            "set up your monetisation",
                                            "set up your monetization",
                                            "ways to earn",
                                            "start earning"};
    return t;
}

const std::vector<std::string>& SETUP_WORDS() {
    // These match as substrings and one hit is enough, so "start" alone also accepts "get
    // started". A card includes its tool's name, so no entry may occur inside a name in
    // SETUP_TOOLS.
    static const std::vector<std::string> t{"start set up", "start setup",   "set up now",
                                            "set it up",    "set up",        "get started",
                                            "turn on",      "start earning", "start"};
    return t;
}

const std::vector<std::string>& MON_TOOL_NAMES() {
    static const std::vector<std::string> t{
        "Content monetization", "In-stream ads", "Ads on Reels",  "Live Ads",
        "Branded content",      "Stars",         "Subscriptions", "Bonuses",
        "Performance bonus"};
    return t;
}

const std::vector<std::string>& EARN_ANCHORS() {
    static const std::vector<std::string> t{"approximate earnings", "estimated earnings",
                                            "total earnings", "earnings (usd)", "your earnings"};
    return t;
}

std::string SETUP_CANON(const std::string& tool) {
    return lower(tool) == "content monetisation" ? "Content monetization" : tool;
}

std::optional<std::string> _parse_followers(std::string_view html) {
    static const RE2 embedded(R"re("page_total_likes_or_followers":\{"count":(\d+)\})re");
    std::string digits;
    if (RE2::PartialMatch(html, embedded, &digits)) {
        try {
            return _fmt_count(std::stoll(digits));
        } catch (const std::out_of_range&) {
            // A count beyond any real page: fall through to the visible forms.
        }
    }
    // The number follows this label; if none lies within the window, the next form is still tried.
    if (auto pos = html.find("Facebook followers"); pos != std::string_view::npos)
        if (auto v = first_match(window(html, pos, 4000), NUMBER_RE())) return v;
    // Here the number precedes its label, so the nearest one is the last match before it.
    if (auto pos = html.find(">followers</span>"); pos != std::string_view::npos && pos > 0)
        return last_match(html.substr(0, pos), NUMBER_RE());
    return std::nullopt;
}

// The size picks the unit and one decimal is always kept, so 1000 gives "1.0K". Negative values
// reach the last branch and print in full.
std::string _fmt_count(long long n) {
    char buf[64];
    if (n >= 1000000)
        std::snprintf(buf, sizeof buf, "%.1fM", static_cast<double>(n) / 1000000.0);
    else if (n >= 1000)
        std::snprintf(buf, sizeof buf, "%.1fK", static_cast<double>(n) / 1000.0);
    else
        std::snprintf(buf, sizeof buf, "%lld", n);
    return buf;
}

InsightFigures _parse_insights(std::string_view html) {
    InsightFigures out;
    out.viewers = figure_near(html, "Viewers");
    out.net_follows = figure_near(html, "Net follows");
    // Views stand before the Viewers label. Requiring a suffix skips plain counts in between:
    // ">1.2K<", ">28<", ">Viewers<" gives 1.2K.
    if (auto pos = html.find(">Viewers<"); pos != std::string_view::npos && pos > 0)
        out.views = last_match(html.substr(0, pos), SUFFIXED_RE());
    return out;
}

std::vector<std::string> _available_tools(std::string_view txt) {
    std::string low = lower(txt);
    std::string_view region = low;
    bool anchored = false;
    for (const auto& anchor : SETUP_ANCHORS()) {
        if (auto p = region.find(anchor); p != std::string_view::npos) {
            region = region.substr(p);
            anchored = true;
            break;
        }
    }
    auto found = tools_by_position(region, SETUP_TOOLS(), true);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < found.size(); ++i) {
        // With an anchor, a card ends at the next tool; without one, it is capped at 400 bytes and
        // may overlap the next. For tools at 50 and 300 in a 1000-byte region, the cards are
        // 50-300 and 300-1000 when anchored, else 50-450 and 300-700.
        std::size_t end = anchored ? (i + 1 < found.size() ? found[i + 1].pos : region.size())
                                   : std::min(found[i].pos + 400, region.size());
        std::string_view card = region.substr(found[i].pos, end - found[i].pos);
        // Both spellings of content monetization share one name. Only accepted names are in `out`,
        // so a rejected first card does not block the second spelling.
        if (std::ranges::find(out, found[i].name) != out.end()) continue;
        if (has_any(card, {"not eligible", "not yet eligible"})) continue;
        if (std::any_of(SETUP_WORDS().begin(), SETUP_WORDS().end(), [&](const std::string& w) {
                return card.find(w) != std::string_view::npos;
            }))
            out.push_back(found[i].name);
    }
    return out;
}

ToolVerdicts _approved_tools(std::string_view txt) {
    std::string low = lower(txt);
    std::string_view region = low;
    // Starting at a heading skips tool names mentioned above it; with neither heading, the whole
    // text is searched.
    if (auto p = region.find("recent violations"); p != std::string_view::npos)
        region = region.substr(p);
    else if (auto q = region.find("monetization tools"); q != std::string_view::npos)
        region = region.substr(q);
    auto found = tools_by_position(region, MON_TOOL_NAMES(), false);
    ToolVerdicts out;
    for (std::size_t i = 0; i < found.size(); ++i) {
        std::size_t end = i + 1 < found.size() ? found[i + 1].pos : region.size();
        std::string_view card = region.substr(found[i].pos, end - found[i].pos);
        // A tool counts as able to earn unless its card holds one of these marks, which cover both
        // the straight and the curly apostrophe.
        bool cannot = has_any(
            card, {"can't earn", "cannot earn", "can\u2019t earn", "not eligible", "restricted"});
        (cannot ? out.cant_earn : out.can_earn).push_back(found[i].name);
    }
    return out;
}

std::optional<std::string> _earn_value(std::string_view txt) {
    if (txt.empty()) return std::nullopt;
    std::string low = lower(txt);
    std::size_t pos = std::string::npos;
    for (const auto& anchor : EARN_ANCHORS()) {
        pos = low.find(anchor);
        if (pos != std::string::npos) break;
    }
    if (pos == std::string::npos) return std::nullopt;
    // `pos` was found in the lower-cased copy but indexes the original, so lower() must keep byte
    // offsets unchanged.
    std::string_view region = window(txt, pos, 240);
    static const RE2 with_dollar(R"re((?i)\$\s?([0-9][0-9,]*(?:\.[0-9]+)?)\s?([KMB])?)re");
    // The closing \b stops a word's first letter from passing as a suffix, as in "28 members".
    static const RE2 with_suffix(R"re((?i)([0-9][0-9,]*(?:\.[0-9]+)?)\s?([KMB])\b)re");
    std::string number, suffix;
    auto upper = [](std::string s) {
        for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    // A dollar amount anywhere in the window beats a bare suffixed number, even an earlier one:
    // "3.4k views $12.50" gives "$12.50". Without a dollar sign, "1.1k" becomes "$1.1K".
    if (RE2::PartialMatch(region, with_dollar, &number, &suffix) ||
        RE2::PartialMatch(region, with_suffix, &number, &suffix))
        return "$" + number + upper(suffix);
    return std::nullopt;
}

MonetizationStatus _mon_status(std::string_view txt) {
    std::string low = lower(txt);
    if (has_any(low, {"restricted monetisation", "restricted monetization", "with restricted"}))
        return {"Restricted", true};
    // This must come before the positive test, because "not eligible to earn" also contains
    // "eligible to earn".
    if (has_any(low, {"not eligible", "not yet eligible", "no longer eligible"}))
        return {"Not eligible", false};
    if (has_any(low, {"no monetisation breaches", "no monetization breaches", "able to earn money",
                      "eligible to earn", "you're eligible", "you are eligible"}))
        return {"Eligible to earn", false};
    return {};
}

}  // namespace browser
