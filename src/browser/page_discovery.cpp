#include "browser/page_discovery.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <thread>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "app/json_util.hpp"
#include "browser/cdp/browser.hpp"
#include "browser/debug_capture.hpp"
#include "browser/launch.hpp"
#include "browser/origins.hpp"
#include "browser/page_scripts.hpp"
#include "browser/site_check.hpp"
#include "browser/site_texts.hpp"
#include "browser/timing.hpp"

namespace browser {

namespace {

using std::chrono::milliseconds;

// The links of the page as [href, text] pairs, and a scroll of every scroller to its end.
const std::string LINKS_SCRIPT(page_discovery_links_script());
const std::string SCROLL_SCRIPT(page_discovery_scroll_script());

constexpr milliseconds NAVIGATION_TIMEOUT{90000};
constexpr milliseconds LOAD_MORE_CLICK_TIMEOUT{1500};
constexpr double WHEEL_PIXELS = 6000;

// The value of a \uXXXX escape at `p` (the four digits), or -1.
int hex4(std::string_view s, std::size_t p) {
    if (p + 4 > s.size()) return -1;
    int v = 0;
    for (std::size_t i = p; i < p + 4; ++i) {
        char c = s[i];
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// The common JSON string body decoded without the JSON parser: printable ASCII with the
// simple escapes and \u escapes outside the surrogate range. Anything else (other bytes,
// surrogates, a broken escape) gives nullopt, and the parser decides.
std::optional<std::string> plain_json_body(std::string_view body) {
    std::string out;
    out.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(body[i]);
        if (c < 0x20 || c >= 0x80 || c == '"') return std::nullopt;
        if (c != '\\') {
            out += static_cast<char>(c);
            continue;
        }
        if (++i == body.size()) return std::nullopt;
        switch (body[i]) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                const int v = hex4(body, i + 1);
                if (v < 0 || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
                if (v < 0x80) {
                    out += static_cast<char>(v);
                } else if (v < 0x800) {
                    out += static_cast<char>(0xC0 | (v >> 6));
                    out += static_cast<char>(0x80 | (v & 0x3F));
                } else {
                    out += static_cast<char>(0xE0 | (v >> 12));
                    out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (v & 0x3F));
                }
                i += 4;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return out;
}

// The body of a JSON string decoded, or the text unchanged when it is not one.
std::string json_string_body(std::string_view body) {
    if (auto plain = plain_json_body(body)) return std::move(*plain);
    try {
        std::string quoted;
        quoted.reserve(body.size() + 2);
        quoted.append(1, '"').append(body).append(1, '"');
        return app::Json::parse(quoted).get<std::string>();
    } catch (const std::exception&) {
        return std::string(body);
    }
}

// The literal text every match of `pattern` starts with: its characters up to the first
// one with a meaning of its own (a character before a quantifier is left out).
std::string literal_prefix(std::string_view pattern) {
    std::string out;
    for (char c : pattern) {
        if (std::string_view("\\()[]{}.*+?|^$").find(c) != std::string_view::npos) {
            if ((c == '*' || c == '+' || c == '?' || c == '{') && !out.empty()) out.pop_back();
            break;
        }
        out += c;
    }
    return out;
}

// A pattern and the literal its matches start with, for the rare entry the hand match below
// cannot decide: RE2 runs anchored where the literal stands.
struct PrefixedPattern {
    explicit PrefixedPattern(std::string_view pattern)
        : re(re2::StringPiece(pattern.data(), pattern.size())), prefix(literal_prefix(pattern)) {}
    RE2 re;
    std::string prefix;
};

// A byte that a literal holds at an offset from its start.
struct Probe {
    std::size_t at;
    char byte;
};

#if defined(__SSE2__) || defined(_M_X64)
// The bit mask of the sixteen positions from s on where the text holds `byte` at `at`.
template <std::size_t at, char byte>
unsigned probe_mask(const char* s) {
    const auto* block = reinterpret_cast<const __m128i*>(s + at);
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(block), _mm_set1_epi8(byte))));
}

// The bit mask of the sixteen positions from s on that hold every probe's byte.
template <const auto& Probes, std::size_t... k>
unsigned block_mask(const char* s, std::index_sequence<k...>) {
    return (probe_mask<Probes[k].at, Probes[k].byte>(s) & ...);
}

template <const auto& Probes>
unsigned block_mask(const char* s) {
    return block_mask<Probes>(s, std::make_index_sequence<Probes.size()>());
}
#endif

// The first position at or after `from` where the text holds every probe's byte at its
// offset, or npos. Comparing a few bytes of a literal sixteen positions at a time is much
// faster than a substring search for each literal; the caller compares the whole literal
// at each candidate.
template <const auto& Probes>
std::size_t next_candidate(std::string_view text, std::size_t from) {
    std::size_t reach = 0;
    for (const auto& p : Probes) reach = std::max(reach, p.at);
    if (text.size() <= reach) return std::string_view::npos;
    const std::size_t end = text.size() - reach;  // the last candidate lies before it
    const char* s = text.data();
    std::size_t i = from;
#if defined(__SSE2__) || defined(_M_X64)
    for (; i + 32 <= end; i += 32) {
        const unsigned mask = block_mask<Probes>(s + i) | block_mask<Probes>(s + i + 16) << 16;
        if (mask) return i + static_cast<std::size_t>(std::countr_zero(mask));
    }
    for (; i + 16 <= end; i += 16)
        if (const unsigned mask = block_mask<Probes>(s + i))
            return i + static_cast<std::size_t>(std::countr_zero(mask));
#endif
    for (; i < end; ++i) {
        bool all = true;
        for (const auto& p : Probes) all = all && s[i + p.at] == p.byte;
        if (all) return i;
    }
    return std::string_view::npos;
}

// Bytes that both page literals hold at the same offsets: the quotes around the first key
// and the "P" of "PAGE" and "Page".
constexpr std::array<Probe, 3> PAGE_PROBES{{{0, '"'}, {11, '"'}, {14, 'P'}}};
static_assert(PAGE_RE[0] == '"' && PAGE_RE[11] == '"' && PAGE_RE[14] == 'P');
static_assert(PAGE_RE_GQL[0] == '"' && PAGE_RE_GQL[11] == '"' && PAGE_RE_GQL[14] == 'P');
// The first and last byte of "business_id".
constexpr std::array<Probe, 2> BUSINESS_PROBES{{{0, 'b'}, {10, 'd'}}};
static_assert(BUSINESS_ID_RE.substr(0, 11) == "business_id");

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The text between the page id and the name's body in both page patterns.
constexpr std::string_view NAME_KEY = R"(","name":")";

// One page entry: the two groups of the page pattern and where its match ends.
struct PageEntry {
    std::string_view id, body;
    std::size_t end = 0;
    bool escaped = false;  // the body holds a backslash
};

enum class Hand { no, yes, unsure };

// Matches the rest of a page pattern (digits, NAME_KEY, a JSON string body, its closing
// quote) after its literal, which ends at `i`. Both patterns have this one shape and it has
// a single way to match, so walking it byte by byte gives what RE2 gives, with one
// exception left to RE2: bytes that are not well-formed UTF-8, which its character classes
// treat in their own way.
Hand match_page_rest(std::string_view text, std::size_t i, PageEntry& entry) {
    const std::size_t id_at = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == id_at || text.compare(i, NAME_KEY.size(), NAME_KEY) != 0) return Hand::no;
    entry.id = text.substr(id_at, i - id_at);
    i += NAME_KEY.size();
    const std::size_t body_at = i;
    entry.escaped = false;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"') {
            entry.body = text.substr(body_at, i - body_at);
            entry.end = i + 1;
            return Hand::yes;
        }
        std::size_t at = i;  // the character taken as it is
        if (c == '\\') {
            // A backslash and any one character but a line feed.
            entry.escaped = true;
            if (++at == text.size() || text[at] == '\n') return Hand::no;
        }
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            i = at + 1;
            continue;
        }
        const std::size_t n = app::utf8_sequence(text, at);
        if (n == 0) return Hand::unsure;
        i = at + n;
    }
    return Hand::no;  // no closing quote
}

