// The run commands (Play, Run once, Active, Stop) and the engine's host: the runs go to
// the posting slot, their progress and outcome come back here.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "app/json.hpp"
#include "bridge/api_context.hpp"
#include "engine/engine.hpp"
#include "engine/host.hpp"

namespace bridge {

class RunCommands : public engine::EngineHost {
  public:
    // Makes the engine, with the real poster factory and Drive top-up where the options
    // give none.
    explicit RunCommands(ApiContext& ctx);
    ~RunCommands() override;
    RunCommands(const RunCommands&) = delete;
    RunCommands& operator=(const RunCommands&) = delete;

    Json play();
    Json run_once();
    Json active();
    // Sets both slots' stop events: the running tasks end at their next check.
    Json stop();

    // The last run's progress record for `poll`; null before any run.
    Json progress() const;
    // Posting runs that ended with files not posted or accounts or pages skipped.
    long runs_failed() const { return runs_failed_.load(); }
    engine::Engine& engine() { return *engine_; }
    // Told as a posting run starts, and at its end with its counters; the end hook returns
    // true when it told the user itself (on the desktop too), so the plain summary is not shown.
    void set_run_hooks(std::function<void()> started, std::function<bool(int, int, int)> done) {
        run_started_ = std::move(started);
        run_done_ = std::move(done);
    }

    // The site check's part in the runs: what run-once does before its run (the check
    // before the day's first one), the accounts a run leaves out, and where a run's site
    // change goes (the window's banner).
    struct SiteHooks {
        std::function<void()> before_run_once;
        std::function<std::map<std::string, std::string>()> paused;
        std::function<void(const std::vector<std::string>&)> changed;
    };
    void set_site_hooks(SiteHooks hooks) { site_hooks_ = std::move(hooks); }

    // The engine's host contract.
    void log(std::string_view msg) override;
    void log_as(std::string_view who, std::string_view msg) override;
    app::ConfigStore& cfg() override { return ctx_.cfg; }
    app::Event& stop_flag() override { return ctx_.posting.stop_event(); }
    int concurrency() override { return ctx_.concurrency(); }
    int active_minutes() override { return ctx_.shared.active_minutes.load(); }
    void set_tree_dirty() override { ctx_.shared.tree_dirty.store(true); }
    void notify_run_done(int posted, int failed, int skipped) override;
    // Kept for `poll`'s `progress` record.
    void report_progress(const engine::RunProgress& p) override;
    std::map<std::string, std::string> paused_accounts() override;
    void site_changed(const std::vector<std::string>& lines) override;

  private:
    // Starts a posting run on the posting slot, under the status text of its mode.
    Json start_posting(engine::RunMode mode);

    ApiContext& ctx_;
    std::unique_ptr<engine::Engine> engine_;
    mutable std::mutex progress_mu_;  // guards progress_
    Json progress_;                   // the last run's progress record; null before any run
    std::atomic<long> runs_failed_{0};
    std::function<void()> run_started_;
    std::function<bool(int, int, int)> run_done_;
    SiteHooks site_hooks_;
};

}  // namespace bridge
