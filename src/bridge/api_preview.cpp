// The queue preview command: what the next run would post, without a browser.
#include "app/json_util.hpp"
#include "bridge/api.hpp"
#include "engine/preview.hpp"

namespace bridge {

Json Api::preview(const std::string& page_id) {
    // Only what the preview reads is copied out of the lock; probing the files happens
    // outside it.
    Json doc = cfg_.read([](const Json& c) {
        return Json{{"pages", c.value("pages", Json::array())},
                    {"account_status", c.value("account_status", Json::object())}};
    });
    std::optional<std::string> id;
    if (!page_id.empty()) id = page_id;
    return engine::preview_run(doc, id, app::to_local(engine_->clock().now()),
                               engine_->deps().preflight);
}

}  // namespace bridge
