// What the engine uses of its host (the bridge's Api, or a test's fake host).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/clock.hpp"
#include "app/config_store.hpp"
#include "app/event.hpp"

namespace engine {

// How far the current (or last) posting run has come: what the window shows beyond the
// status line while the log may be quiet for minutes (a gap between two posts).
struct RunProgress {
    bool running = false;
    int accounts_total = 0;
    int accounts_done = 0;
    int posted = 0;
    int failed = 0;
    std::string current;  // the account whose turn started last
    // While a gap between two posts is slept: the page and kind whose next post waits,
    // and until when.
    std::string waiting_page;
    std::string waiting_kind;
    std::optional<app::TimePoint> waiting_until;
};

// The short form of an account and a page (empty: the account alone) that the lines of
// their turn carry: "‹Account · Page›", each name cut to a few characters.
std::string log_who(std::string_view account, std::string_view page);

class EngineHost {
  public:
    virtual ~EngineHost() = default;
    // Every progress line of the engine.
    virtual void log(std::string_view msg) = 0;
    // A line of one account's turn (and page), `who` naming them in short (log_who): the host
    // puts it before the line as it shows it. A host that has no use for it logs the line.
    virtual void log_as(std::string_view who, std::string_view msg) {
        (void)who;
        log(msg);
    }
    // The shared configuration; its `pages` are read at the start of a run.
    virtual app::ConfigStore& cfg() = 0;
    // Set by Stop; every loop of the engine checks it.
    virtual app::Event& stop_flag() = 0;
    // Browsers at once, 1 to 6.
    virtual int concurrency() = 0;
    // Minutes per account in Active mode.
    virtual int active_minutes() = 0;
    // The engine changed `account_status`: the account tree should be drawn again.
    virtual void set_tree_dirty() = 0;
    // Called once at the end of a posting run that had at least one group.
    virtual void notify_run_done(int posted, int failed, int skipped) = 0;
    // The run's progress changed (called under the engine's counter lock: keep it short).
    virtual void report_progress(const RunProgress&) {}
    // The accounts a posting run leaves out at its start, with why (account id -> reason):
    // the site check found a composer control gone on them.
    virtual std::map<std::string, std::string> paused_accounts() { return {}; }
    // At the end of a posting run that met a site change: one line per flow and step.
    virtual void site_changed(const std::vector<std::string>& lines) { (void)lines; }
};

}  // namespace engine
