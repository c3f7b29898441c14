#include "bridge/api.hpp"

#include <chrono>
#include <map>
#include <set>

#include "app/config.hpp"
#include "app/json_util.hpp"
#include "app/kinds.hpp"
#include "app/logs.hpp"
#include "app/paths.hpp"
#include "browser/poster_factory.hpp"
#include "media/drive_fetch.hpp"
#include "platform/platform.hpp"

namespace bridge {

namespace {

std::filesystem::path config_file_for(const ApiOptions& opts) {
    if (!opts.data_dir.empty()) app::set_data_dir(opts.data_dir);
    return app::CONFIG_FILE();
}

}  // namespace

Api::Api(ApiOptions opts) : opts_(std::move(opts)), cfg_(config_file_for(opts_)) {
    auto note = cfg_.load();
    const std::string locale = platform::system_locale();
    language_ = cfg_.read([&](const Json& c) { return app::configured_language(c, locale); });
    active_minutes_ = static_cast<int>(
        cfg_.read([](const Json& c) { return app::get_int(c, "active_minutes", 10); }));
    engine::EngineDeps deps = opts_.engine_deps;
    if (!deps.poster_factory) deps.poster_factory = browser::make_poster_factory();
    if (!deps.ensure_available)
        deps.ensure_available =
            media::drive_top_up(&cfg_, deps.clock ? *deps.clock : app::real_clock());
    engine_ = std::make_unique<engine::Engine>(*this, std::move(deps));
    if (note) log(*note);
    if (opts_.auto_analytics_loop) auto_thread_ = std::thread([this] { _auto_analytics_loop(); });
}

Api::~Api() {
    end_threads();
}

void Api::end_threads() {
    auto_stop_.set();
    if (auto_thread_.joinable()) auto_thread_.join();
    stop_flag_.set();
    an_stop_.set();
    if (worker_.joinable()) worker_.join();
    if (an_worker_.joinable()) an_worker_.join();
}

void Api::log(std::string_view msg) {
    // The window, the CLI and "app.log" all get the line in the user's language: the file
    // holds what the user was shown.
    const std::string text = app::translate(msg, language_.load());
    std::string line = "[" + app::local_time_text("%H:%M:%S") + "] ";
    line += text;
    {
        std::lock_guard lock(_log_lock);
        for (const auto& [id, fn] : log_listeners_) fn(line);
        _log_new.push_back(std::move(line));
    }
    app::append_app_log(text);
}

int Api::add_log_listener(std::function<void(const std::string&)> fn) {
    std::lock_guard lock(_log_lock);
    log_listeners_[++next_log_listener_] = std::move(fn);
    return next_log_listener_;
}

void Api::remove_log_listener(int id) {
    std::lock_guard lock(_log_lock);
    log_listeners_.erase(id);
}

void Api::_status_set(std::string text, std::string tone) {
    std::lock_guard lock(status_mu_);
    status_text_ = std::move(text);
    status_tone_ = std::move(tone);
}

Json Api::status() const {
    std::lock_guard lock(status_mu_);
    return Json{{"text", app::translate(status_text_, language_.load())}, {"tone", status_tone_}};
}

Json Api::poll() {
    std::vector<std::string> lines;
    {
        std::lock_guard lock(_log_lock);
        lines.swap(_log_new);
    }
    Json out = Json::object();
    out["lines"] = lines;
    out["status"] = status();
    out["running"] = _busy();
    out["tree_dirty"] = tree_dirty_.exchange(false);
    out["analytics_dirty"] = analytics_dirty_.exchange(false);
    out["an_running"] = _an_busy();
    {
        std::lock_guard lock(progress_mu_);
        out["progress"] = progress_;
    }
    return out;
}

void Api::report_progress(const engine::RunProgress& p) {
    Json rec = Json::object();
    rec["running"] = p.running;
    rec["accounts_total"] = p.accounts_total;
    rec["accounts_done"] = p.accounts_done;
    rec["posted"] = p.posted;
    rec["failed"] = p.failed;
    rec["current"] = p.current;
    rec["waiting"] = nullptr;
    if (p.waiting_until)
        rec["waiting"] =
            Json{{"page", p.waiting_page},
                 {"kind", p.waiting_kind},
                 {"until", app::format_local(app::to_local(*p.waiting_until), "%H:%M")}};
    std::lock_guard lock(progress_mu_);
    progress_ = std::move(rec);
}

int Api::concurrency() {
    return cfg_.read([](const Json& c) {
        const Json* v = app::field(c, "concurrency");
        auto n = v ? app::whole_number(*v) : std::nullopt;
        return n ? static_cast<int>(std::clamp<long long>(*n, 1, 6)) : 2;
    });
}

std::optional<Json> Api::_page(const std::string& page_id) {
    return cfg_.read([&](const Json& c) -> std::optional<Json> {
        for (const auto& pg : c["pages"])
            if (app::get_str(pg, "page_id") == page_id) return pg;
        return std::nullopt;
    });
}

std::vector<std::pair<std::string, std::string>> Api::_accounts_list() {
    return cfg_.read([](const Json& c) { return app::accounts_list(c); });
}

std::optional<std::string> Api::_account_of_page(const std::string& page_id) {
    auto pg = _page(page_id);
    if (!pg) return std::nullopt;
    return app::get_str(*pg, "account_id");
}

std::optional<Json> Api::_unknown_page(const std::string& page_id) {
    return _unknown_pages({page_id});
}

std::optional<Json> Api::_unknown_pages(const std::vector<std::string>& page_ids) {
    if (page_ids.empty()) return std::nullopt;
    auto missing = cfg_.read([&](const Json& c) -> std::optional<std::string> {
        std::set<std::string_view> known;
        if (const Json* pages = app::field(c, "pages"); pages && pages->is_array())
            for (const auto& pg : *pages)
                if (const Json* id = app::field(pg, "page_id"); id && id->is_string())
                    known.insert(id->get_ref<const std::string&>());
        for (const auto& id : page_ids)
            if (!known.count(id)) return id;
        return std::nullopt;
    });
    if (!missing) return std::nullopt;
    return _no_page(*missing);
}

Json Api::_no_page(const std::string& page_id) {
    return Json{{"ok", false}, {"reason", "No page with id " + app::shorten(page_id, 80) + "."}};
}

std::optional<Json> Api::_unknown_account(const std::string& account_id) {
    bool known = cfg_.read([&](const Json& c) {
        if (account_id == "manual") {
            const Json* pages = app::field(c, "pages");
            return pages && pages->is_array() && std::ranges::any_of(*pages, [](const Json& pg) {
                       const std::string acc = app::get_str(pg, "account_id");
                       return acc.empty() || acc == "manual";
                   });
        }
        return std::ranges::any_of(app::accounts_list(c),
                                   [&](const auto& a) { return a.first == account_id; });
    });
    if (known) return std::nullopt;
    return Json{{"ok", false},
                {"reason", "No account with id " + app::shorten(account_id, 80) + "."}};
}

Json Api::get_state() {
    const app::Language lang = language_.load();
    return cfg_.read([lang](const Json& c) {
        Json st = Json::object();
        st["theme"] = app::get_str(c, "theme", "dark");
        st["language"] = std::string(app::language_code(lang));
        // Accounts: owners of pages in order of their first page, registry accounts
        // without pages, then the "manual" group of pages without an account.
        // Read in place under the lock: a conditional between the list and a temporary
        // would copy the whole list (every page record) on each call.
        std::map<std::string, Json> pages_of;
        static const Json no_pages = Json::array();
        const Json* listed = app::field(c, "pages");
        const Json& pages = listed && listed->is_array() ? *listed : no_pages;
        std::optional<std::string> manual_name;
        for (const auto& pg : pages) {
            std::string acc = app::get_str(pg, "account_id");
            if (acc.empty()) acc = "manual";
            std::string id = app::get_str(pg, "page_id");
            if (acc == "manual" && !manual_name)
                manual_name = app::get_str(pg, "account_name", "Manual / token");
            std::string name = app::get_str(pg, "name");
            pages_of[acc].push_back(Json{{"id", id},
                                         {"name", name.empty() ? id : name},
                                         {"enabled", app::get_bool(pg, "enabled", true)}});
        }
        const Json* status = app::field(c, "account_status");
        const Json* active = app::field(c, "account_active");
        std::map<std::string, std::string> tags;
        if (const Json* reg = app::field(c, "accounts"); reg && reg->is_array())
            for (const auto& a : *reg)
                if (std::string t = app::get_str(a, "tag"); !t.empty()) tags[app::get_str(a, "id")] = t;
        auto entry = [&](const std::string& id, const std::string& name) {
            Json a = Json::object();
            a["id"] = id;
            a["name"] = name;
            a["status"] = status ? app::get_str(*status, id, "") : "";
            a["active"] = active ? app::get_bool(*active, id, true) : true;
            auto tag = tags.find(id);
            a["tag"] = tag == tags.end() ? "" : tag->second;
            // Each account comes once, so its list can be moved out.
            auto it = pages_of.find(id);
            a["pages"] = it == pages_of.end() ? Json::array() : std::move(it->second);
            return a;
        };
        Json accounts = Json::array();
        for (const auto& [id, name] : app::accounts_list(c)) accounts.push_back(entry(id, name));
        if (pages_of.count("manual")) {
            std::string name =
                manual_name && !manual_name->empty() ? *manual_name : "Manual / token";
            accounts.push_back(entry("manual", name));
        }
        st["accounts"] = std::move(accounts);
        st["show_browser"] = app::get_bool(c, "show_browser", false);
        st["rotate_ip"] = app::get_bool(c, "rotate_ip", false);
        st["browsers"] = app::get_int(c, "concurrency", 2);
        st["active_minutes"] = app::get_int(c, "active_minutes", 10);
        st["health_check"] = app::get_bool(c, "health_check", true);
        st["page_check"] = app::get_bool(c, "page_check", true);
        st["retry_max"] = app::get_int(c, "retry_max", 2);
        st["desktop_notify"] = app::get_bool(c, "desktop_notify", true);
        st["auto_analytics"] = app::get_bool(c, "auto_analytics", false);
        st["auto_analytics_hours"] = app::get_int(c, "auto_analytics_hours", 24);
        st["version"] = APP_VERSION;
        st["meta"] = app::KIND_META();
        Json kinds = Json::array();
        for (auto k : app::KINDS) kinds.push_back(std::string(k));
        st["kinds"] = std::move(kinds);
        Json cm = Json::array(), hm = Json::array();
        for (auto [label, value] : app::CAPTION_MODES)
            cm.push_back(Json::array({std::string(label), std::string(value)}));
        for (auto [label, value] : app::HASHTAG_MODES)
            hm.push_back(Json::array({std::string(label), std::string(value)}));
        st["caption_modes"] = std::move(cm);
        st["hashtag_modes"] = std::move(hm);
        return st;
    });
}

Json Api::refuse_busy() {
    return Json{{"ok", false}, {"reason", "A task is already running."}};
}

void Api::_spawn(std::function<void()> target, std::string status_text, std::string status_tone) {
    stop_flag_.clear();
    _status_set(std::move(status_text), std::move(status_tone));
    // The previous task has ended (callers checked _busy()); reap its thread.
    if (worker_.joinable()) worker_.join();
    worker_alive_ = true;
    worker_ = std::thread([this, target = std::move(target)] {
        try {
            target();
        } catch (...) {
            auto e = std::current_exception();
            log("error: " + app::exception_message(e));
            app::log_error("worker crashed", e);
        }
        if (stop_flag_.is_set())
            _status_set("Stopped", "muted");
        else
            _status_set("Idle", "muted");
        worker_alive_ = false;
    });
}

void Api::_spawn_aux(std::function<void()> target) {
    an_stop_.clear();
    if (an_worker_.joinable()) an_worker_.join();
    an_worker_alive_ = true;
    an_worker_ = std::thread([this, target = std::move(target)] {
        try {
            target();
        } catch (...) {
            auto e = std::current_exception();
            log("analytics error: " + app::exception_message(e));
            app::log_error("analytics worker crashed", e);
        }
        an_worker_alive_ = false;
    });
}

void Api::wait_idle() {
    while (_busy() || _an_busy()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

Json Api::play() {
    std::lock_guard lock(slot_mu_);
    if (_busy()) return refuse_busy();
    bool has_source = cfg_.read([](const Json& c) {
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
    _spawn([this] { engine_->run_posting(); }, "Running", "green");
    return Json{{"ok", true}};
}

Json Api::run_once() {
    std::lock_guard lock(slot_mu_);
    if (_busy()) return refuse_busy();
    _spawn([this] { engine_->run_posting(); }, "Running once", "green");
    return Json{{"ok", true}};
}

Json Api::active() {
    std::lock_guard lock(slot_mu_);
    if (_busy()) return refuse_busy();
    auto sel = cfg_.read([](const Json& c) {
        std::vector<std::pair<std::string, std::string>> out;
        const Json* act = app::field(c, "account_active");
        for (const auto& pg : c["pages"]) {
            std::string id = app::get_str(pg, "account_id");
            if (id.empty() || id == "manual") continue;
            if (act && !app::get_bool(*act, id, true)) continue;
            if (std::ranges::find(out, id, &std::pair<std::string, std::string>::first) !=
                out.end())
                continue;
            out.emplace_back(id, app::get_str(pg, "account_name", id));
        }
        return out;
    });
    if (sel.empty())
        return Json{{"ok", false},
                    {"reason", "Tick an account (☑) on the left first, then press Active."}};
    _spawn([this, sel] { engine_->run_active(sel); }, "Active (scrolling)", "green");
    return Json{{"ok", true}};
}

Json Api::stop() {
    stop_flag_.set();
    an_stop_.set();
    _status_set("Stopping…", "red");
    log("Stopping after current file…");
    return Json{{"ok", true}};
}

void Api::notify_run_done(int posted, int failed, int skipped) {
    if (failed > 0 || skipped > 0) ++runs_failed_;
    std::string summary = std::to_string(posted) + " posted, " + std::to_string(failed) + " failed";
    if (skipped != 0) summary += ", " + std::to_string(skipped) + " skipped";
    log("🔔 Run finished: " + summary);
    if (!cfg_.read([](const Json& c) { return app::get_bool(c, "desktop_notify", true); })) return;
    try {
        if (opts_.notifier)
            opts_.notifier("Quintvale — run finished", summary);
        else
            platform::desktop_notify("Quintvale — run finished", summary);
    } catch (const std::exception& e) {
        log(std::string("  (desktop notify failed: ") + e.what() + ")");
    }
}

Json Api::set_desktop_notify(const Json& val) {
    bool v = app::truthy(val);
    cfg_.update([&](Json& c) { c["desktop_notify"] = v; });
    return Json{{"ok", true}, {"desktop_notify", v}};
}

void Api::set_window(void* window) {
    window_ = window;
}

}  // namespace bridge
