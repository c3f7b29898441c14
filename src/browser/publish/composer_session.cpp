// The composer session's life, its waits, the post under way and the final press.
#include "browser/publish/composer_session.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/json_util.hpp"
#include "browser/cdp/browser_error.hpp"
#include "browser/launch.hpp"
#include "browser/page_scripts.hpp"
#include "browser/publish/poster_budget.hpp"
#include "browser/timing.hpp"

namespace browser {

using namespace std::chrono_literals;

namespace {

void print_line(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

ComposerSession::ComposerSession(std::string profile_name, app::LogFn log, bool hidden)
    : profile_name_(std::move(profile_name)),
      log_(log ? std::move(log) : app::LogFn(print_line)),
      hidden_(hidden) {}

ComposerSession::~ComposerSession() {
    close();
}

void ComposerSession::open() {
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

void ComposerSession::close() noexcept {
    page_.reset();
    if (browser_) {
        browser_->close();
        browser_.reset();
    }
}

cdp::Tab& ComposerSession::tab() {
    if (!page_) throw cdp::BrowserError("the browser of profile " + profile_name_ + " is not open");
    return *page_;
}

cdp::Browser& ComposerSession::browser() {
    if (!browser_)
        throw cdp::BrowserError("the browser of profile " + profile_name_ + " is not open");
    return *browser_;
}

app::LogFn ComposerSession::exchange_log(app::LogFn fn) {
    std::swap(log_, fn);
    return fn;
}

app::StopFn ComposerSession::begin_post(const PostRequest& req) {
    collab_ = app::trim(req.collab);
    // A browser that went away ends the post's waits at once, like Stop.
    const app::StopFn user_stop =
        req.should_stop ? req.should_stop : app::StopFn([] { return false; });
    stop_ = app::StopFn([this, user_stop] { return browser_gone() || user_stop(); });
    submitted_ = false;
    refusal_.clear();
    failed_step_.reset();
    flow_ = app::kind_name(req.kind);
    before_press_ = req.before_final_press;
    press_asked_ = false;
    press_cancelled_ = false;
    return *stop_;
}

void ComposerSession::say(const std::string& line) {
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

void ComposerSession::pause(long long ms) {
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

void ComposerSession::poll_pause(long long ms) {
    if (ms <= 0) return;
    pause_unless_gone(ms, browser_.get());
    waited_.polling += std::chrono::milliseconds(ms);
}

bool ComposerSession::stopping() const {
    return stop_ && *stop_ && (*stop_)();
}

ComposerSession::Press ComposerSession::final_press(const cdp::Locator& button,
                                                    const std::string& label) {
    if (!press_asked_) {
        press_asked_ = true;
        if (before_press_ && !before_press_()) {
            press_cancelled_ = true;
            say("in-flight mark could not be written \u2014 " + label + " not pressed.");
            return Press::cancelled;
        }
    }
    static const std::string probe(poster_press_probe_script());
    const std::string call = "(" + probe + ")(" + app::Json(label).dump() + ", ";
    try {
        tab().evaluate(call + "'arm')");
    } catch (const std::exception&) {
        // Unarmed, the look below finds no note and counts the press as taken.
    }
    std::string error;
    try {
        button.scroll_into_view(2s);
        button.click(7s);
    } catch (const std::exception& e) {
        error = e.what();  // the click may still have reached the page: the look decides
    }
    const auto taken = [&] {
        try {
            app::Json r = tab().evaluate(call + "'taken')");
            return !r.is_boolean() || r.get<bool>();
        } catch (const std::exception&) {
            return true;  // a page that cannot be read now may be the next one
        }
    };
    Budget watch(_ws(2.5));
    do {
        if (taken()) {
            // From now on an error shown by the page is looked for, so that a refused post
            // is told apart from one that went unconfirmed.
            submitted_ = true;
            return Press::taken;
        }
        if (browser_gone()) break;
        poll_pause(_w(250));
    } while (watch.left());
    if (!error.empty()) {
        say(label + " click: " + error);
        return Press::failed;
    }
    return Press::nothing;
}

bool ComposerSession::await_confirmation(const std::function<bool()>& confirmed, double budget_s) {
    Budget budget(budget_s);
    do {
        if (confirmed()) return true;
        note_refusal();
        if (!refusal_.empty() || browser_gone()) return false;
        poll_pause(_w(1500));
    } while (budget.left());
    return confirmed();
}

void ComposerSession::note_refusal() {
    if (!submitted_ || !refusal_.empty() || !page_) return;
    // A visible dialog or alert whose text says that the action failed.
    static const std::string probe(poster_refusal_probe_script());
    try {
        app::Json found = tab().evaluate(probe);
        if (found.is_string()) refusal_ = found.get<std::string>();
    } catch (const std::exception&) {
        // The page cannot be read now; a later look may still see the error.
    }
}

}  // namespace browser