// Calls fn with each match of the page patterns `a` and `b` in `text` in document order (a
// PageEntry and the pattern it belongs to). Each pattern's search goes on after the end of
// its own previous match, as two separate leftmost searches would, but one pass over the
// text finds the candidates of both.
template <typename Fn>
void each_page_match(std::string_view text, const PrefixedPattern& a, const PrefixedPattern& b,
                     Fn&& fn) {
    const PrefixedPattern* patterns[] = {&a, &b};
    std::size_t next[] = {0, 0};  // where each pattern's next match may start
    PageEntry entry;
    for (std::size_t at = next_candidate<PAGE_PROBES>(text, 0); at != std::string_view::npos;
         at = next_candidate<PAGE_PROBES>(text, at + 1)) {
        for (std::size_t k = 0; k < 2; ++k) {
            const PrefixedPattern& p = *patterns[k];
            if (at < next[k] || text.compare(at, p.prefix.size(), p.prefix) != 0) continue;
            Hand hand = match_page_rest(text, at + p.prefix.size(), entry);
            if (hand == Hand::unsure) {
                std::array<re2::StringPiece, 3> g;
                hand = p.re.Match(re2::StringPiece(text.data(), text.size()), at, text.size(),
                                  RE2::ANCHOR_START, g.data(), 3)
                           ? Hand::yes
                           : Hand::no;
                if (hand == Hand::yes) {
                    entry.id = std::string_view(g[1].data(), g[1].size());
                    entry.body = std::string_view(g[2].data(), g[2].size());
                    entry.end = static_cast<std::size_t>(g[0].data() - text.data()) + g[0].size();
                    entry.escaped = entry.body.find('\\') != std::string_view::npos;
                }
            }
            if (hand != Hand::yes) continue;
            next[k] = entry.end;
            fn(entry, k);
        }
    }
}

