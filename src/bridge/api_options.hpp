// What an Api is made with: the data folder, the engine's seams and the outside operations
// that tests replace with scripted ones.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/json.hpp"
#include "bridge/daily_time.hpp"
#include "browser/page_discovery.hpp"
#include "browser/site_check.hpp"
#include "engine/engine.hpp"
#include "net/updater.hpp"

namespace bridge {

using app::Json;

// The browser operations behind the onboarding commands. Each one left empty is the real
// operation (tests put scripted ones in).
struct OnboardingOps {
    // profile, log, should_stop, proceed -> the discovered pages
    std::function<std::vector<browser::DiscoveredPage>(const std::string&, const app::LogFn&,
                                                       const app::StopFn&, const app::StopFn&)>
        login_and_fetch;
    // profile, log, should_stop, minutes
    std::function<void(const std::string&, const app::LogFn&, const app::StopFn&, int)>
        open_session;
    // profile, log -> the discovered pages
    std::function<std::vector<browser::DiscoveredPage>(const std::string&, const app::LogFn&)>
        fetch_pages_biz;
    // profile, log -> the account status
    std::function<std::string(const std::string&, const app::LogFn&)> check_account;
    // profile, names, category, log, should_stop, hidden -> the names created
    std::function<std::vector<std::string>(const std::string&, const std::vector<std::string>&,
                                           const std::string&, const app::LogFn&,
                                           const app::StopFn&, bool)>
        create_pages;
};

// The readers behind the analytics refresh. Each one left empty is the real one (tests
// put scripted ones in).
struct AnalyticsOps {
    // profile, page ids, log, names, each page's record as it is read (page id, record)
    // -> {page id: page analytics record}, in id order
    std::function<Json(const std::string&, const std::vector<std::string>&, const app::LogFn&,
                       const std::map<std::string, std::string>&,
                       const std::function<void(const std::string&, const Json&)>&)>
        fetch_analytics;
    // page id, token, log -> the page statistics record of the Graph API
    std::function<Json(const std::string&, const std::string&, const app::LogFn&)>
        get_page_analytics;
};

// The system half of the daily schedule behind the window's Settings: install (the
// times), show and remove, each giving the text the command line prints ("" from remove:
// there was none). The program puts the system's in (shell::system_schedule_ops); left
// empty, the window's schedule commands refuse. Tests put stand-ins in, so that no test
// touches the user's timers or crontab.
struct ScheduleOps {
    std::function<std::string(const std::vector<DailyTime>&)> install;
    std::function<std::string()> show;
    std::function<std::string()> remove;
};

struct ApiOptions {
    std::filesystem::path data_dir;  // the data folder when empty
    engine::EngineDeps engine_deps;
    // Desktop notifier (title, text); returns false when there is none. Platform's by default.
    std::function<bool(const std::string&, const std::string&)> notifier;
    // Opens a folder or URL outside the window. Platform's by default.
    std::function<void(const std::string&)> opener;
    OnboardingOps onboarding;
    AnalyticsOps analytics;
    // Starts the automatic analytics loop on construction (tests drive it themselves).
    bool auto_analytics_loop = true;
    net::UpdaterDeps updater;
    // The site check of one account (browser::check_site_kinds when empty).
    std::function<std::vector<browser::KindCheck>(const browser::SiteCheckRequest&)> site_check;
    ScheduleOps schedule;
    // What a click on a run's desktop notice starts; this program's `--view history` when
    // empty.
    std::vector<std::string> show_history_command;
    // Brings the program's window forward; true when there is one. The window's own when
    // empty.
    std::function<bool()> raise_window;
    // Ends the program for an update; closes the window and exits at once when empty.
    std::function<void()> close_for_update;
};

}  // namespace bridge
