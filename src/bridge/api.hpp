// The bridge object behind every button of the window: a thin façade over the command
// groups, the log stream and the two worker slots, which it owns. The window's bridge and
// the headless CLI both reach the commands through call().
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "app/config_store.hpp"
#include "app/json.hpp"
#include "app/version.hpp"
#include "bridge/account_commands.hpp"
#include "bridge/analytics_commands.hpp"
#include "bridge/api_context.hpp"
#include "bridge/api_options.hpp"
#include "bridge/history_commands.hpp"
#include "bridge/log_stream.hpp"
#include "bridge/notice_commands.hpp"
#include "bridge/page_commands.hpp"
#include "bridge/queue_commands.hpp"
#include "bridge/run_commands.hpp"
#include "bridge/schedule_commands.hpp"
#include "bridge/settings_commands.hpp"
#include "bridge/site_check_commands.hpp"
#include "bridge/site_texts_commands.hpp"
#include "bridge/update_commands.hpp"
#include "bridge/worker_slot.hpp"

namespace bridge {

using app::Json;

using app::APP_VERSION;

// The outcome of one bridge call: the method's JSON value, and whether the call itself
// failed (unknown method, bad arguments, an error escaping the method).
struct CallResult {
    Json value;
    bool failed = false;
};

class Api {
  public:
    explicit Api(ApiOptions opts = {});
    ~Api();
    // Stops and joins the background threads, as the destructor does first. A process that
    // ends right after may then leave the rest to the system instead of destroying the Api:
    // freeing a configuration of thousands of pages one value at a time takes longer than
    // a read-only call itself.
    void end_threads();
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    // Runs a bridge method by name with positional JSON arguments (null = not given).
    CallResult call(const std::string& method, const Json& args);
    // Names of every bridge method.
    static std::vector<std::string> method_names();

    // What the window asks for every moment: the new log lines, the status line, whether
    // each slot is busy, the dirty flags (each handed out once) and the run's progress.
    Json poll();
    // The window, once it is open (the native pickers need one).
    void set_window(WindowControl* window);
    // Brings the window forward and has it switch to `view` (the next poll's `show_view`);
    // without a window, the window that opens next shows it. Says whether a window is there.
    Json show_view(const std::string& view);
    // Waits until both worker slots are idle.
    void wait_idle();

    app::ConfigStore& cfg() { return cfg_; }
    LogStream& log_stream() { return log_; }
    // Posting runs, onboarding tasks and the update task.
    WorkerSlot& posting_slot() { return posting_; }
    // The analytics refreshes.
    WorkerSlot& aux_slot() { return aux_; }

    RunCommands& runs() { return runs_; }
    SettingsCommands& settings() { return settings_; }
    PageCommands& pages() { return pages_; }
    AccountCommands& accounts() { return accounts_; }
    QueueCommands& queue() { return queue_; }
    AnalyticsCommands& analytics() { return analytics_; }
    HistoryCommands& history() { return history_; }
    UpdateCommands& updates() { return updates_; }
    SiteTextsCommands& site_texts() { return site_texts_; }
    SiteCheckCommands& site_check() { return site_check_; }
    ScheduleCommands& schedule() { return schedule_; }
    NoticeCommands& notices() { return notices_; }

  private:
    CallResult call_untranslated(const std::string& method, const Json& args);

    // The shared things the groups reach through ctx_; declared first, so they outlive
    // every group.
    ApiOptions opts_;
    app::ConfigStore cfg_;
    LogStream log_;
    WorkerSlot posting_{log_, WorkerSlot::POSTING};
    WorkerSlot aux_{log_, WorkerSlot::AUXILIARY};
    std::mutex slot_mu_;  // makes "check busy, then spawn" one step for the commands
    SharedFlags shared_;
    std::mutex view_mu_;        // guards pending_view_
    std::string pending_view_;  // the view the window is to switch to at its next poll
    ApiContext ctx_{opts_, cfg_, log_, posting_, aux_, slot_mu_, shared_};

    RunCommands runs_{ctx_};
    SettingsCommands settings_{ctx_};
    PageCommands pages_{ctx_};
    AccountCommands accounts_{ctx_};
    QueueCommands queue_{ctx_, runs_.engine()};
    AnalyticsCommands analytics_{ctx_};
    HistoryCommands history_{ctx_, runs_.engine()};
    UpdateCommands updates_{ctx_};
    SiteTextsCommands site_texts_{ctx_};
    SiteCheckCommands site_check_{ctx_};
    ScheduleCommands schedule_{ctx_};
    NoticeCommands notices_{ctx_, runs_.engine()};
};

}  // namespace bridge
