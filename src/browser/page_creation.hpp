// Page creation: fills the main site's page-creation form once per name in the account's
// browser. The form wants a category before its create button is enabled: the one the user
// chose (the window asks for it), or, when none was given, general-purpose categories in a
// fresh random order per page.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "app/json.hpp"
#include "browser/cdp/tab.hpp"

namespace browser {

// The candidate categories (also the window's suggestions).
const std::vector<std::string>& SAFE_CATEGORIES();
// Texts of which any, on the page after the click, means the page was created.
const std::vector<std::string>& CREATE_SUCCESS_TEXTS();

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

// Creates one page on the open tab; true on success. Throws when the form cannot be opened.
bool _create_one_page(cdp::Tab& page, const std::string& name, const std::string& category,
                      const app::LogFn& log, std::mt19937_64& rng);

// Types one category into the category field and selects a suggestion.
void _pick_category(cdp::Tab& page, const std::string& text, const app::LogFn& log);

}  // namespace browser
