#include "engine/engine.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <thread>

#include "app/json_util.hpp"
#include "app/kinds.hpp"
#include "app/logs.hpp"
#include "app/sealed.hpp"
#include "browser/active_scroll.hpp"
#include "browser/origins.hpp"
#include "browser/timing.hpp"
#include "net/ip_rotation.hpp"
#include "net/tcp_probe.hpp"
#include "platform/system.hpp"

namespace engine {

std::vector<std::pair<std::string, int>> ONLINE_PROBES() {
    if (auto v = platform::env("QUINT_ONLINE_PROBES"); v && !app::trim(*v).empty())
        return net::parse_host_ports(*v);
    if (app::sealed()) {
        // Sealed, being online means reaching the main site's loopback stand-in.
        const std::string origin = browser::WWW_ORIGIN();
        const std::string host = app::url_host(origin);
        const auto colon = origin.rfind(':');
        const std::string port = colon == std::string::npos ? "" : origin.substr(colon + 1);
        if (app::is_loopback_host(host) && !port.empty() &&
            port.find_first_not_of("0123456789") == std::string::npos)
            return {{host, std::stoi(port)}};
        return {{std::string(app::SEALED_HOST), app::SEALED_PORT}};
    }
    return {{"1.1.1.1", 53}, {"8.8.8.8", 53}, {"www.facebook.com", 443}};
}

namespace {
// The account and page the calling thread's lines are about ("" outside a turn).
thread_local std::string log_who_text;
}  // namespace

thread_local Engine::PageTally* Engine::page_tally_ = nullptr;

std::string page_result_of(int posted, int failed, int unconfirmed) {
    if (failed > unconfirmed) return "failed";
    if (unconfirmed > 0) return "unconfirmed";
    return posted > 0 ? "posted" : "";
}

void Engine::store_page_results(const std::vector<std::pair<std::string, std::string>>& results) {
    if (results.empty()) return;
    host_.cfg().update([&](Json& c) {
        if (!c.contains("page_status") || !c["page_status"].is_object())
            c["page_status"] = Json::object();
        Json& st = c["page_status"];
        for (const auto& [id, result] : results) {
            if (result.empty())
                st.erase(id);
            else
                st[id] = result;
        }
    });
    host_.set_tree_dirty();
}

std::string log_who(std::string_view account, std::string_view page) {
    std::string out = "‹" + app::shorten(account, 14, "…");
    if (!page.empty()) out += " · " + app::shorten(page, 22, "…");
    return out + "›";
}

void Engine::log(std::string_view msg) {
    if (log_who_text.empty())
        host_.log(msg);
    else
        host_.log_as(log_who_text, msg);
}

Engine::LogScope::LogScope(std::string account, std::string page)
    : saved_(std::move(log_who_text)) {
    log_who_text = log_who(account, page);
}

Engine::LogScope::~LogScope() {
    log_who_text = std::move(saved_);
}

std::string speed_text(double v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, ec == std::errc() ? end : buf);
    if (s.find_first_of(".en") == std::string::npos) s += ".0";
    return s;
}

Engine::Engine(EngineHost& host, EngineDeps deps)
    : host_(host),
      deps_(std::move(deps)),
      clock_(deps_.clock ? deps_.clock : &app::real_clock()),
      history_(deps_.history_file, *clock_) {
    rng_.seed(deps_.seed ? *deps_.seed : std::random_device{}());
}

bool Engine::_kind_active(const Json& pg, app::PostKind kind) {
    if (!app::get_bool(pg, app::kind_key(kind, "enabled"), false)) return false;
    if (kind == app::PostKind::text) return !app::get_str(pg, "text_titles_file").empty();
    return !app::get_str(pg, app::kind_key(kind, "folder")).empty() ||
           !app::get_str(pg, app::kind_key(kind, "drive")).empty();
}

