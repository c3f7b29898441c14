#include "browser/page_discovery.hpp"

#include <re2/re2.h>
#include <string.h>  // memmem

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "browser/cdp/browser.hpp"
#include "browser/debug_capture.hpp"
#include "browser/launch.hpp"
#include "browser/origins.hpp"
#include "browser/timing.hpp"

namespace browser {

namespace {

using std::chrono::milliseconds;

// Every `a` element with an href, in document order: the raw attribute and the rendered
// text, trimmed and cut to its first 80 characters (code points, not UTF-16 units).
constexpr const char* LINKS_SCRIPT = R"js(
Array.from(document.querySelectorAll('a[href]')).map((a) => [
  a.getAttribute('href') || '',
  Array.from((a.innerText || '').trim()).slice(0, 80).join(''),
]))js";

// Scrolls the window and every scrollable element to its end, so that both a list that
// loads on window scroll and one inside its own scroller ask for their next rows.
constexpr const char* SCROLL_SCRIPT = R"js(
(() => {
  window.scrollTo(0, document.body ? document.body.scrollHeight : 0);
  for (const el of document.querySelectorAll('*')) {
    if (el.scrollHeight - el.clientHeight > 40) el.scrollTop = el.scrollHeight;
  }
})())js";

constexpr milliseconds NAVIGATION_TIMEOUT{90000};
constexpr milliseconds LOAD_MORE_CLICK_TIMEOUT{1500};
constexpr double WHEEL_PIXELS = 6000;

void wait_ms(long long ms) {
    std::this_thread::sleep_for(milliseconds(ms));
}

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
std::string json_string_body(const std::string& body) {
    if (auto plain = plain_json_body(body)) return std::move(*plain);
    try {
        return app::Json::parse("\"" + body + "\"").get<std::string>();
    } catch (const std::exception&) {
        return body;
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

// A pattern and the literal its matches start with. RE2's own search looks for the
// pattern's first byte and then runs the automaton from there, which on a large page with
// many quotes is most of the time; looking for the whole literal with memmem and running
// the pattern anchored only where it stands finds the same matches several times faster.
struct PrefixedPattern {
    explicit PrefixedPattern(std::string_view pattern)
        : re(re2::StringPiece(pattern.data(), pattern.size())), prefix(literal_prefix(pattern)) {}
    RE2 re;
    std::string prefix;
};

// Calls fn with the groups of each match of `p` in `text`, leftmost first, each search
// going on after the end of the previous match (as RE2::FindAndConsume does).
template <std::size_t N, typename Fn>
void each_match(const PrefixedPattern& p, std::string_view text, Fn&& fn) {
    std::array<re2::StringPiece, N + 1> groups;
    const re2::StringPiece whole(text.data(), text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const void* hit = p.prefix.empty() ? text.data() + pos
                                           : memmem(text.data() + pos, text.size() - pos,
                                                    p.prefix.data(), p.prefix.size());
        if (!hit) return;
        const std::size_t at =
            static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        if (!p.re.Match(whole, at, text.size(), RE2::ANCHOR_START, groups.data(), N + 1)) {
            pos = at + 1;
            continue;
        }
        fn(groups);
        pos = at + std::max<std::size_t>(groups[0].size(), 1);
    }
}

void add_matches(const PrefixedPattern& p, std::string_view html, PageMap& out) {
    each_match<2>(p, html, [&](const auto& g) {
        out.add(std::string(g[1].data(), g[1].size()),
                json_string_body(std::string(g[2].data(), g[2].size())));
    });
}

// "http://127.0.0.1:8080" -> "127.0.0.1:8080"; "https://www.facebook.com" -> "facebook.com".
std::string bare_host(const std::string& origin) {
    std::string host = origin;
    if (auto p = host.find("://"); p != std::string::npos) host = host.substr(p + 3);
    if (auto p = host.find('/'); p != std::string::npos) host.resize(p);
    if (host.rfind("www.", 0) == 0) host = host.substr(4);
    return host;
}

bool usable_name(const std::string& text) {
    if (text.empty() || text.rfind("Unread", 0) == 0) return false;
    if (text.find('/') != std::string::npos) return false;
    const auto& skip = LINK_SKIP_WORDS();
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

const std::vector<std::string>& LINK_SKIP_WORDS() {
    static const std::vector<std::string> words{"Messages",       "Promote", "Discover",
                                                "Followed Pages", "See all", "Meta Business Suite",
                                                "Create",         "Invites", "Message"};
    return words;
}

const std::vector<std::string>& LOAD_MORE_LABELS() {
    static const std::vector<std::string> labels{"See more Pages", "See more", "Show more",
                                                 "Load More", "Load more"};
    return labels;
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
    } catch (const std::exception& e) {
        log(std::string("  fetch error: ") + e.what());
        return {};
    }
}

PageMap _scrape_all_pages(cdp::Tab& page, const app::LogFn& log, const ScrapeTrace& trace) {
    PageMap pages;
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
    } catch (const std::exception& e) {
        log(std::string("  your_pages: ") + e.what());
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
    add_matches(asset_re, html, out);
    add_matches(gql_re, html, out);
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
    for (const auto& link : links) {
        if (RE2::PartialMatch(link.href, profile_re) || RE2::FullMatch(link.href, vanity_re)) {
            if (usable_name(link.text)) current = link.text;
            continue;
        }
        std::string id;
        if (RE2::PartialMatch(link.href, id_re, &id)) out.add(id, current.value_or(id));
    }
}

std::vector<std::string> business_ids(std::string_view html) {
    static const PrefixedPattern re(BUSINESS_ID_RE);
    std::vector<std::string> out;
    each_match<1>(re, html, [&](const auto& g) {
        std::string id(g[1].data(), g[1].size());
        if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(std::move(id));
    });
    return out;
}

std::optional<std::string> progress_line(std::size_t last, std::size_t now) {
    if (now / 20 <= last / 20) return std::nullopt;
    return "    …" + std::to_string(now) + " pages so far";
}

}  // namespace browser