// The name of a page entry: its body decoded as a JSON string. A body without a backslash
// decodes to itself (or fails to decode and is kept), so only one with an escape is decoded.
std::string entry_name(const PageEntry& e) {
    if (!e.escaped) return std::string(e.body);
    return json_string_body(e.body);
}

// "http://127.0.0.1:8080" -> "127.0.0.1:8080"; "https://www.facebook.com" -> "facebook.com".
std::string bare_host(const std::string& origin) {
    std::string host = origin;
    if (auto p = host.find("://"); p != std::string::npos) host = host.substr(p + 3);
    if (auto p = host.find('/'); p != std::string::npos) host.resize(p);
    if (host.rfind("www.", 0) == 0) host = host.substr(4);
    return host;
}

bool usable_name(const std::string& text, const std::vector<std::string>& skip) {
    if (text.empty() || text.rfind("Unread", 0) == 0) return false;
    if (text.find('/') != std::string::npos) return false;
    return std::find(skip.begin(), skip.end(), text) == skip.end();
}

std::string joined(const std::vector<std::string>& items, std::size_t at_most, const char* sep) {
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < at_most; ++i) out += (i ? sep : "") + items[i];
    return out;
}

// One scroll step: the page script, the mouse wheel, the End key. Errors are ignored: a
// step that could not scroll still reads the list.
void scroll_step(cdp::Tab& page) {
    try {
        page.evaluate(SCROLL_SCRIPT);
        page.wheel(0, WHEEL_PIXELS);
        page.press("End");
    } catch (const std::exception&) {
    }
}

