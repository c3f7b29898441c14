// The Poster's life and its account and page checks.
#include "browser/publish/poster.hpp"

#include "browser/account/account_check.hpp"
#include "browser/launch.hpp"
#include "browser/origins.hpp"
#include "browser/timing.hpp"

namespace browser {

Poster::Poster(std::string profile_name, app::LogFn log, bool hidden)
    : session_(std::move(profile_name), std::move(log), hidden) {}

// Ends the browser when the caller has not. Inside a destructor the virtual call resolves to this
// class's close(), so an override in a derived class would not run here.
Poster::~Poster() {
    close();
}

void Poster::open() {
    session_.open();
}

void Poster::close() noexcept {
    session_.close();
}

bool Poster::logged_in() {
    return _logged_in(session_.browser());
}

// The login test comes first, so a signed-out profile returns logout without loading a page.
// Otherwise the verdict comes from the home page's address and HTML together.
AccountHealth Poster::health() {
    try {
        if (!logged_in()) return AccountHealth::logout;
        tab().navigate(WWW_ORIGIN() + "/");
        session_.pause(_w(2500));
        // Read after the pause, so a redirect made in the meantime shows in the address being
        // judged.
        std::string url = lower(tab().url());
        std::string html;
        // Has its own try so that a failed read still leaves the address to judge by; the outer
        // catch would turn it into unknown.
        try {
            html = lower(tab().content());
        } catch (const std::exception&) {
            // An unreadable page counts as one without marks.
        }
        return session_status_of(url, html);
    } catch (const std::exception& e) {
        session_.say(std::string("health check error: ") + e.what());
        return AccountHealth::unknown;
    }
}

PageState Poster::page_state(const std::string& page_id, const std::string& name) {
    try {
        tab().navigate(BUSINESS_ORIGIN() + "/latest/home?asset_id=" + page_id);
        session_.pause(_w(3500));
        std::string html;
        try {
            html = lower(tab().content());
        } catch (const std::exception&) {
            // As in health(): no HTML, no marks.
        }
        // Suspension is tested first: a page showing marks of both kinds is reported as suspended.
        if (contains_any(html, PAGE_SUSPEND_MARKS())) return PageState::suspended;
        if (contains_any(html, PAGE_RESTRICT_MARKS())) return PageState::restricted;
        return PageState::ok;
    } catch (const std::exception& e) {
        // The name serves only this log line; the page is looked up by its id.
        session_.say("[" + name + "] page check error: " + e.what());
        return PageState::unknown;
    }
}

}  // namespace browser
