#include "browser/publish/poster.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "browser/account/account_check.hpp"
#include "browser/cdp/browser_error.hpp"
#include "browser/launch.hpp"
#include "browser/origins.hpp"
#include "browser/timing.hpp"

namespace browser {

namespace {

void print_line(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

Poster::Poster(std::string profile_name, app::LogFn log, bool hidden)
    : profile_name_(std::move(profile_name)),
      log_(log ? std::move(log) : app::LogFn(print_line)),
      hidden_(hidden) {}

Poster::~Poster() {
    close();
}

void Poster::open() {
    if (browser_) return;
    auto browser = _launch(profile_name_, hidden_ ? OFFSCREEN() : VISIBLE());
    try {
        page_ = browser->first_tab();
    } catch (...) {
        browser->close();
        throw;
    }
    browser_ = std::move(browser);
}

void Poster::close() noexcept {
    page_.reset();
    if (browser_) {
        browser_->close();
        browser_.reset();
    }
}

cdp::Tab& Poster::tab() {
    if (!page_) throw cdp::BrowserError("the browser of profile " + profile_name_ + " is not open");
    return *page_;
}

bool Poster::logged_in() {
    if (!browser_)
        throw cdp::BrowserError("the browser of profile " + profile_name_ + " is not open");
    return _logged_in(*browser_);
}

AccountHealth Poster::health() {
    try {
        if (!logged_in()) return AccountHealth::logout;
        tab().navigate(WWW_ORIGIN() + "/");
        pause(_w(2500));
        std::string url = lower(tab().url());
        std::string html;
        try {
            html = lower(tab().content());
        } catch (const std::exception&) {
            // An unreadable page counts as one without marks.
        }
        return session_status_of(url, html);
    } catch (const std::exception& e) {
        say(std::string("health check error: ") + e.what());
        return AccountHealth::unknown;
    }
}

PageState Poster::page_state(const std::string& page_id, const std::string& name) {
    try {
        tab().navigate(BUSINESS_ORIGIN() + "/latest/home?asset_id=" + page_id);
        pause(_w(3500));
        std::string html;
        try {
            html = lower(tab().content());
        } catch (const std::exception&) {
            // As in health(): no HTML, no marks.
        }
        if (contains_any(html, PAGE_SUSPEND_MARKS())) return PageState::suspended;
        if (contains_any(html, PAGE_RESTRICT_MARKS())) return PageState::restricted;
        return PageState::ok;
    } catch (const std::exception& e) {
        say("[" + name + "] page check error: " + e.what());
        return PageState::unknown;
    }
}

void Poster::say(const std::string& line) {
    log_("  " + line);
}

namespace {

// A pause of the flows in short slices: a browser that went away (killed, crashed) ends it
// with BrowserGone, so a post whose browser died ends at once instead of sleeping through
// the rest of its steps.
// How often a pause after the final press looks for the page's refusal.
constexpr long long REFUSAL_LOOK_MS = 400;

void pause_unless_gone(long long ms, const cdp::Browser* browser) {
    using std::chrono::milliseconds;
    const auto until = std::chrono::steady_clock::now() + milliseconds(ms);
    for (;;) {
        if (browser && !browser->connected()) throw BrowserGone("the browser closed");
        const auto left =
            std::chrono::duration_cast<milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        std::this_thread::sleep_for(std::min(left, milliseconds(100)));
    }
}

}  // namespace

void Poster::pause(long long ms) {
    if (ms <= 0) return;
    if (!submitted_ || !refusal_.empty()) {
        pause_unless_gone(ms, browser_.get());
        waited_.fixed += std::chrono::milliseconds(ms);
        return;
    }
    // After the final press an error the page shows ends the wait: nothing else will come,
    // and the attempt should end at once (the flow's next look sees the refusal).
    using std::chrono::milliseconds;
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + milliseconds(ms);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pause_unless_gone(std::min<long long>(left.count(), REFUSAL_LOOK_MS), browser_.get());
        note_refusal();
        if (!refusal_.empty()) break;
    }
    waited_.fixed +=
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
}

void Poster::poll_pause(long long ms) {
    if (ms <= 0) return;
    pause_unless_gone(ms, browser_.get());
    waited_.polling += std::chrono::milliseconds(ms);
}

bool Poster::stopping() const {
    return stop_ && *stop_ && (*stop_)();
}

}  // namespace browser
