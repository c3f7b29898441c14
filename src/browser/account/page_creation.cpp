#include "browser/account/page_creation.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "app/json_util.hpp"
#include "browser/cdp/browser.hpp"
#include "browser/debug_capture.hpp"
#include "browser/launch.hpp"
#include "browser/origins.hpp"
#include "browser/publish/composer_session.hpp"
#include "browser/site_check.hpp"
#include "browser/site_texts.hpp"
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

constexpr const char* FLOW = "page_creation";

std::vector<std::string> labels(const char* step) {
    return site_labels(FLOW, step);
}

// A field named by one of the step's labels: its own name first, then its placeholder,
// then a label that holds the text.
std::vector<Locator> fields(cdp::Tab& page, const std::vector<std::string>& names) {
    std::vector<Locator> out;
    for (const auto& n : names) {
        out.push_back(page.label(n, Match::exact));
        out.push_back(page.placeholder(n));
        out.push_back(page.label(n));
    }
    return out;
}

std::vector<Locator> category_fields(cdp::Tab& page) {
    std::vector<Locator> out = fields(page, labels("category"));
    for (const auto& role : labels("category_field"))
        out.push_back(page.role(role, "", Match::any));
    return out;
}

std::vector<Locator> suggestions(cdp::Tab& page) {
    std::vector<Locator> out;
    for (const auto& role : labels("suggestion")) out.push_back(page.role(role, "", Match::any));
    for (const auto& css : labels("suggestion_selector")) out.push_back(page.css(css));
    return out;
}

// The buttons of the create step, each label in turn.
std::vector<Locator> create_buttons(cdp::Tab& page) {
    std::vector<Locator> out;
    for (const auto& l : labels("create")) out.push_back(page.role("button", l, Match::contains));
    return out;
}

// The first enabled create button (the form renders a disabled duplicate).
std::optional<Locator> enabled_create_button(cdp::Tab& page) {
    for (const auto& buttons : create_buttons(page)) {
        try {
            if (auto b = ComposerSession::_any_enabled(buttons)) return b;
        } catch (const std::exception&) {
            // Redrawn under the look; the next label or pass sees the new form.
        }
    }
    return std::nullopt;
}

// True when any of the lookups finds something on the form (enabled or not).
bool any_present(const std::vector<Locator>& lookups) {
    for (const auto& l : lookups) {
        try {
            if (l.count() > 0) return true;
        } catch (const std::exception&) {
            // Counted as absent; a failure then names what was looked for.
        }
    }
    return false;
}

// A step of the form that cannot go on, with the buttons the page shows, logged once.
PageCreation failed(cdp::Tab& page, const app::LogFn& log, const char* step, StepCause cause,
                    const char* capture) {
    StepFailure f{FLOW, step, cause, labels(step), {}, ""};
    try {
        f.seen = buttons_on_page(page);
    } catch (const std::exception&) {
        // The failure stands without the list.
    }
    log("    " + step_failure_text(f));
    _dbg(page, capture);
    return {false, std::move(f)};
}

// Announcement pop-ups over the form, closed the way the composers close them.
void dismiss_coachmarks(cdp::Tab& page) {
    ComposerSession routines("");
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
        for (const auto& text : labels("done"))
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

// The name field, or nothing when none of the step's labels names one.
std::optional<Locator> name_field(cdp::Tab& page) {
    for (const auto& candidate : fields(page, labels("name")))
        if (candidate.count() > 0) return candidate.first();
    return std::nullopt;
}

bool type_name(Locator& field, const std::string& name, const app::LogFn& log) {
    try {
        field.click();
        field.clear();
        field.type(name, key_delay(35));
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
            ok = _create_one_page(*tab, name, category, log, rng).created;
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

PageCreation _create_one_page(cdp::Tab& page, const std::string& name, const std::string& category,
                              const app::LogFn& log, std::mt19937_64& rng) {
    page.navigate(CREATE_PAGE_URL(), FORM_NAVIGATION_TIMEOUT);
    wait_ms(_w(6000));
    dismiss_coachmarks(page);

    auto field = name_field(page);
    if (!field) return failed(page, log, "name", StepCause::control_not_found, "createpage_noname");
    if (!type_name(*field, name, log))
        return failed(page, log, "name", StepCause::time_out, "createpage_noname");
    wait_ms(_w(1200));
    // A form without its create button or category field is a changed form: no category
    // is tried in vain.
    if (!any_present(create_buttons(page)))
        return failed(page, log, "create", StepCause::control_not_found, "createpage_nocreate");
    if (!any_present(category_fields(page)))
        return failed(page, log, "category", StepCause::control_not_found, "createpage_nocat");
    std::optional<Locator> button;
    if (!category.empty()) {
        // The user's category, and no other in its place.
        _pick_category(page, category, log);
        button = enabled_create_button(page);
        if (!button) {
            log("    the form did not take the category \"" + category +
                "\" \u2014 choose one it suggests (such as Digital creator) and try again.");
            return failed(page, log, "create", StepCause::stayed_disabled, "createpage_nocat");
        }
        log("    category set: " + category);
    } else {
        button = enabled_create_button(page);
        if (!button) button = choose_category(page, log, rng);
    }
    if (!button) {
        log("    could not set a category that enables 'Create Page' (FB page-create UI may have "
            "changed).");
        return failed(page, log, "create", StepCause::stayed_disabled, "createpage_nocat");
    }
    try {
        button->force_click(CREATE_CLICK_TIMEOUT);
    } catch (const std::exception& e) {
        log(std::string("    create click failed: ") + e.what());
        return failed(page, log, "create", StepCause::time_out, "createpage_noclick");
    }
    // The site's answer to the click is a round trip too: a small timing scale does not
    // shorten this wait below CREATED_WAIT_MIN.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::duration<double>(_ws(25))),
                                   CREATED_WAIT_MIN);
    while (true) {
        if (created(page)) {
            _dbg(page, "createpage_after");
            return {true, std::nullopt};
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        wait_ms(_w(1500));
    }
    return failed(page, log, "done", StepCause::unconfirmed, "createpage_after");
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
