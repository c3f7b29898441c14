// Reaching the composer of one Page: the direct composer address, and the Page's Business
// Suite home when the direct address lands on the planner or on a page without a composer.
#include <algorithm>

#include "browser/account/account_check.hpp"
#include "browser/origins.hpp"
#include "browser/publish/composer_session.hpp"
#include "browser/publish/poster_budget.hpp"
#include "browser/timing.hpp"

namespace browser {

using cdp::Match;

namespace {

// The poll interval of the composer waits (500 ms at SPEED 1).
long long poll_ms() {
    return _w(500);
}

std::string direct_address(const std::string& page_id, const std::string& composer) {
    std::string url =
        composer == "reels_composer"
            ? BUSINESS_ORIGIN() + "/latest/reels_composer/?ref=biz_web_home_create_reel"
            : BUSINESS_ORIGIN() +
                  "/latest/composer/?nav_ref=internal_nav&ref=biz_web_home_create_post";
    if (!page_id.empty()) url += "&asset_id=" + page_id;
    return url + "&context_ref=HOME";
}

std::string home_address(const std::string& page_id) {
    std::string url = BUSINESS_ORIGIN() + "/latest/home";
    if (!page_id.empty()) url += "?asset_id=" + page_id;
    return url;
}

}  // namespace

bool ComposerSession::editor_exists() {
    try {
        return tab().editor().count() > 0;
    } catch (const std::exception&) {
        return false;
    }
}

bool ComposerSession::composer_markers() {
    try {
        cdp::Tab& t = tab();
        for (int n :
             t.count_each({t.editor(), t.text("Add video"), t.text("Add photo"),
                           t.text("Photo/video"), t.text("Create post"), t.text("Create reel")}))
            if (n > 0) return true;
    } catch (const std::exception&) {
        // A page between two documents has no markers yet.
    }
    return false;
}

bool ComposerSession::on_planner() {
    std::string url;
    try {
        url = lower(tab().url());
    } catch (const std::exception&) {
        return false;
    }
    for (const char* part : {"content_calendar", "planner", "/content", "/insights"})
        if (url.find(part) != std::string::npos) return true;
    return false;
}

bool ComposerSession::load_with_budget(const std::string& address, double budget_s) {
    try {
        tab().navigate(address);
    } catch (const std::exception& e) {
        say(std::string("nav: ") + e.what());
    }
    Budget budget(budget_s);
    while (budget.left()) {
        if (stopping()) return composer_markers();
        if (composer_markers()) return true;
        poll_pause(poll_ms());
    }
    return composer_markers();
}

void ComposerSession::_open_composer(const std::string& page_id, const std::string& composer) {
    const std::string direct = direct_address(page_id, composer);
    bool ok = load_with_budget(direct, _ws(45));
    bool open = editor_exists();
    if (!open && (on_planner() || !ok)) {
        say("Planner/blank par land hua \u2014 Home se composer khol rahe hain\u2026");
        load_with_budget(home_address(page_id), _ws(45));
        if (on_planner()) load_with_budget(direct, _ws(30));
    }
    pause(_w(1200));
    if (!editor_exists()) {
        try {
            tab().press("Escape");
        } catch (const std::exception&) {
            // Escape only closes a stray menu; without one there is nothing to close.
        }
    }
    pause(_w(500));
}

bool ComposerSession::_ensure_created(const std::vector<std::string>& labels) {
    try {
        cdp::Tab& t = tab();
        for (int n : t.count_each({t.editor(), t.text("Add video"), t.text("Add photo")}))
            if (n > 0) return true;
    } catch (const std::exception&) {
        // Unknown state: try the launcher.
    }
    return _click_label(tab(), labels);
}

void ComposerSession::_wait_for_composer() {
    Budget budget(_ws(45));
    while (budget.left()) {
        if (stopping()) return;
        try {
            cdp::Tab& t = tab();
            auto counts = t.count_each({t.editor(), t.text("Add video"), t.text("Photo/video")});
            if (std::any_of(counts.begin(), counts.end(), [](int n) { return n > 0; })) {
                pause(_w(1000));
                return;
            }
        } catch (const std::exception&) {
            // Not ready yet.
        }
        poll_pause(poll_ms());
    }
}

}  // namespace browser
