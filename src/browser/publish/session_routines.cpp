// The page routines every publishing flow uses: closing announcement pop-ups, scrolling
// the composer's footer into reach, picking the live one of duplicated buttons, and
// clicking a launcher by its label.
#include <algorithm>
#include <chrono>

#include "browser/page_scripts.hpp"
#include "browser/publish/composer_session.hpp"
#include "browser/timing.hpp"

namespace browser {

using cdp::Match;
using namespace std::chrono_literals;

namespace {

// How long a match that was just counted may take to answer whether it is enabled.
constexpr auto ENABLED_CHECK = 500ms;

// Scrolls the window and every inner panel to its end, so the composer's footer is in reach.
const std::string SCROLL_ALL_TO_END(poster_scroll_to_end_script());

// The label as a CSS string, for an attribute selector.
std::string css_string(const std::string& label) {
    std::string out = "\"";
    for (char c : label) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

bool enabled(const cdp::Locator& l) {
    try {
        return l.is_enabled(ENABLED_CHECK);
    } catch (const std::exception&) {
        return false;  // gone since it was counted, or unreadable: not a candidate
    }
}

// The number of matches; 0 when counting fails (then there is nothing to pick).
int count_or_none(const cdp::Locator& matches) {
    try {
        return matches.count();
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

void ComposerSession::_dismiss_coachmarks(cdp::Tab& page) {
    // An error dialog after a submit is read before its "OK" is pressed below.
    note_refusal();
    static const char* const labels[] = {"Done",    "Got it",   "Got it!",     "OK",
                                         "Okay",    "Not now",  "Maybe later", "Skip",
                                         "Dismiss", "No thanks"};
    std::vector<cdp::Locator> firsts;
    for (const char* label : labels)
        firsts.push_back(page.role("button", label, Match::exact).first());
    // The labels not tried yet are looked at in one round trip; after a click the rest are
    // looked at again, since closing one pop-up may show or hide another.
    std::size_t next = 0;
    while (next < firsts.size()) {
        std::vector<bool> visible;
        try {
            visible = page.visible_each(
                {firsts.begin() + static_cast<std::ptrdiff_t>(next), firsts.end()});
        } catch (const std::exception&) {
            return;  // the page cannot be read now: nothing to close
        }
        std::size_t hit = next;
        while (hit < firsts.size() && !visible[hit - next]) ++hit;
        if (hit == firsts.size()) return;
        try {
            firsts[hit].click(1500ms);
            pause(_w(300));
        } catch (const std::exception&) {
            // A pop-up that went away by itself needs no click.
        }
        next = hit + 1;
    }
}

void ComposerSession::_scroll_to_publish(cdp::Tab& page) {
    try {
        page.evaluate(SCROLL_ALL_TO_END);
    } catch (const std::exception&) {
        // Best effort: the wheel below may still reach the footer.
    }
    try {
        page.wheel(0, 2000);
    } catch (const std::exception&) {
        // As above.
    }
}

std::optional<cdp::Locator> ComposerSession::_any_enabled(const cdp::Locator& matches) {
    const int n = count_or_none(matches);
    for (int i = 0; i < std::min(n, 8); ++i) {
        auto m = matches.nth(i);
        if (enabled(m)) return m;
    }
    return std::nullopt;
}

std::optional<cdp::Locator> ComposerSession::_last_enabled(const cdp::Locator& matches) {
    for (int i = count_or_none(matches) - 1; i >= 0; --i) {
        auto m = matches.nth(i);
        if (enabled(m)) return m;
    }
    return std::nullopt;
}

bool ComposerSession::_click_label(cdp::Tab& page, const std::vector<std::string>& labels) {
    for (const auto& label : labels) {
        const std::string attr = "[aria-label=" + css_string(label);
        const cdp::Locator lookups[] = {page.role("button", label, Match::exact),
                                        page.css(attr + "]"),
                                        page.css(attr + " i]"),
                                        page.text(label, Match::exact),
                                        page.role("button", label, Match::whole),
                                        page.text(label, Match::whole)};
        for (const auto& lookup : lookups) {
            try {
                if (lookup.count() == 0) continue;
                auto last = lookup.last();
                last.scroll_into_view(4s);
                last.force_click(8s);
                return true;
            } catch (const std::exception&) {
                // This lookup's element could not be clicked: the next lookup may find another.
            }
        }
    }
    return false;
}

}  // namespace browser