// Tries every load-more label on its own; a label that is absent or not clickable in time
// is passed over.
void click_load_more(cdp::Tab& page) {
    for (const auto& label : LOAD_MORE_LABELS()) {
        try {
            auto button = page.text(label).first();
            if (button.count() > 0) button.click(LOAD_MORE_CLICK_TIMEOUT);
        } catch (const std::exception&) {
        }
    }
}

// True when the list shows one of its marker texts.
bool list_drawn(cdp::Tab& page) {
    for (const auto& marker : LIST_MARKERS())
        if (page.text(marker).count() > 0) return true;
    return false;
}

// Scrolls the list until it stops growing (or the step limit), reading it after each step.
void scroll_list(cdp::Tab& page, PageMap& pages, const app::LogFn& log, const ScrapeTrace& trace) {
    int stale = 0;
    std::size_t last = pages.size();
    for (int step = 0; step < SCRAPE_MAX_STEPS; ++step) {
        scroll_step(page);
        if (step % LOAD_MORE_EVERY == 0) click_load_more(page);
        wait_ms(_w(1100));
        _grab_links(page, pages);
        std::size_t now = pages.size();
        if (trace) trace(step, now);
        if (now == last) {
            if (++stale >= SCRAPE_STALE_STEPS) break;
            continue;
        }
        stale = 0;
        if (auto line = progress_line(last, now)) log(*line);
        last = now;
    }
}

}  // namespace

bool PageMap::add(const std::string& id, const std::string& name) {
    if (!ids_.insert(id).second) return false;
    pages_.push_back({id, name});
    return true;
}

std::vector<std::string> LINK_SKIP_WORDS() {
    return site_labels("discovery", "skip");
}

std::vector<std::string> LOAD_MORE_LABELS() {
    return site_labels("discovery", "load_more");
}

std::vector<std::string> LIST_MARKERS() {
    return site_labels("discovery", "list");
}

std::vector<DiscoveredPage> fetch_pages_biz(const std::string& profile_name,
                                            const app::LogFn& log) {
    auto browser = _launch(profile_name, OFFSCREEN());
    auto tab = browser->first_tab();
    if (!_logged_in(*browser)) {
        log("  not logged in — please log in first.");
        browser->close();
        return {};
    }
    auto pages = scrape_from_home(*tab, log, _w(9000));
    browser->close();
    return pages;
}

std::vector<DiscoveredPage> scrape_from_home(cdp::Tab& tab, const app::LogFn& log,
                                             long long settle_ms) {
    try {
        tab.navigate(BUSINESS_ORIGIN() + "/latest/home", NAVIGATION_TIMEOUT);
        wait_ms(settle_ms);
        return _scrape_all_pages(tab, log).pages();
    } catch (const SiteChanged&) {
        throw;
    } catch (const std::exception& e) {
        log(std::string("  fetch error: ") + e.what());
        return {};
    }
}

PageMap _scrape_all_pages(cdp::Tab& page, const app::LogFn& log, const ScrapeTrace& trace) {
    PageMap pages;
    bool list_shown = false;
    std::string home = _grab(page, pages);
    auto businesses = business_ids(home);
    if (!businesses.empty())
        log("  Business Manager(s) found: " + joined(businesses, 5, ", ") +
            " — fetching all pages…");
    try {
        page.navigate(WWW_ORIGIN() + "/pages/?category=your_pages", NAVIGATION_TIMEOUT);
        wait_ms(_w(8000));
        _grab_links(page, pages);
        scroll_list(page, pages, log, trace);
        _mon_capture(page, "your_pages");
        list_shown = list_drawn(page);
    } catch (const std::exception& e) {
        log(std::string("  your_pages: ") + e.what());
        list_shown = true;  // not read, rather than changed
    }
    // No Page anywhere and a list that is not the one the scrape knows: the site changed
    // it, which an account without Pages is not.
    if (pages.size() == 0 && !list_shown) {
        StepFailure f{"discovery", "list", StepCause::control_not_found, LIST_MARKERS(), {}, ""};
        try {
            f.seen = buttons_on_page(page);
        } catch (const std::exception&) {
            // The failure stands without the list.
        }
        _dbg(page, "discovery_nolist");
        throw SiteChanged(std::move(f));
    }
    log("  " + std::to_string(pages.size()) + " page(s) found.");
    return pages;
}

