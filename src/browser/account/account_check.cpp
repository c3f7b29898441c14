#include "browser/account/account_check.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "browser/launch.hpp"
#include "browser/origins.hpp"
#include "browser/timing.hpp"

namespace browser {

const std::vector<std::string>& DISABLED_MARKS() {
    static const std::vector<std::string> marks{
        "account has been disabled", "account has been suspended", "your account has been disabled",
        "we suspended your account", "we've suspended your account"};
    return marks;
}

const std::vector<std::string>& BLOCK_MARKS() {
    static const std::vector<std::string> marks{
        "you're temporarily blocked", "you\u2019re temporarily blocked", "temporarily restricted",
        "temporarily blocked", "you can't use this feature"};
    return marks;
}

const std::vector<std::string>& PAGE_SUSPEND_MARKS() {
    static const std::vector<std::string> marks{
        "your page has been unpublished", "page has been unpublished", "this page has been removed",
        "page has been disabled",         "we removed your page",      "page isn't available",
        "page is not available",          "page has been suspended",   "your page is suspended"};
    return marks;
}

const std::vector<std::string>& PAGE_RESTRICT_MARKS() {
    static const std::vector<std::string> marks{
        "your page is restricted", "restrictions on your page", "page has reduced distribution",
        "page's reach is restricted"};
    return marks;
}

const std::vector<std::string>& VERIFY_MARKS() {
    static const std::vector<std::string> marks{"confirm your identity",
                                                "we need more information"};
    return marks;
}

bool contains_any(std::string_view lower_html, const std::vector<std::string>& marks) {
    return std::any_of(marks.begin(), marks.end(), [&](const std::string& m) {
        return lower_html.find(m) != std::string_view::npos;
    });
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    return out;
}

namespace {

// The decision both checks share, first rule first; they differ in the address part that
// means a checkpoint and in whether the cookie is tested again.
AccountHealth home_status(std::string_view lower_url, std::string_view lower_html,
                          std::string_view checkpoint, bool logged_in) {
    if (contains_any(lower_html, DISABLED_MARKS())) return AccountHealth::disabled;
    if (lower_url.find(checkpoint) != std::string_view::npos ||
        contains_any(lower_html, VERIFY_MARKS()))
        return AccountHealth::verify;
    if (contains_any(lower_html, BLOCK_MARKS())) return AccountHealth::block;
    if (lower_url.find("login") != std::string_view::npos) return AccountHealth::logout;
    return logged_in ? AccountHealth::ok : AccountHealth::logout;
}

}  // namespace

std::string account_status_of(std::string_view lower_url, std::string_view lower_html,
                              bool logged_in) {
    return std::string(health_text(home_status(lower_url, lower_html, "checkpoint", logged_in)));
}

AccountHealth session_status_of(std::string_view lower_url, std::string_view lower_html) {
    return home_status(lower_url, lower_html, "/checkpoint", true);
}

std::string check_account(const std::string& profile_name, const app::LogFn& log) {
    auto browser = _launch(profile_name, OFFSCREEN());
    std::string status;
    try {
        auto tab = browser->first_tab();
        if (!_logged_in(*browser)) {
            status = "logout";
        } else {
            tab->navigate(WWW_ORIGIN() + "/");
            std::this_thread::sleep_for(std::chrono::milliseconds(_w(4000)));
            std::string url = lower(tab->url());
            std::string html;
            try {
                html = lower(tab->content());
            } catch (const std::exception&) {
                // An unreadable page counts as one without marks.
            }
            status = account_status_of(url, html, _logged_in(*browser));
        }
    } catch (const std::exception& e) {
        if (log) log(std::string("  status check error: ") + e.what());
        status = "error";
    }
    browser->close();
    return status;
}

}  // namespace browser
