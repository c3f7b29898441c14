// The per-kind name lists a page record keeps: "{kind}_done" (posted files that could not
// leave their folder) and "{kind}_unconfirmed" (files whose Share was pressed while no
// confirmation came; a run never offers them until the user settles or clears them).
#pragma once

#include <string>
#include <string_view>

#include "app/json.hpp"

namespace engine {

// Adds `name` to the list `key` of the page `page_id` in the configuration document (the list
// is made when missing); false when the page is not there.
bool add_page_name(app::Json& cfg, std::string_view page_id, const std::string& key,
                   const std::string& name);
// Removes `name` from that list; false when the page or the name is not there.
bool remove_page_name(app::Json& cfg, std::string_view page_id, const std::string& key,
                      const std::string& name);
// Sets `name` in the object `key` of the page (made when missing) to `value`; false when the
// page is not there. "{kind}_unconfirmed_info" keeps, per unconfirmed file, what its post
// went out with: {caption, scheduled_for, at}.
bool set_page_entry(app::Json& cfg, std::string_view page_id, const std::string& key,
                    const std::string& name, app::Json value);
// Removes `name` from that object (and the object when it is left empty).
bool remove_page_entry(app::Json& cfg, std::string_view page_id, const std::string& key,
                       const std::string& name);
// Whether the page record's list `key` holds `name`.
bool page_has_name(const app::Json& pg, const std::string& key, const std::string& name);

}  // namespace engine
