/*
 * Starts and stops the posting tasks and is the object the engine is given to report to. play,
 * run_once and active each take the slot lock, refuse when a task is busy and then spawn the work;
 * play and run_once share start_posting. While the engine works, its progress is stored as JSON
 * under a lock of its own, for progress() to hand out. At the end of a run the summary goes to the
 * log, then to the run-done callback, and to the desktop if that callback did not deal with it.
 */
#include "bridge/run_commands.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/json_util.hpp"
#include "app/kinds.hpp"
#include "bridge/show_view.hpp"
#include "browser/poster_factory.hpp"
#include "browser/site_texts.hpp"
#include "media/drive_fetch.hpp"
#include "platform/desktop.hpp"

namespace bridge {

namespace {

Json refuse_busy() {
    return Json{{"ok", false}, {"reason", "A task is already running."}};
}

}  // namespace

// Works on a copy of the engine's dependencies and fills in only the empty ones, so those given in
// the options win. The context is held by reference and must outlive this object.
RunCommands::RunCommands(ApiContext& ctx) : ctx_(ctx) {
    engine::EngineDeps deps = ctx_.opts.engine_deps;
    if (!deps.poster_factory) deps.poster_factory = browser::make_poster_factory();
    if (!deps.ensure_available)
        deps.ensure_available = media::drive_top_up(&ctx_.cfg, ctx_.clock());
    // Comes last, because the engine takes over the completed dependencies.
    engine_ = std::make_unique<engine::Engine>(*this, std::move(deps));
}

RunCommands::~RunCommands() = default;

void RunCommands::log(std::string_view msg) {
    ctx_.log.log(msg);
}

void RunCommands::log_as(std::string_view who, std::string_view msg) {
    ctx_.log.log_as(who, msg);
}

// The caller must hold slot_mu and have found the task idle. The spawned work uses `this`, so the
// object has to live until it ends.
Json RunCommands::start_posting(engine::RunMode mode) {
    ctx_.posting.spawn(
        [this, mode] {
            // A site-texts.json written or a pack fetched since the last run counts now.
            const auto texts = browser::reload_site_texts();
            // A refused local file is only logged; the run goes on.
            if (!texts->local_refused.empty()) log("⚠ " + texts->local_refused);
            // The order matters to the callbacks: the run_once hook comes first, then the
            // run-started one, and both finish before the engine begins.
            if (mode == engine::RunMode::run_once && site_hooks_.before_run_once)
                site_hooks_.before_run_once();
            if (run_started_) run_started_();
            engine_->run_posting();
        },
        std::string(engine::run_mode_text(mode)), "green");
    return Json{{"ok", true}};
}

Json RunCommands::play() {
    // Held from the busy check until the task is spawned, so two calls at once cannot both find
    // the slot free.
    std::lock_guard lock(ctx_.slot_mu);
    if (ctx_.posting.busy()) return refuse_busy();
    // One page with one source is enough, whether a folder, a Drive link or a titles file, and the
    // search ends there.
    bool has_source = ctx_.cfg.read([](const Json& c) {
        for (const auto& pg : c["pages"]) {
            for (auto k : app::MEDIA_KINDS)
                if (!app::get_str(pg, app::kind_key(k, "folder")).empty() ||
                    !app::get_str(pg, app::kind_key(k, "drive")).empty())
                    return true;
            if (!app::get_str(pg, "text_titles_file").empty()) return true;
        }
        return false;
    });
    if (!has_source)
        return Json{{"ok", false},
                    {"reason", "Set a folder / Drive link (or text file) for a page first."}};
    return start_posting(engine::RunMode::play);
}

Json RunCommands::run_once() {
    std::lock_guard lock(ctx_.slot_mu);
    if (ctx_.posting.busy()) return refuse_busy();
    return start_posting(engine::RunMode::run_once);
}

Json RunCommands::active() {
    std::lock_guard lock(ctx_.slot_mu);
    if (ctx_.posting.busy()) return refuse_busy();
    // Collects each account once, in page order. Accounts missing from account_active count as
    // ticked. With pages of acc1, acc1, manual and acc2, and acc2 set to false, only acc1 is left.
    auto sel = ctx_.cfg.read([](const Json& c) {
        std::vector<std::pair<std::string, std::string>> out;
        const Json* act = app::field(c, "account_active");
        for (const auto& pg : c["pages"]) {
            std::string id = app::get_str(pg, "account_id");
            if (id.empty() || id == "manual") continue;
            if (act && !app::get_bool(*act, id, true)) continue;
            if (std::ranges::find(out, id, &std::pair<std::string, std::string>::first) !=
                out.end())
                continue;
            // The name comes from the account's first page that gets here, or is the id when that
            // page has none.
            out.emplace_back(id, app::get_str(pg, "account_name", id));
        }
        return out;
    });
    if (sel.empty())
        return Json{{"ok", false},
                    {"reason", "Tick an account (☑) on the left first, then press Active."}};
    ctx_.posting.spawn([this, sel] { engine_->run_active(sel); },
                       std::string(engine::run_mode_text(engine::RunMode::active)), "green");
    return Json{{"ok", true}};
}

// Sets the stop events and returns without waiting for the tasks to end. It does not take slot_mu.
Json RunCommands::stop() {
    ctx_.posting.stop_event().set();
    ctx_.aux.stop_event().set();
    ctx_.log.set_status("Stopping…", "red");
    log("Stopping after current file…");
    return Json{{"ok", true}};
}

void RunCommands::notify_run_done(int posted, int failed, int skipped) {
    // Counts runs, not files: 3 failed and 2 skipped add one.
    if (failed > 0 || skipped > 0) ++runs_failed_;
    std::string summary = std::to_string(posted) + " posted, " + std::to_string(failed) + " failed";
    if (skipped != 0) summary += ", " + std::to_string(skipped) + " skipped";
    log("🔔 Run finished: " + summary);
    // A run that needs the user gets its notice (desktop included) instead of the summary.
    bool told = false;
    // If the callback throws, `told` stays false, so the user still gets the desktop summary.
    try {
        if (run_done_) told = run_done_(posted, failed, skipped);
    } catch (const std::exception& e) {
        log(std::string("  (notice failed: ") + e.what() + ")");
    }
    if (told) return;
    if (!ctx_.cfg.read([](const Json& c) { return app::get_bool(c, "desktop_notify", true); }))
        return;
    try {
        if (ctx_.opts.notifier)
            ctx_.opts.notifier("Quintvale — run finished", summary);
        else
            platform::desktop_notify("Quintvale — run finished", summary, history_click(ctx_.opts));
    } catch (const std::exception& e) {
        log(std::string("  (desktop notify failed: ") + e.what() + ")");
    }
}

std::map<std::string, std::string> RunCommands::paused_accounts() {
    return site_hooks_.paused ? site_hooks_.paused() : std::map<std::string, std::string>{};
}

void RunCommands::site_changed(const std::vector<std::string>& lines) {
    if (site_hooks_.changed) site_hooks_.changed(lines);
}

// Returns a copy, so the caller can use it after the lock is released.
Json RunCommands::progress() const {
    std::lock_guard lock(progress_mu_);
    return progress_;
}

void RunCommands::report_progress(const engine::RunProgress& p) {
    Json rec = Json::object();
    rec["running"] = p.running;
    rec["accounts_total"] = p.accounts_total;
    rec["accounts_done"] = p.accounts_done;
    rec["posted"] = p.posted;
    rec["failed"] = p.failed;
    rec["current"] = p.current;
    rec["waiting"] = nullptr;
    // "waiting" stays null unless the run is waiting for a time, which is shown as a local clock
    // time such as "18:05".
    if (p.waiting_until)
        rec["waiting"] =
            Json{{"page", p.waiting_page},
                 {"kind", p.waiting_kind},
                 {"until", app::format_local(app::to_local(*p.waiting_until), "%H:%M")}};
    // The record is built before the lock is taken, so readers wait only for the move and get
    // either the old record or the whole new one.
    std::lock_guard lock(progress_mu_);
    progress_ = std::move(rec);
}

}  // namespace bridge