std::string _grab(cdp::Tab& page, PageMap& out) {
    std::string html = page.content();
    grab_document(html, out);
    return html;
}

void grab_document(std::string_view html, PageMap& out) {
    static const PrefixedPattern asset_re(PAGE_RE);
    static const PrefixedPattern gql_re(PAGE_RE_GQL);
    // Every asset entry goes in before any GraphQL node.
    std::vector<PageEntry> graph;
    each_page_match(html, asset_re, gql_re, [&](const PageEntry& e, std::size_t which) {
        if (which == 0)
            out.add(std::string(e.id), entry_name(e));
        else
            graph.push_back(e);
    });
    for (const auto& e : graph) out.add(std::string(e.id), entry_name(e));
}

void _grab_links(cdp::Tab& page, PageMap& out) {
    std::vector<LinkPair> links;
    try {
        app::Json pairs = page.evaluate(LINKS_SCRIPT);
        if (!pairs.is_array()) return;
        for (const auto& p : pairs)
            if (p.is_array() && p.size() == 2 && p[0].is_string() && p[1].is_string())
                links.push_back({p[0].get<std::string>(), p[1].get<std::string>()});
    } catch (const std::exception&) {
        // A document that cannot be read (navigating, closed) adds nothing this time.
        return;
    }
    take_links(links, WWW_ORIGIN(), out);
}

void take_links(const std::vector<LinkPair>& links, const std::string& www_origin, PageMap& out) {
    static const RE2 profile_re(R"(profile\.php\?id=\d+)");
    static const RE2 id_re(R"((?:asset_id|page_id)=(\d+))");
    const RE2 vanity_re("https?://(?:www\\.)?" + RE2::QuoteMeta(bare_host(www_origin)) +
                        "/[A-Za-z0-9.\\-]{3,}/?");
    std::optional<std::string> current;
    const std::vector<std::string> skip = LINK_SKIP_WORDS();
    for (const auto& link : links) {
        if (RE2::PartialMatch(link.href, profile_re) || RE2::FullMatch(link.href, vanity_re)) {
            if (usable_name(link.text, skip)) current = link.text;
            continue;
        }
        std::string id;
        if (RE2::PartialMatch(link.href, id_re, &id)) out.add(id, current.value_or(id));
    }
}

std::vector<std::string> business_ids(std::string_view html) {
    // The pattern by hand: its literal, a run of separators, a run of at least six digits.
    // The separators and the digits are disjoint sets, so the runs are the only way to match.
    static const std::string literal = literal_prefix(BUSINESS_ID_RE);
    const auto separator = [](char c) {
        return c == '"' || c == '\\' || c == '=' || c == ':' || c == '/';
    };
    std::vector<std::string> out;
    std::size_t next = 0;  // where the next match may start
    for (std::size_t at = next_candidate<BUSINESS_PROBES>(html, 0); at != std::string_view::npos;
         at = next_candidate<BUSINESS_PROBES>(html, at + 1)) {
        if (at < next || html.compare(at, literal.size(), literal) != 0) continue;
        std::size_t i = at + literal.size();
        while (i < html.size() && separator(html[i])) ++i;
        if (i == at + literal.size()) continue;
        const std::size_t digits = i;
        while (i < html.size() && is_digit(html[i])) ++i;
        if (i - digits < 6) continue;
        next = i;
        std::string_view id = html.substr(digits, i - digits);
        if (std::find(out.begin(), out.end(), id) == out.end()) out.emplace_back(id);
    }
    return out;
}

std::optional<std::string> progress_line(std::size_t last, std::size_t now) {
    if (now / 20 <= last / 20) return std::nullopt;
    return "    …" + std::to_string(now) + " pages so far";
}

}  // namespace browser
