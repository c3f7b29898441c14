#include "browser/page_creation.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "app/json_util.hpp"
#include "browser/cdp/browser.hpp"
#include "browser/debug_capture.hpp"
#include "browser/launch.hpp"
#include "browser/origins.hpp"
#include "browser/poster.hpp"
#include "browser/timing.hpp"

namespace browser {

namespace {

using namespace std::chrono_literals;
using cdp::Locator;
using cdp::Match;

constexpr auto FORM_NAVIGATION_TIMEOUT = 90s;
constexpr auto SUGGESTION_CLICK_TIMEOUT = 4s;
constexpr auto CREATE_CLICK_TIMEOUT = 8s;
// The suggestions of a typed category come from the site (a round trip on the real one),
// so their wait is not shortened below this by a small timing scale.
constexpr std::chrono::milliseconds SUGGESTION_WAIT_MIN = 2600ms;
constexpr std::chrono::milliseconds SUGGESTION_POLL = 50ms;
constexpr std::chrono::milliseconds CREATED_WAIT_MIN = 5000ms;

std::vector<Locator> name_fields(cdp::Tab& page) {
    return {page.css("input[aria-label=\"Page name\"]"), page.placeholder("Page name"),
            page.label("Page name")};
}

std::vector<Locator> category_fields(cdp::Tab& page) {
    return {page.css("input[aria-label=\"Category\"]"), page.placeholder("Category"),
            page.label("Category"), page.role("combobox", "", Match::any)};
}

std::vector<Locator> suggestions(cdp::Tab& page) {
    return {page.role("option", "", Match::any), page.css("[role=\"listbox\"] [role=\"option\"]"),
            page.css("ul[role=\"listbox\"] li"), page.css("[role=\"menuitem\"]")};
}

// The first enabled "Create Page" button (the form renders a disabled duplicate).
std::optional<Locator> enabled_create_button(cdp::Tab& page) {
    try {
        return Poster::_any_enabled(page.role("button", "Create Page", Match::contains));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Announcement pop-ups over the form, closed the way the composers close them.
void dismiss_coachmarks(cdp::Tab& page) {
    Poster routines("");
    routines._dismiss_coachmarks(page);
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// True when the page has left the form or shows a success text.
bool created(cdp::Tab& page) {
    try {
        const std::string url = lower(page.url());
        if (url.find("/pages/create") == std::string::npos) return true;
        for (const auto& text : CREATE_SUCCESS_TEXTS())
            if (page.text(text).count() > 0) return true;
    } catch (const std::exception&) {
        // The document is changing under the look; the next pass sees the new one.
    }
    return false;
}

// The first visible suggestion among the candidates, or nothing.
std::optional<Locator> visible_suggestion(cdp::Tab& page) {
    for (const auto& option : suggestions(page)) {
        auto first = option.first();
        if (option.count() > 0 && first.is_visible()) return first;
    }
    return std::nullopt;
}

// Waits until the suggestions for the typed text show: a visible suggestion that holds the
// text (the list left from the previous category may still be up for a moment). At the end
// of the wait any visible suggestion is taken, as the site may word its suggestions
// otherwise.
std::optional<Locator> wait_for_suggestion(cdp::Tab& page, const std::string& text) {
    const auto limit = std::max(std::chrono::milliseconds(_w(2600)), SUGGESTION_WAIT_MIN);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const std::string wanted = lower(text);
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto first = visible_suggestion(page)) {
            try {
                if (lower(first->inner_text()).find(wanted) != std::string::npos) return first;
            } catch (const std::exception&) {
                // Redrawn under the look; the next pass sees the new list.
            }
        }
        std::this_thread::sleep_for(SUGGESTION_POLL);
    }
    return visible_suggestion(page);
}

bool type_name(cdp::Tab& page, const std::string& name, const app::LogFn& log) {
    std::optional<Locator> field;
    for (const auto& candidate : name_fields(page)) {
        if (candidate.count() > 0) {
            field = candidate.first();
            break;
        }
    }
    if (!field) {
        log("    name field not found (FB page-create UI changed?).");
        _dbg(page, "createpage_noname");
        return false;
    }
    try {
        field->click();
        field->clear();
        field->type(name, key_delay(35));
    } catch (const std::exception& e) {
        log(std::string("    could not type name: ") + e.what());
        return false;
    }
    return true;
}

// Tries the categories in a fresh random order until the create button is enabled.
std::optional<Locator> choose_category(cdp::Tab& page, const app::LogFn& log,
                                       std::mt19937_64& rng) {
    std::vector<std::string> order = SAFE_CATEGORIES();
    std::shuffle(order.begin(), order.end(), rng);
    for (const auto& category : order) {
        _pick_category(page, category, log);
        if (auto button = enabled_create_button(page)) {
            log("    category set: " + category);
            return button;
        }
    }
    return std::nullopt;
}

}  // namespace

const std::vector<std::string>& SAFE_CATEGORIES() {
    static const std::vector<std::string> categories{
        "Video creator",   "Digital creator", "Blogger",   "Personal blog", "Entertainment website",
        "Just for fun",    "Public figure",   "Community", "Media",         "Musician/band",
        "Product/service", "Website",         "Art",       "Comedian"};
    return categories;
}

const std::vector<std::string>& CREATE_SUCCESS_TEXTS() {
    static const std::vector<std::string> texts{"Set up your Page",      "Add profile picture",
                                                "was created",           "Complete your Page",
                                                "Add a profile picture", "Add cover photo"};
    return texts;
}

std::string CREATE_PAGE_URL() {
    return WWW_ORIGIN() + "/pages/create/?ref_type=comet_home";
}

std::vector<std::string> create_pages(const std::string& profile_name,
                                      const std::vector<std::string>& names,
                                      const std::string& category, const app::LogFn& log,
                                      const app::StopFn& should_stop, bool hidden) {
    std::vector<std::string> todo;
    for (const auto& n : names)
        if (auto t = app::trim(n); !t.empty()) todo.push_back(t);
    if (todo.empty()) return {};

    auto browser = _launch(profile_name, hidden ? OFFSCREEN() : VISIBLE());
    auto tab = browser->first_tab();
    if (!_logged_in(*browser)) {
        log("  not logged in — please log in first (Add account).");
        browser->close();
        return {};
    }
    std::mt19937_64 rng{std::random_device{}()};
    std::vector<std::string> made;
    for (std::size_t i = 0; i < todo.size(); ++i) {
        if (should_stop && should_stop()) break;
        const std::string& name = todo[i];
        log("  [" + std::to_string(i + 1) + "/" + std::to_string(todo.size()) +
            "] creating page: " + name);
        bool ok = false;
        try {
            ok = _create_one_page(*tab, name, category, log, rng);
        } catch (const std::exception& e) {
            log(std::string("    error: ") + e.what());
        }
        if (ok) {
            made.push_back(name);
            log("    OK created: " + name);
        } else {
            log("    FAILED: " + name);
        }
        wait_ms(_w(2500));
    }
    browser->close();
    return made;
}

bool _create_one_page(cdp::Tab& page, const std::string& name, const std::string& category,
                      const app::LogFn& log, std::mt19937_64& rng) {
    page.navigate(CREATE_PAGE_URL(), FORM_NAVIGATION_TIMEOUT);
    wait_ms(_w(6000));
    dismiss_coachmarks(page);

    if (!type_name(page, name, log)) return false;
    wait_ms(_w(1200));
    std::optional<Locator> button;
    if (!category.empty()) {
        // The user's category, and no other in its place.
        _pick_category(page, category, log);
        button = enabled_create_button(page);
        if (!button) {
            log("    the form did not take the category \"" + category +
                "\" \u2014 choose one it suggests (such as Digital creator) and try again.");
            _dbg(page, "createpage_nocat");
            return false;
        }
        log("    category set: " + category);
    } else {
        button = enabled_create_button(page);
        if (!button) button = choose_category(page, log, rng);
    }
    if (!button) {
        log("    could not set a category that enables 'Create Page' (FB page-create UI may have "
            "changed).");
        _dbg(page, "createpage_nocat");
        return false;
    }
    try {
        button->force_click(CREATE_CLICK_TIMEOUT);
    } catch (const std::exception& e) {
        log(std::string("    create click failed: ") + e.what());
        return false;
    }
    // The site's answer to the click is a round trip too: a small timing scale does not
    // shorten this wait below CREATED_WAIT_MIN.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::duration<double>(_ws(25))),
                                   CREATED_WAIT_MIN);
    bool success = false;
    while (true) {
        if (created(page)) {
            success = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        wait_ms(_w(1500));
    }
    _dbg(page, "createpage_after");
    return success;
}

void _pick_category(cdp::Tab& page, const std::string& text, const app::LogFn&) {
    for (const auto& candidate : category_fields(page)) {
        try {
            if (candidate.count() == 0) continue;
            auto field = candidate.first();
            field.click();
            try {
                field.clear();
            } catch (const std::exception&) {
                // Typing over what is left still brings up the suggestions.
            }
            field.type(text, key_delay(70));
            if (auto first = wait_for_suggestion(page, text)) {
                first->click(SUGGESTION_CLICK_TIMEOUT);
                wait_ms(_w(900));
                return;
            }
            field.press("ArrowDown");
            wait_ms(_w(500));
            field.press("Enter");
            wait_ms(_w(900));
            return;
        } catch (const std::exception&) {
            // This field did not take the category; the next candidate may.
        }
    }
}

}  // namespace browser
