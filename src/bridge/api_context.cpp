/*
 * Supplies the command groups with the clock, the browser limit and the desktop opener, preferring
 * a replacement from the options where one is set.
 */
#include "bridge/api_context.hpp"

#include <algorithm>

#include "app/json_util.hpp"
#include "platform/desktop.hpp"

namespace bridge {

app::Clock& ApiContext::clock() const {
    return opts.engine_deps.clock ? *opts.engine_deps.clock : app::real_clock();
}

int ApiContext::concurrency() const {
    return cfg.read([](const Json& c) {
        const Json* v = app::field(c, "concurrency");
        auto n = v ? app::whole_number(*v) : std::nullopt;
        // Out-of-range numbers are clamped, so 0 gives 1 and 10 gives 6; a missing or non-whole
        // value gives 2.
        return n ? static_cast<int>(std::clamp<long long>(*n, 1, 6)) : 2;
    });
}

void ApiContext::open_outside(const std::string& target) const {
    if (opts.opener)
        opts.opener(target);
    else
        platform::open_in_desktop(target);
}

Json ApiContext::open_folder_outside(const std::string& dir) const {
    try {
        open_outside(dir);
        return Json{{"ok", true}, {"path", dir}};
    } catch (const std::exception& e) {
        return Json{{"ok", false}, {"reason", e.what()}, {"path", dir}};
    }
}

}  // namespace bridge
