/*
 * Checks, without publishing, whether the composers of the configured pages can still be walked,
 * and keeps the outcome in last.json under the data folder. check_site hands the work to the
 * posting slot, while before_first_run does it on its caller's thread; both go through run, which
 * builds one request per account, merges in older results and saves the record. status_, guarded
 * by mu_, matters while a check is running; otherwise status() answers from the file.
 * paused_accounts and note_run_change work on that same file, so their effect carries over from
 * one start of the program to the next.
 */
#include "bridge/site_check_commands.hpp"

#include <fstream>
#include <sstream>
#include <thread>

#include "app/json_util.hpp"
#include "app/paths.hpp"
#include "bridge/page_records.hpp"
#include "browser/site_check.hpp"
#include "browser/site_texts.hpp"
#include "engine/engine.hpp"
#include "engine/schedule.hpp"

namespace bridge {

namespace {

namespace fs = std::filesystem;

fs::path check_dir() {
    return app::DATA_DIR() / "site-check";
}
fs::path last_file() {
    return check_dir() / "last.json";
}

// The returned words are stored in last.json and compared again as text: banner_of, run and
// paused_accounts look for "failed". Changing a word here means changing those comparisons too. A
// value outside the three cases falls through to "failed".
const char* state_text(browser::KindCheck::State s) {
    switch (s) {
        case browser::KindCheck::State::ok:
            return "ok";
        case browser::KindCheck::State::failed:
            return "failed";
        case browser::KindCheck::State::skipped:
            return "skipped";
    }
    return "failed";
}

Json result_json(const std::string& account, const std::string& account_name,
                 const browser::KindCheck& k) {
    Json r = {{"account_id", account},
              {"account_name", account_name},
              {"kind", app::kind_name(k.kind)},
              {"page_id", k.page_id},
              {"result", state_text(k.state)}};
    // Optional members are left out rather than stored empty, so a reader must allow for a missing
    // key. banner_of and paused_accounts read the note through get_str for that reason.
    if (!k.note.empty()) r["note"] = k.note;
    if (k.failure) {
        r["flow"] = k.failure->flow;
        r["step"] = k.failure->step;
        r["cause"] = browser::step_cause_text(k.failure->cause);
        r["looked_for"] = k.failure->looked_for;
        r["seen"] = k.failure->seen;
    }
    if (!k.screenshot.empty()) r["screenshot"] = k.screenshot;
    if (!k.html.empty()) r["html"] = k.html;
    return r;
}

// The sentence of the window's banner for the failed results, else for the change a run
// met since the last check; "" when there is neither.
std::string banner_of(const Json& results, const std::string& run_change = "") {
    // Failed results win over a run's change. With three failures, the text is the first non-empty
    // note followed by " (and 2 more)". The change is worded only when the count of failures is
    // zero.
    std::string first;
    int failed = 0;
    for (const auto& r : results)
        if (app::get_str(r, "result") == "failed") {
            if (first.empty()) first = app::get_str(r, "note");
            ++failed;
        }
    if (!failed) return run_change.empty() ? "" : "A run found the site changed: " + run_change;
    std::string text = first;
    if (failed > 1) text += " (and " + std::to_string(failed - 1) + " more)";
    return text;
}

void save_last(const Json& status) {
    std::error_code ec;
    fs::create_directories(check_dir(), ec);
    // The record is written under a second name and then renamed over last.json, so a reader does
    // not meet a half-written file. The inner block matters: it flushes and closes the stream
    // before the rename. Errors of the directory and rename calls go into ec and do not throw.
    const fs::path part = check_dir() / "last.json.part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << status.dump(2);
    }
    fs::rename(part, last_file(), ec);
}

// Gives null when the file is missing, does not parse or holds something other than an object.
// Callers test is_object() before they look up a member.
Json load_last() {
    std::ifstream in(last_file(), std::ios::binary);
    if (!in) return nullptr;
    std::ostringstream s;
    s << in.rdbuf();
    auto doc = app::parse_outside_json(s.str());
    return doc.error.empty() && doc.value.is_object() ? doc.value : Json(nullptr);
}

// Accepts a single id or an array. Whole numbers become their digits, so 42 matches the account id
// "42"; entries of other types are dropped. Null or an empty string gives an empty list, which run
// takes as all accounts.
std::vector<std::string> ids_of(const Json& account_ids) {
    std::vector<std::string> ids;
    if (account_ids.is_string() && !account_ids.get<std::string>().empty())
        ids.push_back(account_ids.get<std::string>());
    if (account_ids.is_array())
        for (const auto& v : account_ids) {
            if (v.is_string()) ids.push_back(v.get<std::string>());
            if (v.is_number_integer()) ids.push_back(v.dump());
        }
    return ids;
}

}  // namespace

