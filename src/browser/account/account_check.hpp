// The account health check of the account tree, and the text-mark tables with which
// account and page troubles are recognised in a page's HTML (the posting session uses
// the same tables for its own checks).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/json.hpp"
#include "browser/poster_iface.hpp"

namespace browser {

// Each entry is matched as a substring of the lower-cased full HTML of a page.
// The account is disabled or suspended.
const std::vector<std::string>& DISABLED_MARKS();
// The account is temporarily blocked from a feature (one entry has the typographic
// apostrophe U+2019).
const std::vector<std::string>& BLOCK_MARKS();
// A page unpublished, removed or suspended.
const std::vector<std::string>& PAGE_SUSPEND_MARKS();
// A page with restricted reach.
const std::vector<std::string>& PAGE_RESTRICT_MARKS();
// The account is held at a checkpoint and asked to confirm its identity.
const std::vector<std::string>& VERIFY_MARKS();

// True when any mark occurs in `lower_html`.
bool contains_any(std::string_view lower_html, const std::vector<std::string>& marks);
// ASCII lower case (the marks are ASCII but for the apostrophe, which has no case).
std::string lower(std::string_view text);

// The account status of a loaded home page: "disabled", "verify", "block", "logout" or
// "ok", from its lower-cased address and HTML and whether the login cookie is still there.
std::string account_status_of(std::string_view lower_url, std::string_view lower_html,
                              bool logged_in);

// The same for the posting session's own check (`Poster.health`), which looks for
// "/checkpoint" in the address and does not test the cookie again after the load.
AccountHealth session_status_of(std::string_view lower_url, std::string_view lower_html);

// Opens the profile hidden, loads the main site's home page and classifies it: "ok",
// "verify", "block", "disabled", "logout", or "error" when the check itself failed (logged
// as "  status check error: {e}"). A launch failure is thrown (cdp::BrowserError).
std::string check_account(const std::string& profile_name, const app::LogFn& log);

}  // namespace browser
