#include "browser/account/login_flow.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "browser/cdp/browser_error.hpp"
#include "browser/launch.hpp"
#include "browser/origins.hpp"
#include "browser/timing.hpp"

namespace browser {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto FIRST_NAVIGATION_TIMEOUT = 45s;
// The wait between two looks at the manual session; not scaled, it only paces the loop.
constexpr auto SESSION_POLL = 400ms;
// The login poll; not scaled either.
constexpr auto LOGIN_POLL = 1s;

std::mutex watcher_mu;  // guards watcher
LoginWindowWatcher watcher;

LoginWindowWatcher current_watcher() {
    std::lock_guard lock(watcher_mu);
    return watcher;
}

// A browser on the account's profile with the site's home page in its first tab.
struct OpenedBrowser {
    std::unique_ptr<cdp::Browser> browser;
    std::shared_ptr<cdp::Tab> tab;
};

// Starts Chrome on the profile with `flags`, opens the home page and tells the user what
// to do next (`hint`, after the profile's tag). A failed first page only logs: the user
// can navigate by hand.
OpenedBrowser open_home(const std::string& profile_name, const std::vector<std::string>& flags,
                        const app::LogFn& log, const std::string& hint) {
    OpenedBrowser opened;
    opened.browser = _launch(profile_name, flags);
    opened.tab = opened.browser->first_tab();
    try {
        opened.tab->navigate(WWW_ORIGIN() + "/", FIRST_NAVIGATION_TIMEOUT);
    } catch (const std::exception& e) {
        log(std::string("open failed: ") + e.what());
    }
    log("[" + profile_name + "] " + hint);
    return opened;
}

// Waits for the user; true when the finish button was pressed in time.
bool wait_for_user(cdp::Browser& browser, const std::string& tag, const app::LogFn& log,
                   const app::StopFn& should_stop, const app::StopFn& proceed) {
    const auto deadline = Clock::now() + LOGIN_WAIT;
    bool announced = false;
    while (Clock::now() < deadline && !should_stop() && !proceed()) {
        // Once the login is seen, the cookies are left alone until the user goes on.
        if (!announced && _logged_in(browser)) {
            log(tag +
                " login detected ✓ — jab tayyar ho (VPN/extra ke baad) '✅ Fetch pages & finish' "
                "dabao.");
            announced = true;
        }
        std::this_thread::sleep_for(LOGIN_POLL);
    }
    return proceed();
}

}  // namespace

void set_login_window_watcher(LoginWindowWatcher w) {
    std::lock_guard lock(watcher_mu);
    watcher = std::move(w);
}

void open_session(const std::string& profile_name, const app::LogFn& log,
                  const app::StopFn& should_stop, int minutes) {
    const std::string tag = "[" + profile_name + "]";
    auto [browser, tab] = open_home(profile_name, VISIBLE(), log,
                                    "browser khula hai — manual kaam karlo. Band karne ke liye bas "
                                    "window close kardo (task khud ruk jayega) ya app me Stop "
                                    "dabao.");
    const auto deadline = Clock::now() + std::chrono::minutes(std::max(1, minutes));
    auto closed = std::make_shared<std::atomic<bool>>(false);
    try {
        tab->on_close([closed] { closed->store(true); });
    } catch (const std::exception&) {
        // Without the event the loop still sees the window go through its tab list.
    }
    try {
        while (Clock::now() < deadline && !should_stop()) {
            if (closed->load() || !browser->connected() || browser->tabs().empty()) break;
            tab->wait_closed(SESSION_POLL);
        }
    } catch (const cdp::ConnectionClosed&) {
        // A browser that went away mid-look ends the session like a closed window.
    } catch (const cdp::TargetClosed&) {
        // So does a tab that closed while the tab list was read.
    }
    browser->close();
    log(tag + " browser session ended.");
}

std::vector<DiscoveredPage> login_and_fetch(const std::string& profile_name, const app::LogFn& log,
                                            const app::StopFn& should_stop,
                                            const app::StopFn& proceed) {
    const std::string tag = "[" + profile_name + "]";
    auto [browser, tab] = open_home(profile_name, BARE(), log,
                                    "browser khula hai — login karo, VPN/extra kaam karlo, phir "
                                    "app mein '✅ Fetch pages & finish' dabao.");
    if (auto w = current_watcher()) w(*browser, *tab);

    if (!wait_for_user(*browser, tag, log, should_stop, proceed)) {
        log(tag + " cancelled — koi page fetch nahi hua.");
        browser->close();
        return {};
    }
    if (!_logged_in(*browser)) {
        log(tag + " login not done — closing.");
        browser->close();
        return {};
    }
    log(tag + " login done. Pages fetch ho rahe hain...");
    auto pages = scrape_from_home(*tab, log, _w(10000));
    browser->close();
    return pages;
}

}  // namespace browser