// Runs the whole check on the calling thread and takes neither mu_ nor the slot's lock; callers
// store the returned record in status_ themselves.
Json SiteCheckCommands::run(const std::vector<std::string>& ids, bool pre_run) {
    browser::reload_site_texts();  // labels taught since the last check count now
    const Json pages = ctx_.cfg.read([](const Json& c) {
        auto it = c.find("pages");
        return it == c.end() ? Json::array() : *it;
    });
    const bool hidden =
        !ctx_.cfg.read([](const Json& c) { return app::get_bool(c, "show_browser", false); });
    const auto now = app::to_local(ctx_.clock().now());
    Json results = Json::array();
    ctx_.log.log("▶ Site check: every composer walked up to its last button, nothing published");
    for (const auto& group : engine::Engine::group_pages(pages)) {
        if (!ids.empty() && std::find(ids.begin(), ids.end(), group.account_id) == ids.end())
            continue;
        // Pages without an account, or under the id "manual", are left out of the check.
        if (group.account_id.empty() || group.account_id == "manual") continue;
        browser::SiteCheckRequest req;
        req.profile = group.account_id;
        req.hidden = hidden;
        req.log = [this](std::string_view l) { ctx_.log.log(l); };
        // The walk can poll this to learn that the posting slot was told to stop, so a check ends
        // through the same event as a posting task.
        req.stop = [this] { return ctx_.posting.stop_event().is_set(); };
        req.capture_dir = check_dir();
        std::string account_name;
        // For each kind, the first page of the account that uses it stands for the rest. If pages
        // A and B both use a kind, A is walked; if B alone uses it, B is. An account thus gets at
        // most one item per kind, and account_name ends up as that of the page picked last.
        for (app::PostKind kind : app::POST_KINDS) {
            for (const auto& pg : group.pages) {
                if (!engine::Engine::_kind_active(pg, kind)) continue;
                account_name = app::get_str(pg, "account_name", group.account_id);
                engine::KindPlan plan = engine::plan_kind(pg, kind, now);
                browser::SiteCheckRequest::Item item{kind, plan.page_id, std::nullopt};
                // Kinds other than text are given the first file still pending for that page. With
                // nothing pending, file stays empty and the item is still sent.
                if (kind != app::PostKind::text) {
                    auto pending = engine::pending_items(plan, {});
                    if (!pending.empty()) item.file = pending.front();
                }
                req.items.push_back(std::move(item));
                break;  // one page per kind
            }
        }
        if (req.items.empty()) continue;
        ctx_.log.log("=== " + (account_name.empty() ? group.account_id : account_name));
        std::vector<browser::KindCheck> checks;
        try {
            // A site_check function in the options takes the place of the real browser walk.
            checks =
                ctx_.opts.site_check ? ctx_.opts.site_check(req) : browser::check_site_kinds(req);
        } catch (const std::exception& e) {
            // An exception ends this account's walk but not the loop. Each requested kind is
            // recorded as failed, so the account shows in the banner and is paused like one whose
            // walk failed.
            ctx_.log.log(std::string("  browser error: ") + e.what());
            for (const auto& item : req.items) {
                browser::KindCheck k;
                k.kind = item.kind;
                k.page_id = item.page_id;
                k.state = browser::KindCheck::State::failed;
                k.note = std::string("the browser could not be started: ") + e.what();
                checks.push_back(std::move(k));
            }
        }
        for (const auto& k : checks)
            results.push_back(result_json(group.account_id, account_name, k));
    }
    // A check of some accounts leaves the others' last results as they were (while the
    // account is still configured).
    const Json last = load_last();
    // If the last record holds A and B and this check names A, the new record has A's fresh
    // results and B's old ones. A check of all accounts carries nothing over.
    if (!ids.empty() && last.is_object() && last.contains("results"))
        for (const auto& r : last["results"]) {
            const std::string acc = app::get_str(r, "account_id");
            if (std::find(ids.begin(), ids.end(), acc) != ids.end()) continue;
            const bool configured = std::ranges::any_of(
                pages, [&](const Json& pg) { return app::get_str(pg, "account_id") == acc; });
            if (configured) results.push_back(r);
        }
    // Counts the carried-over results too: A passing now does not give all_ok while B's old
    // failure is kept, and the run's change then stays as well. With no results at all it is true.
    bool all_ok = true;
    for (const auto& r : results)
        if (app::get_str(r, "result") == "failed") all_ok = false;
    // A run's change is forgotten once a check passes.
    const std::string run_change =
        all_ok || !last.is_object() ? "" : app::get_str(last, "run_change");
    Json status = {{"state", "done"},
                   {"checked_at", app::format_local(now, "%Y-%m-%d %H:%M")},
                   {"results", results},
                   {"all_ok", all_ok},
                   {"banner", banner_of(results, run_change)}};
    if (!run_change.empty()) status["run_change"] = run_change;
    // A check started by hand copies the stored date forward instead of setting today's. Without
    // that, a check at noon would erase the morning's mark and the next run-once would check
    // again.
    const std::string pre_run_date =
        pre_run ? app::format_local(now, "%Y-%m-%d")
                : (last.is_object() ? app::get_str(last, "pre_run_date") : "");
    if (!pre_run_date.empty()) status["pre_run_date"] = pre_run_date;
    ctx_.log.log(all_ok ? "■ Site check: all ok"
                        : "■ Site check: " + status["banner"].get<std::string>());
    // Saved before the caller replaces status_, because status() turns to the file as soon as
    // status_ no longer says running.
    save_last(status);
    return status;
}

