// A page's own time zone, and the list of zones the editor offers.
#include "app/json_util.hpp"
#include "app/kinds.hpp"
#include "app/time_zone.hpp"
#include "bridge/page_commands.hpp"
#include "bridge/page_records.hpp"
#include "bridge/settings_commands.hpp"

namespace bridge {

Json PageCommands::set_page_timezone(const std::string& page_id, const Json& zone) {
    if (auto refused = unknown_page(ctx_.cfg, page_id)) return *refused;
    // Null is taken as the empty string, which further down means the page has no zone of its own.
    const Json value = zone.is_null() ? Json("") : zone;
    if (auto why = app::validate_page_zone(value)) return Json{{"ok", false}, {"reason", *why}};
    // get() throws on a value that is not a string, so the check has to come first.
    const std::string name = app::trim(value.get<std::string>());
    ctx_.cfg.update([&](Json& c) {
        if (Json* pg = find_page(c, page_id)) {
            // A blank zone removes the key instead of storing "". For example, "  " trims to ""
            // and erases the entry, and the answer then carries "" as the zone.
            if (name.empty())
                pg->erase("timezone");
            else
                (*pg)["timezone"] = name;
        }
    });
    return Json{{"ok", true}, {"timezone", name}};
}

Json SettingsCommands::time_zones() {
    return Json{{"ok", true},
                {"supported", app::zones_supported()},
                {"computer", app::computer_zone_name()},
                {"zones", app::zone_names()}};
}

}  // namespace bridge
