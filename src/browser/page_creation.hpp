// Page creation: fills the main site's page-creation form once per name in the account's
// browser. The form wants a category before its create button is enabled: the one the user
// chose (the window asks for it), or, when none was given, general-purpose categories in a
// fresh random order per page. The form's labels come from the site-texts table (flow
// "page_creation"); a step that cannot go on is answered as a typed step failure.
#pragma once

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/json.hpp"
#include "browser/cdp/tab.hpp"
#include "browser/step_failure.hpp"

namespace browser {

// The candidate categories (also the window's suggestions).
const std::vector<std::string>& SAFE_CATEGORIES();
// The form's address on the main site.
std::string CREATE_PAGE_URL();

// Creates a page for each name (trimmed; empty ones dropped) in `category` and gives the
// names that were created, in the order given. A category the form does not take fails
// that page (no other is put in its place). `hidden` chooses the off-screen window. No
// browser is opened when no name is left; a launch error is thrown.
std::vector<std::string> create_pages(const std::string& profile_name,
                                      const std::vector<std::string>& names,
                                      const std::string& category, const app::LogFn& log,
                                      const app::StopFn& should_stop, bool hidden);

// What one page's creation came to: created, or the step of the form that could not go on.
struct PageCreation {
    bool created = false;
    std::optional<StepFailure> failure;  // set when not created
};

// Creates one page on the open tab. Throws when the form cannot be opened.
PageCreation _create_one_page(cdp::Tab& page, const std::string& name, const std::string& category,
                              const app::LogFn& log, std::mt19937_64& rng);

// Types one category into the category field and selects a suggestion.
void _pick_category(cdp::Tab& page, const std::string& text, const app::LogFn& log);

}  // namespace browser