std::vector<AccountGroup> Engine::group_pages(const Json& pages) {
    std::vector<AccountGroup> groups;
    if (!pages.is_array()) return groups;
    for (const auto& pg : pages) {
        if (!app::get_bool(pg, "enabled", true)) continue;
        bool any =
            std::ranges::any_of(app::POST_KINDS, [&](auto k) { return _kind_active(pg, k); });
        if (!any) continue;
        std::string acc = app::get_str(pg, "account_id");
        if (acc.empty()) acc = "default";
        auto it = std::ranges::find(groups, acc, &AccountGroup::account_id);
        if (it == groups.end()) {
            groups.push_back({acc, {}});
            it = groups.end() - 1;
        }
        it->pages.push_back(pg);
    }
    return groups;
}

std::pair<int, int> Engine::run_posting() {
    double spd = deps_.speed ? *deps_.speed : browser::SPEED();
    const char* tune = spd > 1.05   ? "slow PC — extra time"
                       : spd < 0.95 ? "fast PC — snappy"
                                    : "balanced";
    log("▶ Native posting started (browser hidden). [auto-tune x" + speed_text(spd) + ": " + tune +
        "]");
    {
        std::lock_guard lock(_cnt_lock);
        _run_posted = 0;
        _run_failed = 0;
        run_unconfirmed_ = 0;
        _run_failures.clear();
        refusals_.clear();
    }
    site_changes_.clear();
    unchecked_said_ = false;
    set_run_slots(nullptr);
    set_run_slots(slot_book());
    update_progress([](RunProgress& p) {
        p = RunProgress{};
        p.running = true;
    });
    // Presses of an earlier run that ended before their outcome was recorded.
    recover_in_flight();
    // The run works on copies of the page records taken now; a page list replaced by a
    // command meanwhile does not change this run.
    auto groups = group_pages(
        host_.cfg().read([](const Json& c) { return c.value("pages", Json::array()); }));
    if (groups.empty()) {
        log("No enabled post type with a source. (tick a type & set its folder/file)");
        update_progress([](RunProgress& p) { p.running = false; });
        return {0, 0};
    }
    leave_paused_accounts(groups);
    update_progress([&](RunProgress& p) { p.accounts_total = static_cast<int>(groups.size()); });
    int n = host_.concurrency();
    if (host_.cfg().read([](const Json& c) { return app::get_bool(c, "rotate_ip", false); })) {
        n = 1;
        log("  (Change IP per account is ON → 1 browser at a time. Turn it off for parallel.)");
    }
    log("  " + std::to_string(groups.size()) + " account(s) to post — " + std::to_string(n) +
        " browser(s) at a time.");
    // Counts an account as done however its turn ends (a throw included).
    struct TurnDone {
        Engine& e;
        ~TurnDone() {
            e.update_progress([](RunProgress& p) { ++p.accounts_done; });
        }
    };
    _parallel(
        groups.size(),
        [&](std::size_t i) {
            const Json& first = groups[i].pages.front();
            std::string name = app::get_str(first, "account_name", groups[i].account_id);
            update_progress([&](RunProgress& p) { p.current = name; });
            TurnDone done{*this};
            _post_account_group(groups[i]);
        },
        n);
    set_run_slots(nullptr);
    update_progress([](RunProgress& p) {
        p.running = false;
        p.current.clear();
        p.waiting_page.clear();
        p.waiting_kind.clear();
        p.waiting_until.reset();
    });

    int posted, failed, unconfirmed;
    std::vector<FailureEntry> failures;
    {
        std::lock_guard lock(_cnt_lock);
        posted = _run_posted;
        failed = _run_failed;
        unconfirmed = run_unconfirmed_;
        failures = _run_failures;
    }
    // "failed" counts every file that ended the run unposted besides the dead accounts and
    // pages; the unconfirmed ones among them are named apart.
    log("■ Done.  Summary: " + std::to_string(posted) + " posted, " + std::to_string(failed) +
        " failed" +
        (unconfirmed > 0 ? " (" + std::to_string(unconfirmed) + " unconfirmed)" : std::string()) +
        ".");
    if (!failures.empty()) {
        log("  ✗ FAILED (" + std::to_string(failures.size()) +
            ") — inn pages/files par fail hui (History mein bhi RED mein hain):");
        for (const auto& f : failures)
            log("      • " + f.name + "  [" + f.scope + "]  " + f.reason);
    }
    const auto change_lines = site_changes_.summary_lines();
    for (const auto& line : change_lines) log("  ⚠ " + line);
    if (!change_lines.empty()) host_.site_changed(change_lines);
    // Skipped: the accounts and pages left out; the files are in `failed` already.
    auto skipped =
        std::ranges::count_if(failures, [](const FailureEntry& f) { return f.scope != "file"; });
    try {
        host_.notify_run_done(posted, failed, static_cast<int>(skipped));
    } catch (...) {
        // A failing notification never fails the run.
    }
    return {posted, failed};
}