Json SiteCheckCommands::check_site(const Json& account_ids, const Json& wait) {
    const auto ids = ids_of(account_ids);
    for (const auto& id : ids)
        if (auto refused = unknown_account(ctx_.cfg, id)) return *refused;
    {
        // Held from the busy test through the spawn, so that two calls cannot both find the slot
        // free.
        std::lock_guard lock(ctx_.slot_mu);
        if (ctx_.posting.busy())
            return Json{{"ok", false}, {"reason", "A task is running. Stop it first."}};
        {
            std::lock_guard s(mu_);
            // Set before the task is spawned. Set afterwards, it could overwrite the result of a
            // check that ended quickly.
            status_ = Json{{"state", "running"}, {"results", Json::array()}};
        }
        // The ids are captured by value, since this call may return while the task still needs
        // them. The task takes mu_ after run has ended, so status() can answer during the walk.
        ctx_.posting.spawn(
            [this, ids] {
                Json done = run(ids);
                std::lock_guard s(mu_);
                status_ = std::move(done);
            },
            "Checking the site…", "accent");
    }
    if (!app::truthy(wait)) return Json{{"ok", true}};
    while (ctx_.posting.busy()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Reads the merged record, so results and all_ok also cover accounts that were not named in
    // this call.
    Json s = status();
    Json out = {{"ok", true},
                {"all_ok", app::get_bool(s, "all_ok", false)},
                {"results", s.contains("results") ? s["results"] : Json::array()}};
    return out;
}

bool SiteCheckCommands::check_first() const {
    return ctx_.cfg.read([](const Json& c) { return app::get_bool(c, "check_site_first", false); });
}

Json SiteCheckCommands::set_check_first(const Json& value) {
    const bool v = app::truthy(value);
    ctx_.cfg.update([&](Json& c) { c["check_site_first"] = v; });
    return Json{{"ok", true}, {"check_site_first", v}};
}

void SiteCheckCommands::before_first_run() {
    if (!check_first()) return;
    const std::string today = app::format_local(app::to_local(ctx_.clock().now()), "%Y-%m-%d");
    const Json last = load_last();
    // Compares the mark left by an earlier pre-run check, not checked_at, so a check made by hand
    // today does not replace this one.
    if (last.is_object() && app::get_str(last, "pre_run_date") == today) return;
    ctx_.log.log("Site check before the day's first run (Settings: check the site first)");
    {
        std::lock_guard s(mu_);
        status_ = Json{{"state", "running"}, {"results", Json::array()}};
    }
    Json done = run({}, true);
    std::lock_guard s(mu_);
    status_ = std::move(done);
}

std::map<std::string, std::string> SiteCheckCommands::paused_accounts() {
    std::map<std::string, std::string> out;
    if (!check_first()) return out;
    const Json last = load_last();
    if (!last.is_object() || !last.contains("results")) return out;
    for (const auto& r : last["results"]) {
        if (app::get_str(r, "result") != "failed") continue;
        const std::string acc = app::get_str(r, "account_id");
        // The first failure of an account gives the reason; its later ones are skipped.
        if (acc.empty() || out.count(acc)) continue;
        out[acc] = "the site check of " + app::get_str(last, "checked_at") + " failed (" +
                   app::get_str(r, "kind") + ": " + app::get_str(r, "note") + ")";
    }
    return out;
}

void SiteCheckCommands::note_run_change(const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    std::string text;
    for (const auto& l : lines) text += (text.empty() ? "" : "; ") + l;
    Json last = load_last();
    // A run can meet a change before any check was made. The record started here has no
    // checked_at, and all_ok is left true because no check failed.
    if (!last.is_object())
        last = Json{{"state", "done"}, {"results", Json::array()}, {"all_ok", true}};
    // Replaces the change noted earlier; it is not added to it. Several lines are joined, so "a"
    // and "b" become "a; b". If failed results are stored, banner_of still shows those first.
    last["run_change"] = text;
    last["banner"] = banner_of(last.contains("results") ? last["results"] : Json::array(), text);
    save_last(last);
}

Json SiteCheckCommands::status() {
    {
        std::lock_guard s(mu_);
        if (app::get_str(status_, "state") == "running") return status_;
    }
    Json last = load_last();
    if (!last.is_object())
        return Json{{"state", "idle"}, {"results", Json::array()}, {"banner", ""}};
    return last;
}

}  // namespace bridge
