// The bridge object behind every button of the window: state, the log stream, the status
// line, the two worker slots and the commands. The window's bridge and the headless CLI
// both reach it through call().
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/catalog.hpp"
#include "app/config_store.hpp"
#include "app/event.hpp"
#include "app/json.hpp"
#include "app/version.hpp"
#include "browser/page_discovery.hpp"
#include "engine/engine.hpp"
#include "engine/host.hpp"
#include "net/updater.hpp"

namespace bridge {

using app::Json;

using app::APP_VERSION;

// The browser operations behind the onboarding commands. Each one left empty is the real
// operation (tests put scripted ones in).
struct OnboardingOps {
    // profile, log, should_stop, proceed -> the discovered pages
    std::function<std::vector<browser::DiscoveredPage>(const std::string&, const app::LogFn&, const app::StopFn&,
                                                       const app::StopFn&)>
        login_and_fetch;
    // profile, log, should_stop, minutes
    std::function<void(const std::string&, const app::LogFn&, const app::StopFn&, int)> open_session;
    // profile, log -> the discovered pages
    std::function<std::vector<browser::DiscoveredPage>(const std::string&, const app::LogFn&)> fetch_pages_biz;
    // profile, log -> the account status
    std::function<std::string(const std::string&, const app::LogFn&)> check_account;
    // profile, names, log, should_stop, hidden -> the names created
    std::function<std::vector<std::string>(const std::string&, const std::vector<std::string>&, const app::LogFn&,
                                           const app::StopFn&, bool)>
        create_pages;
};

// The readers behind the analytics refresh. Each one left empty is the real one (tests
// put scripted ones in).
struct AnalyticsOps {
    // profile, page ids, log, names -> {page id: page analytics record}, in id order
    std::function<Json(const std::string&, const std::vector<std::string>&, const app::LogFn&,
                       const std::map<std::string, std::string>&)>
        fetch_analytics;
    // page id, token, log -> the page statistics record of the Graph API
    std::function<Json(const std::string&, const std::string&, const app::LogFn&)> get_page_analytics;
};

// How many readings per page `analytics_history` keeps for the dashboard's small chart.
inline constexpr std::size_t ANALYTICS_HISTORY_MAX = 30;

// Merges one page's freshly read record into the two stores: a figure read empty keeps
// its old value, and a monetization reading that saw nothing keeps the old entry whole.
void merge_page_record(Json& analytics, Json& monetization, const std::string& page_id,
                       const Json& rec);

// A page read from an account's browser, with the access-token value it is stored with.
struct FetchedPage {
    std::string id;
    std::string name;
    std::string access_token;
};

// The pending add-account hand-shake: the user pressed "Fetch pages & finish" (proceed)
// or cancelled the dialog (cancel).
struct AddAccountHandshake {
    app::Event proceed;
    app::Event cancel;
};

// The account id made from a label: every character other than an ASCII letter, a digit,
// "_" or "-" becomes "_", leading and trailing "_" go; "acct" when nothing remains.
std::string account_id_from_label(const std::string& label);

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
    // Ends the program for an update; closes the window and exits at once when empty.
    std::function<void()> close_for_update;
};

// The outcome of one bridge call: the method's JSON value, and whether the call itself
// failed (unknown method, bad arguments, an error escaping the method).
struct CallResult {
    Json value;
    bool failed = false;
};

class Api : public engine::EngineHost {
public:
    explicit Api(ApiOptions opts = {});
    ~Api() override;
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

    // Window and run buttons.
    Json get_state();
    Json poll();
    // Every log line, stamped as poll() gives it, also goes to each listener while it is
    // registered (the data-folder owner streams them to calls forwarded to it).
    int add_log_listener(std::function<void(const std::string&)> fn);
    void remove_log_listener(int id);
    Json play();
    Json run_once();
    Json active();
    Json stop();
    Json set_desktop_notify(const Json& val);
    void set_window(void* window);

    // Page editor and settings commands.
    Json get_page(const std::string& page_id);
    Json save_page(const std::string& page_id, const Json& settings);
    Json toggle_page(const std::string& page_id);
    Json set_pages_enabled(const std::string& account_id, const Json& enabled);
    Json bulk_apply(const Json& page_ids, const Json& fields);
    Json toggle_account_active(const std::string& account_id);
    Json rename_account(const std::string& account_id, const std::string& name);
    // A user-named group for an account (the tree's filter finds it by `tag:NAME`); a
    // blank tag clears it.
    Json set_account_tag(const std::string& account_id, const std::string& tag);
    Json remove_page(const std::string& page_id);
    Json remove_account(const std::string& account_id);
    Json set_theme(const Json& name);
    // The language of the log, the status line and the refusals: "en" or "ur".
    Json set_language(const Json& code);
    app::Language language() const { return language_.load(); }
    Json set_show_browser(const Json& value);
    Json set_rotate_ip(const Json& value);
    Json set_active_minutes(const Json& value);
    Json set_concurrency(const Json& value);
    Json set_reliability(const Json* health_check, const Json* page_check, const Json* retry_max);
    Json pick_folder();
    Json pick_file();
    Json open_logs();
    Json open_guide();
    Json open_support();

