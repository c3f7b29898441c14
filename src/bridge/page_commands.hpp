// The page commands: the page editor, the page toggles, bulk changes, removing a page, and
// setting up many pages at once (folders by the pages' names, the pages as a spreadsheet).
#pragma once

#include <string>

#include "app/json.hpp"
#include "bridge/api_context.hpp"

namespace bridge {

class PageCommands {
  public:
    explicit PageCommands(ApiContext& ctx) : ctx_(ctx) {}

    Json get_page(const std::string& page_id);
    // Stores the settings given (per kind, only the keys given). With `base` (the same keys
    // with the values the editor loaded), a key that changed on the page since then refuses
    // the whole call: "This page was changed elsewhere — reload?".
    Json save_page(const std::string& page_id, const Json& settings, const Json* base = nullptr);
    Json toggle_page(const std::string& page_id);
    Json set_pages_enabled(const std::string& account_id, const Json& enabled);
    Json bulk_apply(const Json& page_ids, const Json& fields);
    // The page's own time zone (an IANA name; blank: the computer's). Refused for a name
    // the computer's time-zone database does not know.
    Json set_page_timezone(const std::string& page_id, const Json& zone);
    Json remove_page(const std::string& page_id);

    // For each selected page, the sub-folder of `root` named after it becomes its folder for
    // `kind` when `apply` is true (and, with `create_missing`, a missing one is created);
    // otherwise only says what would match.
    Json apply_folder_pattern(const Json& page_ids, const std::string& kind,
                              const std::string& root, const Json& apply,
                              const Json& create_missing);
    // Writes every page (identity and per-kind settings, never its token) as a CSV sheet.
    Json export_pages(const std::string& path);
    // Reads such a sheet back: rows matched by page id, every cell checked like the editor's
    // values; answers the changes and the refused cells, and stores the changes only when
    // `apply` is true.
    Json import_pages(const std::string& path, const Json& apply);

  private:
    ApiContext& ctx_;
};

}  // namespace bridge
