// One account's turn in a posting run: one browser on the account's profile, the login
// and health checks, then every page's kinds under the account's time cap.
#include <algorithm>

#include "app/json_util.hpp"
#include "app/kinds.hpp"
#include "app/logs.hpp"
#include "engine/engine.hpp"
#include "net/ip_rotation.hpp"

namespace engine {

namespace {

std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Closes the publisher when the group's scope ends, by return or by an exception.
class PosterScope {
  public:
    explicit PosterScope(browser::IPoster& p) : p_(p) { p_.open(); }
    ~PosterScope() { p_.close(); }
    PosterScope(const PosterScope&) = delete;
    PosterScope& operator=(const PosterScope&) = delete;

  private:
    browser::IPoster& p_;
};

}  // namespace

int Engine::per_day_of(const Json& pg, app::PostKind kind) {
    constexpr int fallback = app::kind_default("per_day");
    auto it = pg.find(app::kind_key(kind, "per_day"));
    if (it == pg.end()) return fallback;
    if (!app::truthy(*it)) return 0;
    auto n = app::whole_number(*it);
    return n ? static_cast<int>(std::clamp<long long>(*n, -1'000'000, 1'000'000)) : fallback;
}

int Engine::time_cap_seconds(int expected) {
    return std::min(2700, std::max(900, 360 * std::max(1, expected)));
}

void Engine::store_account_status(const std::string& acc_id, browser::AccountHealth status) {
    host_.cfg().update([&](Json& c) {
        if (!c.contains("account_status") || !c["account_status"].is_object())
            c["account_status"] = Json::object();
        c["account_status"][acc_id] = browser::health_text(status);
    });
    host_.set_tree_dirty();
}

void Engine::rotate(const std::string& name) {
    log("  changing IP before " + name + "...");
    app::LogFn lf = [this](std::string_view m) { log(m); };
    if (deps_.rotate_ip)
        deps_.rotate_ip(lf);
    else
        net::rotate(lf);
}

void Engine::_post_account_group(const AccountGroup& item) {
    if (stopped()) return;
    const std::string& acc_id = item.account_id;
    std::string acc_name =
        item.pages.empty() ? acc_id : app::get_str(item.pages.front(), "account_name", acc_id);
    // Lines of parallel accounts interleave: each carries its account (and page).
    LogScope who(acc_name, "");
    log("=== Account: " + acc_name + " ===");
    if (!_ensure_online()) return;
    if (host_.cfg().read([](const Json& c) { return app::get_bool(c, "rotate_ip", false); }))
        rotate(acc_name);

    try {
        int expected = 0;
        for (const auto& pg : item.pages)
            for (auto k : app::POST_KINDS)
                if (_kind_active(pg, k)) expected += per_day_of(pg, k);
        auto deadline = clock_->now() + std::chrono::seconds(time_cap_seconds(expected));
        auto cap_passed = [this, deadline] { return clock_->now() >= deadline; };
        app::StopFn acct_stop = [this, cap_passed] { return stopped() || cap_passed(); };

        auto [hidden, health_check, page_check] = host_.cfg().read([](const Json& c) {
            return std::tuple{!app::get_bool(c, "show_browser", false),
                              app::get_bool(c, "health_check", true),
                              app::get_bool(c, "page_check", true)};
        });
        if (!deps_.poster_factory) throw std::runtime_error("no browser publisher is configured");
        auto poster = deps_.poster_factory(
            acc_id, [this](std::string_view m) { log(m); }, hidden);
        PosterScope scope(*poster);

        if (!poster->logged_in()) {
            log("  [" + acc_name + "] not logged in. Skipping.");
            add_failure(acc_name, "account", "not logged in");
            return;
        }
        if (health_check) {
            const browser::AccountHealth h = poster->health();
            if (h != browser::AccountHealth::ok && h != browser::AccountHealth::unknown) {
                const std::string text(browser::health_text(h));
                log("  [" + acc_name + "] account " + upper(text) +
                    " — SKIPPED (files safe, agli run par retry).");
                store_account_status(acc_id, h);
                add_failure(acc_name, "account", text);
                return;
            }
        }
        bool account_dead = false;
        // What the turn did with each page it reached, stored once the walk ends (also
        // when it ends by an exception).
        std::vector<std::pair<std::string, std::string>> results;
        struct StoreResults {
            Engine& e;
            std::vector<std::pair<std::string, std::string>>& r;
            ~StoreResults() {
                try {
                    e.store_page_results(r);
                } catch (...) {
                    // The configuration could not be saved: the marks are lost, not the run.
                }
            }
        } store{*this, results};
        const auto turn_start = clock_->now();
        for (const auto& pg : item.pages) {
            if (acct_stop() || account_dead) break;
            std::string page_name = app::get_str(pg, "name");
            const std::string page_id = app::get_str(pg, "page_id");
            LogScope page_who(acc_name, page_name);
            if (page_check) {
                const browser::PageState st = poster->page_state(page_id, page_name);
                if (st == browser::PageState::suspended || st == browser::PageState::restricted) {
                    const std::string text(browser::page_state_text(st));
                    log("  [" + page_name + "] page " + upper(text) + " — SKIP, next page.");
                    add_failure(page_name, "page", text);
                    // The same outcome in History, the tree and the calendar as in the summary.
                    history_._record_history(pg, "page", "", "", std::nullopt, "failed",
                                             "page " + text + " — skipped, files kept");
                    results.emplace_back(page_id, text);
                    continue;
                }
            }
            PageTally tally;
            page_tally_ = &tally;
            struct Unset {
                ~Unset() { page_tally_ = nullptr; }
            } unset;
            // Files an earlier run left unconfirmed are looked for on the Page first.
            const Json fresh = settle_held(*poster, pg);
            // First comments of posts scheduled earlier whose time has come.
            add_owed_comments(*poster, pg);
            for (auto k : app::POST_KINDS) {
                if (acct_stop()) break;
                if (!_kind_active(pg, k)) continue;
                auto outcome = _post_kind(*poster, fresh, k, acct_stop);
                if (outcome == KindOutcome::account_dead) {
                    account_dead = true;
                    store_account_status(acc_id, browser::AccountHealth::logout);
                    break;
                }
                if (outcome == KindOutcome::page_dead) break;
                if (outcome == KindOutcome::refused_streak) {
                    account_dead = true;  // the rest of the account's pages wait
                    break;
                }
            }
            results.emplace_back(page_id,
                                 page_result_of(tally.posted, tally.failed, tally.unconfirmed));
        }
        // What this turn pressed without a confirmation may have reached its Page by now.
        if (!stopped() && !account_dead)
            for (const auto& pg : item.pages) settle_held(*poster, pg, turn_start);
        if (cap_passed() && !stopped())
            log("  [" + acc_name +
                "] time cap reached — is account ko chhod kar aage badhe (baaki files agle run "
                "me).");
    } catch (...) {
        auto e = std::current_exception();
        std::string msg = app::exception_message(e);
        log("  browser error: " + msg);
        app::log_error("account browser error: " + acc_name, e, "account_id=" + acc_id);
        add_failure(acc_name, "account", "browser error: " + app::utf8_prefix(msg, 80));
    }
}

void Engine::leave_paused_accounts(std::vector<AccountGroup>& groups) {
    const auto paused = host_.paused_accounts();
    if (paused.empty()) return;
    std::erase_if(groups, [&](const AccountGroup& g) {
        auto it = paused.find(g.account_id);
        if (it == paused.end()) return false;
        const std::string name = g.pages.empty()
                                     ? g.account_id
                                     : app::get_str(g.pages.front(), "account_name", g.account_id);
        const std::string reason = "account paused: " + it->second;
        log("⛔ [" + name + "] " + reason + " — SKIPPED, files kept (check the site again)");
        for (const auto& pg : g.pages)
            history_._record_history(pg, "page", "", "", std::nullopt, "failed",
                                     reason + " — skipped, files kept");
        add_failure(name, "account", reason);
        return true;
    });
}

}  // namespace engine