    // Account onboarding commands.
    Json add_account(const std::string& label);
    Json add_account_finish();
    Json add_account_cancel();
    Json refetch(const std::string& page_id);
    Json refetch_account(const std::string& account_id);
    Json open_browser(const std::string& page_id, const std::string& account_id);
    Json check_accounts();
    Json create_pages(const Json& jobs);

    // Setting up many pages: folders by the pages' names, the pages as a spreadsheet.
    // For each selected page, the sub-folder of `root` named after it becomes its folder for
    // `kind` when `apply` is true (and, with `create_missing`, a missing one is created);
    // otherwise only says what would match.
    Json apply_folder_pattern(const Json& page_ids, const std::string& kind, const std::string& root,
                              const Json& apply, const Json& create_missing);
    // Writes every page (identity and per-kind settings, never its token) as a CSV sheet.
    Json export_pages(const std::string& path);
    // Reads such a sheet back: rows matched by page id, every cell checked like the editor's
    // values; answers the changes and the refused cells, and stores the changes only when
    // `apply` is true.
    Json import_pages(const std::string& path, const Json& apply);

    // Queue preview: what the next run would post, for one page id or (empty) every page.
    Json preview(const std::string& page_id);
    // What the next run posts day by day from `from_date` to `to_date` (YYYY-MM-DD; today
    // and the six days after when empty), for one page id or (empty) every page.
    Json calendar(const std::string& from_date, const std::string& to_date, const std::string& page_id);
    // For each page id of the list: when it last posted and what the next run posts for it
    // and when (page_times.hpp); {"ok": true, "pages": {page_id: ...}}.
    Json page_times(const Json& page_ids);
    // The queue's per-file actions. `queue_skip` holds a file of a page's kind back from the
    // runs (or, with `skip` false, lets it go again); `queue_post_next` puts it before the
    // kind's other files. The file is named by its name in the kind's folder.
    Json queue_skip(const std::string& page_id, const std::string& kind, const std::string& file, const Json& skip);
    Json queue_post_next(const std::string& page_id, const std::string& kind, const std::string& file);
    // Opens one of the pages' media folders (or the folder of a file in one) in the file manager.
    Json open_folder(const std::string& path);
    // Analytics dashboard commands.
    Json get_analytics();
    Json refresh_analytics(const Json& page_ids);
    Json refresh_monetization(const Json& page_ids);
    Json set_auto_analytics(const Json& enabled, const Json* hours);
    // The refresh task over the wanted page ids (every page when empty).
    void _refresh_task(const std::vector<std::string>& wanted);
    // One look of the automatic loop; true when it started a refresh.
    bool _auto_analytics_check();
    // Waits a minute, then looks every ten minutes until the Api goes away.
    void _auto_analytics_loop();
    // History view and update commands.
    Json history(const Json& limit);
    Json retry_failed(const Json& scope);
    // A file marked unconfirmed (Share pressed, no confirmation): "It was posted" settles it
    // as a success; "Post again" clears the mark so the next run posts it.
    Json settle_unconfirmed(const std::string& page_id, const std::string& kind,
                            const std::string& file);
    Json clear_unconfirmed(const std::string& page_id, const std::string& kind,
                           const std::string& file);
    // Every file marked unconfirmed, page by page in configuration order: {page_id, page,
    // account, kind, file}.
    Json unconfirmed_files();
    // Posting runs that ended with files not posted or accounts or pages skipped.
    long runs_failed() const { return runs_failed_.load(); }
    Json check_updates(const Json& silent);
    // The latest update check or install as the window shows it: `state` ("idle",
    // "checking", "up_to_date", "available", "downloading", "failed", "restarting"), the
    // running `current` version, and when known the manifest's `version` and `notes`, and
    // a `message` (why it failed).
    Json update_status();
    void _update_status_set(Json status);
    // Closes the window and ends the process with status 0, leaving every other thread.
    void _close_for_update();
    // The history file the engine writes.
    std::filesystem::path history_file();

    // Onboarding host operations.
    void _register_account(const std::string& aid, const std::string& name);
    // Merges fetched pages into `pages`; how many were stored (added or updated).
    int _save_fetched_pages(const std::vector<FetchedPage>& pages, const std::string& account_id,
                            const std::string& account_name);
    std::string _account_name(const std::string& account_id);
    // Starts the re-fetch task for an account id and display name.
    Json _refetch(const std::string& profile, const std::string& name);