void Engine::run_active(const std::vector<std::pair<std::string, std::string>>& sel) {
    int mins = host_.active_minutes();
    if (mins <= 0) mins = 10;
    int n = host_.concurrency();
    if (host_.cfg().read([](const Json& c) { return app::get_bool(c, "rotate_ip", false); })) {
        n = 1;
        log("  (IP rotation ON → 1 browser at a time)");
    }
    log("▶ Active mode — " + std::to_string(sel.size()) + " account(s), " + std::to_string(mins) +
        " min each (NO posting) [" + std::to_string(n) + " browser(s) at a time].");
    active_mins_ = mins;
    _parallel(
        sel.size(), [&](std::size_t i) { _active_one(sel[i]); }, n);
    log("■ Active done.");
}

void Engine::_active_one(const std::pair<std::string, std::string>& item) {
    if (stopped()) return;
    const auto& [acc_id, name] = item;
    log("=== Active: " + name + " ===");
    if (!_ensure_online()) return;
    if (host_.cfg().read([](const Json& c) { return app::get_bool(c, "rotate_ip", false); }))
        rotate(name);
    try {
        app::LogFn lf = [this](std::string_view m) { log(m); };
        app::StopFn stop = [this] { return stopped(); };
        if (deps_.scroll_active)
            deps_.scroll_active(acc_id, active_mins_, lf, stop);
        else
            browser::scroll_active(acc_id, active_mins_, lf, stop);
    } catch (const std::exception& e) {
        log(std::string("  active error: ") + e.what());
    }
}

void Engine::_parallel(std::size_t count, const std::function<void(std::size_t)>& fn, int n) {
    if (n <= 1) {
        // One at a time: an exception ends the walk and reaches the caller.
        for (std::size_t i = 0; i < count; ++i) {
            if (stopped()) break;
            fn(i);
        }
        return;
    }
    // A pool of n threads takes the items in order. The pool does not look at the stop
    // flag: each item checks it when it starts, so waiting items end at once after Stop.
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;) {
            try {
                fn(i);
            } catch (const std::exception& e) {
                log(std::string("  worker error: ") + e.what());
            } catch (...) {
                log("  worker error: unknown error");
            }
        }
    };
    std::vector<std::thread> pool;
    std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(n), count);
    for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(worker);
    for (auto& t : pool) t.join();
}

bool Engine::_online(std::chrono::milliseconds timeout) {
    if (deps_.online) return deps_.online();
    for (const auto& [host, port] : ONLINE_PROBES())
        if (net::tcp_probe(host, port, timeout)) return true;
    return false;
}

bool Engine::_ensure_online() {
    if (_online()) return true;
    log("⏸ Internet nahi mil raha — background me ruk gaye; wapas aate hi khud continue ho "
        "jayega…");
    if (!deps_.online)
        for (const auto& probe : ONLINE_PROBES())
            if (auto why = app::sealed_refusal(probe.first); !why.empty()) log("  " + why);
    while (!stopped()) {
        _interruptible_sleep(10);
        if (stopped()) return false;
        if (_online()) {
            log("▶ Internet wapas aa gaya — continue.");
            return true;
        }
    }
    return false;
}

