// The fault programs' Api options: an Api over a data folder that reaches nothing outside
// the machine, so that any input can be thrown at it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/clock.hpp"
#include "bridge/api.hpp"
#include "unit/engine/fake_poster.hpp"

namespace fault_tests {

// No notification or opened file, the network always up, posts answered by `script` on
// `clock`, no IP rotation, activity or Drive top-up, and every account checked "ok".
inline bridge::ApiOptions scripted_options(const std::filesystem::path& data,
                                           engine_test::PosterScript& script,
                                           app::FakeClock& clock) {
    bridge::ApiOptions o;
    o.data_dir = data;
    o.notifier = [](const std::string&, const std::string&) { return true; };
    o.opener = [](const std::string&) {};
    o.engine_deps.clock = &clock;
    o.engine_deps.poster_factory = engine_test::factory_for(script);
    o.engine_deps.online = [] { return true; };
    o.engine_deps.rotate_ip = [](const app::LogFn&) { return true; };
    o.engine_deps.scroll_active = [](const std::string&, int, const app::LogFn&,
                                     const app::StopFn&) {};
    o.engine_deps.ensure_available = [](const app::Json&, app::PostKind, const std::string&, int,
                                        const app::LogFn&, const app::StopFn&) { return 0; };
    o.onboarding.check_account = [](const std::string&, const app::LogFn&) {
        return std::string("ok");
    };
    return o;
}

// The rest of onboarding scripted too: a login that finds no page, a manual session that
// ends at once, one page found in Business Suite, page creation that makes every name.
inline void script_onboarding(bridge::ApiOptions& o) {
    o.onboarding.login_and_fetch = [](const std::string&, const app::LogFn&, const app::StopFn&,
                                      const app::StopFn&) {
        return std::vector<browser::DiscoveredPage>{};
    };
    o.onboarding.open_session = [](const std::string&, const app::LogFn&, const app::StopFn&, int) {
    };
    o.onboarding.fetch_pages_biz = [](const std::string&, const app::LogFn&) {
        return std::vector<browser::DiscoveredPage>{{"1", "One"}};
    };
    o.onboarding.create_pages = [](const std::string&, const std::vector<std::string>& names,
                                   const std::string&, const app::LogFn&, const app::StopFn&,
                                   bool) { return names; };
}

}  // namespace fault_tests