    // Host operations (also the engine's host contract).
    void log(std::string_view msg) override;
    app::ConfigStore& cfg() override { return cfg_; }
    app::Event& stop_flag() override { return stop_flag_; }
    int concurrency() override;
    int active_minutes() override { return active_minutes_.load(); }
    void set_tree_dirty() override { tree_dirty_.store(true); }
    void notify_run_done(int posted, int failed, int skipped) override;
    // Kept for `poll`'s `progress` record.
    void report_progress(const engine::RunProgress& p) override;

    void _status_set(std::string text, std::string tone = "muted");
    Json status() const;
    bool _busy() const { return worker_alive_.load(); }
    bool _an_busy() const { return an_worker_alive_.load(); }
    // Runs target on the posting slot; callers check _busy() first under slot_lock().
    void _spawn(std::function<void()> target, std::string status_text, std::string status_tone = "green");
    void _spawn_aux(std::function<void()> target);
    std::mutex& slot_lock() { return slot_mu_; }

    std::optional<Json> _page(const std::string& page_id);
    std::vector<std::pair<std::string, std::string>> _accounts_list();
    std::optional<std::string> _account_of_page(const std::string& page_id);
    // The refusal for a page id that names no page ("No page with id X."), or nothing.
    std::optional<Json> _unknown_page(const std::string& page_id);
    static Json _no_page(const std::string& page_id);
    // The same for every id of a list; the refusal names the first one missing.
    std::optional<Json> _unknown_pages(const std::vector<std::string>& page_ids);
    // The refusal for an account id that names no account: one of `accounts_list`, or
    // "manual" while a page has no account; nothing when it names one.
    std::optional<Json> _unknown_account(const std::string& account_id);

    engine::Engine& engine() { return *engine_; }
    app::Event& an_stop() { return an_stop_; }
    // Ends the automatic analytics loop at its next wait.
    app::Event& auto_stop() { return auto_stop_; }
    void set_analytics_dirty() { analytics_dirty_.store(true); }
    // Waits until both worker slots are idle.
    void wait_idle();

    std::string GUIDE_URL();
    std::string SUPPORT_CHAT_URL();

private:
    CallResult call_untranslated(const std::string& method, const Json& args);
    Json refuse_busy();
    // Runs `change` on the page record of `page_id` and saves, after checking the kind and
    // the file name of a queue action.
    Json _change_page_lists(const std::string& page_id, const std::string& kind, const std::string& file,
                            const std::function<void(Json&)>& change);
    // Opens a folder or address outside the window (the test opener when one is set).
    void open_outside(const std::string& target);
    // open_outside for a folder, as a command result: `ok` and `path`, or the error as `reason`.
    Json open_folder_outside(const std::string& dir);
    OnboardingOps onboarding_ops() const;
    void set_account_status(const std::string& account_id, const std::string& status);
    void _prune_analytics(Json& cfg);
    app::Clock& clock();
    long long now_seconds();
    struct RefreshGroup;
    void scrape_group(const RefreshGroup& group, Json& analytics, Json& monetization);

    ApiOptions opts_;
    app::ConfigStore cfg_;
    void* window_ = nullptr;
    app::Event stop_flag_;
    app::Event an_stop_;
    std::atomic<int> active_minutes_{10};
    // A copy of the configured language: log() runs inside configuration updates too, so
    // it cannot take the configuration's lock to read it.
    std::atomic<app::Language> language_{app::Language::en};

    std::mutex slot_mu_;  // makes "check busy, then spawn" one step for the commands
    std::thread worker_;
    std::atomic<bool> worker_alive_{false};
    std::thread an_worker_;
    std::atomic<bool> an_worker_alive_{false};

    std::mutex _log_lock;  // guards _log_new
    std::vector<std::string> _log_new;
    std::map<int, std::function<void(const std::string&)>> log_listeners_;
    int next_log_listener_ = 0;

    mutable std::mutex status_mu_;  // guards status_text_ and status_tone_ (replaced together)
    std::string status_text_ = "Idle";
    std::string status_tone_ = "muted";

    std::mutex addacc_mu_;  // guards _addacc
    std::shared_ptr<AddAccountHandshake> _addacc;  // absent unless an add-account flow runs

    mutable std::mutex progress_mu_;  // guards progress_
    Json progress_;                   // the last run's progress record; null before any run

    std::atomic<bool> tree_dirty_{false};
    std::atomic<long> runs_failed_{0};
    std::atomic<bool> analytics_dirty_{false};

    std::mutex refresh_mu_;  // serialises the analytics merges and saves of a refresh
    app::Event auto_stop_;   // ends the automatic analytics loop
    std::thread auto_thread_;
    std::mutex update_mu_;  // guards update_status_
    Json update_status_ = Json{{"state", "idle"}};

    std::unique_ptr<engine::Engine> engine_;
};

}  // namespace bridge