void Engine::_interruptible_sleep(double seconds, const app::StopFn& should_stop) {
    if (seconds <= 0) return;
    auto stop = should_stop ? should_stop : app::StopFn([this] { return stopped(); });
    auto deadline = clock_->now() + std::chrono::duration_cast<app::Duration>(
                                        std::chrono::duration<double>(seconds));
    for (auto now = clock_->now(); now < deadline; now = clock_->now()) {
        if (stop()) return;
        auto chunk =
            std::min<app::Duration>(std::chrono::milliseconds(500),
                                    std::chrono::duration_cast<app::Duration>(deadline - now));
        if (chunk <= app::Duration::zero()) chunk = app::Duration(1);
        clock_->sleep_for(chunk, &host_.stop_flag());
    }
}

long long Engine::_jitter(long long seconds) {
    if (seconds <= 0) return seconds;
    double r;
    {
        std::lock_guard lock(rng_mu_);
        r = std::uniform_real_distribution<double>(-GAP_JITTER, GAP_JITTER)(rng_);
    }
    return static_cast<long long>(std::trunc(static_cast<double>(seconds) * (1.0 + r)));
}

std::shared_ptr<const SlotBook> Engine::slot_book() {
    {
        std::lock_guard lock(_cnt_lock);
        if (run_slots_) return run_slots_;
    }
    return std::make_shared<const SlotBook>(
        engine::slot_book(booked_since(history_.file(), app::to_local(clock_->now()))));
}

bool Engine::count_refusal(const std::string& account_id, bool refused) {
    const long long limit = host_.cfg().read([](const Json& c) {
        auto it = c.find("refusal_limit");
        if (it == c.end()) return static_cast<long long>(REFUSAL_LIMIT_DEFAULT);
        if (!app::truthy(*it)) return 0LL;
        return app::whole_number(*it).value_or(REFUSAL_LIMIT_DEFAULT);
    });
    std::lock_guard lock(_cnt_lock);
    int& streak = refusals_[account_id];
    streak = refused ? streak + 1 : 0;
    return refused && limit > 0 && streak >= limit;
}

void Engine::set_run_slots(std::shared_ptr<const SlotBook> book) {
    std::lock_guard lock(_cnt_lock);
    run_slots_ = std::move(book);
}

void Engine::add_failure(std::string name, std::string scope, std::string reason) {
    std::lock_guard lock(_cnt_lock);
    _run_failures.push_back({std::move(name), std::move(scope), std::move(reason)});
}

void Engine::count_posted(int n) {
    if (page_tally_) page_tally_->posted += n;
    std::lock_guard lock(_cnt_lock);
    _run_posted += n;
    progress_.posted = _run_posted;
    host_.report_progress(progress_);
}

void Engine::count_failed(int n) {
    if (page_tally_) page_tally_->failed += n;
    std::lock_guard lock(_cnt_lock);
    _run_failed += n;
    progress_.failed = _run_failed;
    host_.report_progress(progress_);
}

void Engine::update_progress(const std::function<void(RunProgress&)>& change) {
    std::lock_guard lock(_cnt_lock);
    change(progress_);
    host_.report_progress(progress_);
}

void Engine::count_unconfirmed(int n) {
    if (page_tally_) page_tally_->unconfirmed += n;
    std::lock_guard lock(_cnt_lock);
    run_unconfirmed_ += n;
}

int Engine::run_unconfirmed() const {
    std::lock_guard lock(_cnt_lock);
    return run_unconfirmed_;
}

int Engine::run_posted() const {
    std::lock_guard lock(_cnt_lock);
    return _run_posted;
}

int Engine::run_failed() const {
    std::lock_guard lock(_cnt_lock);
    return _run_failed;
}

std::vector<FailureEntry> Engine::run_failures() const {
    std::lock_guard lock(_cnt_lock);
    return _run_failures;
}

}  // namespace engine
