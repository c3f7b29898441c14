// The page and account records of the configuration as the commands look them up: copies
// taken under the lock, the refusals for ids that name nothing, and removing pages.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/config_store.hpp"
#include "app/json.hpp"

namespace bridge {

using app::Json;

// A copy of the page record of `page_id`.
std::optional<Json> page_record(const app::ConfigStore& cfg, const std::string& page_id);
// The account id of a page (empty for a page without one); nothing for an unknown page.
std::optional<std::string> account_of_page(const app::ConfigStore& cfg, const std::string& page_id);
// (account id, display name) of every account, as app::accounts_list gives them.
std::vector<std::pair<std::string, std::string>> accounts_list(const app::ConfigStore& cfg);

// The refusal for a page id that names no page ("No page with id X.").
Json no_page(const std::string& page_id);
// That refusal for a page id that names no page, or nothing.
std::optional<Json> unknown_page(const app::ConfigStore& cfg, const std::string& page_id);
// The same for every id of a list; the refusal names the first one missing.
std::optional<Json> unknown_pages(const app::ConfigStore& cfg,
                                  const std::vector<std::string>& page_ids);
// The refusal for an account id that names no account: one of `accounts_list`, or
// "manual" while a page has no account; nothing when it names one.
std::optional<Json> unknown_account(const app::ConfigStore& cfg, const std::string& account_id);

// The refusal of a yes/no argument that is neither true, false nor left out (null): a text
// such as "no" or "false", a number. Only JSON true asks for the change.
std::optional<Json> refuse_non_boolean(const Json& value, const std::string& name);

// Whether a page belongs to an account; "manual" holds the pages without an account.
bool belongs_to(const Json& pg, const std::string& account_id);
// The page record of `page_id` inside the document `c`, or null.
Json* find_page(Json& c, const std::string& page_id);
// Drops from the document `c` every page that `gone` picks, and the analytics, monetization
// and history records of pages that are no longer there.
void remove_pages(Json& c, const std::function<bool(const Json&)>& gone);

}  // namespace bridge
