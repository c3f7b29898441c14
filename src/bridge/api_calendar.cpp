// The calendar command: the days ahead as the next run will fill them, without a browser.
#include "app/json_util.hpp"
#include "bridge/api.hpp"
#include "engine/calendar.hpp"

namespace bridge {

Json Api::calendar(const std::string& from_date, const std::string& to_date, const std::string& page_id) {
    // As for the preview: only what the walk reads is copied out of the lock.
    Json doc = cfg_.read([](const Json& c) {
        return Json{{"pages", c.value("pages", Json::array())},
                    {"account_status", c.value("account_status", Json::object())}};
    });
    std::optional<std::string> id;
    if (!page_id.empty()) id = page_id;
    return engine::calendar_run(doc, app::trim(from_date), app::trim(to_date), id,
                                app::to_local(engine_->clock().now()), engine_->deps().preflight,
                                engine::last_status_by_file(history_file()));
}

}  // namespace bridge
