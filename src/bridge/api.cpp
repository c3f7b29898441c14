/*
 * Wires the command groups together and runs their shared life cycle. The constructor loads the
 * configuration, sets the log language, connects the run, site-check and notice hooks, and only
 * then starts the analytics loop. Afterwards the window calls poll() repeatedly, which drains the
 * log lines and one-time flags that the worker slots leave behind. end_threads() stops everything
 * again and may run twice.
 */
#include "bridge/api.hpp"

#include <chrono>
#include <thread>
#include <utility>

#include "app/catalog.hpp"
#include "app/json_util.hpp"
#include "app/paths.hpp"
#include "bridge/show_view.hpp"
#include "platform/locale.hpp"

namespace bridge {

namespace {

std::filesystem::path config_file_for(const ApiOptions& opts) {
    // Must come before CONFIG_FILE(), whose path is asked for after the data directory is set.
    if (!opts.data_dir.empty()) app::set_data_dir(opts.data_dir);
    return app::CONFIG_FILE();
}

}  // namespace

Api::Api(ApiOptions opts) : opts_(std::move(opts)), cfg_(config_file_for(opts_)) {
    // The note is held back until the log has its language.
    auto note = cfg_.load();
    const std::string locale = platform::system_locale();
    log_.set_language(
        cfg_.read([&](const Json& c) { return app::configured_language(c, locale); }));
    shared_.active_minutes = static_cast<int>(
        cfg_.read([](const Json& c) { return app::get_int(c, "active_minutes", 10); }));
    if (note) log_.log(*note);
    runs_.set_run_hooks([this] { notices_.run_started(); },
                        [this](int posted, int failed, int skipped) {
                            return notices_.run_done(posted, failed, skipped);
                        });
    runs_.set_site_hooks(
        {[this] { site_check_.before_first_run(); },
         [this] { return site_check_.paused_accounts(); },
         [this](const std::vector<std::string>& lines) { site_check_.note_run_change(lines); }});
    notices_.set_preview([this] { return queue_.preview(""); });
    if (opts_.auto_analytics_loop) analytics_.start_auto_loop();
}

Api::~Api() {
    end_threads();
}

void Api::end_threads() {
    analytics_.end_auto_loop();
    notices_.end_threads();
    // Both slots are told to stop before either is joined, so they wind down side by side.
    posting_.stop_event().set();
    aux_.stop_event().set();
    posting_.join();
    aux_.join();
}

Json Api::poll() {
    Json out = Json::object();
    out["lines"] = log_.take_lines();
    out["status"] = log_.status();
    out["running"] = posting_.busy();
    // exchange reads and clears in one step, so a flag raised by a worker in between is not lost.
    out["tree_dirty"] = shared_.tree_dirty.exchange(false);
    out["analytics_dirty"] = shared_.analytics_dirty.exchange(false);
    out["an_running"] = aux_.busy();
    out["an_progress"] = analytics_.progress();
    out["progress"] = runs_.progress();
    std::lock_guard lock(view_mu_);
    if (!pending_view_.empty()) out["show_view"] = std::exchange(pending_view_, "");
    return out;
}

Json Api::show_view(const std::string& view) {
    if (!is_view_name(view)) return Json{{"ok", false}, {"reason", "No view named " + view + "."}};
    {
        std::lock_guard lock(view_mu_);
        // Stored before the window is raised, so it waits for the next poll even when no window is
        // open.
        pending_view_ = view;
    }
    bool window = false;
    if (opts_.raise_window) {
        window = opts_.raise_window();
    } else if (shared_.window) {
        shared_.window->bring_forward();
        window = true;
    }
    return Json{{"ok", true}, {"window", window}};
}

void Api::set_window(WindowControl* window) {
    shared_.window = window;
}

void Api::wait_idle() {
    while (posting_.busy() || aux_.busy())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace bridge
