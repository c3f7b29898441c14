// One kind of one page in a posting run: how many items, the Drive top-up, the passes over
// the pending files with retries and back-offs, the schedule slots, and the settling of
// each item (moved, deleted, kept, or set aside for this run).
#include <algorithm>
#include <functional>
#include <set>

#include "app/json_util.hpp"
#include "app/kinds.hpp"
#include "app/logs.hpp"
#include "app/paths.hpp"
#include "engine/engine.hpp"
#include "engine/history.hpp"
#include "engine/schedule.hpp"
#include "media/captions.hpp"
#include "media/folder_queue.hpp"
#include "platform/platform.hpp"

namespace engine {

namespace {

enum class FailureClass { account_dead, page_dead, bad_file, passing };

FailureClass classify(const std::string& reason) {
    std::string r = reason;
    std::transform(r.begin(), r.end(), r.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto any = [&](std::initializer_list<const char*> words) {
        return std::any_of(words.begin(), words.end(),
                           [&](const char* w) { return r.find(w) != std::string::npos; });
    };
    if (any({"not logged", "logged out", "logout", "checkpoint", "re-login", "login again"}))
        return FailureClass::account_dead;
    if (any({"unpublish", "suspend", "restrict", "disabl", "not eligible", "page not available"}))
        return FailureClass::page_dead;
    if (any({"no such file", "file not found", "cannot find", "corrupt", "missing file",
             "invalid file", "unsupported"}))
        return FailureClass::bad_file;
    return FailureClass::passing;
}

std::string file_name(const std::string& path) {
    return platform::path_text(platform::u8path(path).filename());
}

}  // namespace

// Per-call state of one kind's posting.
struct Engine::KindRun {
    KindRun(browser::IPoster& p, const Json& page, std::string k, app::StopFn s)
        : poster(p), pg(page), kind(std::move(k)), stop(std::move(s)) {}

    browser::IPoster& poster;
    const Json& pg;
    std::string kind;
    app::StopFn stop;

    std::string name, page_id, account_name;
    std::string mode, folder, drive, collab, caption_mode, titles_file, text_titles_file;
    int limit = 1, gap_s = 3600, sched_gap = 120, target = 1;
    std::optional<app::LocalDateTime> base;
    std::set<std::string> done_names;  // the page's "{kind}_done" list

    int done = 0;
    bool account_dead = false, page_dead = false;
    bool progress = false;  // this pass posted something
    bool leave = false;     // leave the current list
    std::set<std::string> posted, bad;
    std::function<bool()> more_pending;  // something is still left to post
};

std::vector<std::string> Engine::_pending_in(const std::string& kind, const std::string& folder) {
    if (folder.empty()) return {};
    if (kind == "image") return media::pending_images(folder);
    if (kind == "story") return media::pending_media(folder);
    return media::pending_videos(folder);
}

int Engine::random_minutes() {
    std::lock_guard lock(rng_mu_);
    return std::uniform_int_distribution<int>(0, 4)(rng_);
}

KindOutcome Engine::_post_kind(browser::IPoster& poster, const Json& pg, const std::string& kind,
                               const app::StopFn& should_stop) {
    KindRun run(poster, pg, kind,
                should_stop ? should_stop : app::StopFn([this] { return stopped(); }));
    auto key = [&](const char* setting) { return app::kind_key(kind, setting); };
    run.limit = per_day_of(pg, kind);
    if (run.limit <= 0) return KindOutcome::none;
    run.name = app::get_str(pg, "name");
    run.page_id = app::get_str(pg, "page_id");
    run.account_name = app::get_str(pg, "account_name");
    if (run.limit > SAFE_DAILY_CAP)
        log("  WARNING " + run.name + " " + kind + ": " + std::to_string(run.limit) +
            "/day is high — account ban risk. 25 or fewer is safer.");

    auto int_setting = [&](const char* setting, long long absent) {
        auto it = pg.find(key(setting));
        if (it == pg.end()) return absent;
        if (!app::truthy(*it)) return 0LL;
        return app::whole_number(*it).value_or(absent);
    };
    run.mode = app::get_str(pg, key("mode"), "immediate");
    run.gap_s = static_cast<int>(int_setting("gap", 60) * 60);
    run.sched_gap = static_cast<int>(int_setting("sched_gap", 120));
    long long sdays = 1;
    if (run.mode == "schedule") {
        sdays = std::max<long long>(1, int_setting("sched_days", 1));
        std::string hhmm = app::get_str(pg, key("sched_time"), "10:00");
        try {
            run.base = _sched_base(hhmm, app::get_str(pg, key("sched_date")),
                                   app::to_local(clock_->now()));
        } catch (const ScheduleError& e) {
            // Ends the account's group; the text says where the bad value is.
            throw ScheduleError("page '" + run.name + "' " + kind + ": " + e.what());
        }
    }
    run.target = static_cast<int>(std::min<long long>(run.limit * sdays, 1'000'000));

    run.folder = app::trim(app::get_str(pg, key("folder")));
    run.drive = app::get_str(pg, key("drive"));
    if (run.folder.empty() && kind != "text" && !run.drive.empty()) {
        auto dir = app::DATA_DIR() / "drive_cache" / platform::u8path(run.page_id) /
                   platform::u8path(kind);
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        run.folder = platform::path_text(dir);
    }
    run.collab = app::get_str(pg, key("collab"));
    run.caption_mode = app::get_str(pg, key("caption_mode"));
    run.titles_file = app::get_str(pg, key("titles_file"));
    run.text_titles_file = app::get_str(pg, "text_titles_file");
    if (const Json* done = app::field(pg, key("done")); done && done->is_array())
        for (const auto& n : *done)
            if (n.is_string()) run.done_names.insert(n.get<std::string>());

    if (kind != "text" && !run.drive.empty() && deps_.ensure_available) {
        try {
            app::LogFn lf = [this](std::string_view m) { log(m); };
            int got = deps_.ensure_available(pg, kind, run.folder, run.target, lf,
                                             [this] { return stopped(); });
            if (got > 0) host_.cfg().save();
        } catch (const std::exception& e) {
            log(std::string("  Drive fetch error: ") + e.what());
        }
    }

    int max_cycles = static_cast<int>(host_.cfg().read([](const Json& c) {
        auto it = c.find("retry_cycles");
        if (it == c.end() || !app::truthy(*it)) return 4LL;
        return std::max(1LL, app::whole_number(*it).value_or(4));
    }));

    auto pending = [&] {
        std::vector<std::optional<std::string>> items;
        if (kind == "text") {
            if (!media::first_title(run.text_titles_file).empty()) items.emplace_back(std::nullopt);
            return items;
        }
        for (auto& p : _pending_in(kind, run.folder)) {
            if (run.posted.count(p) || run.bad.count(p) || run.done_names.count(file_name(p)))
                continue;
            items.emplace_back(std::move(p));
        }
        return items;
    };

    run.more_pending = [&] { return !pending().empty(); };

    int no_progress = 0;
    while (run.done < run.target && !run.stop()) {
        auto items = pending();
        if (items.empty()) break;
        if (no_progress > 0)
            log("  ↻ Retry cycle " + std::to_string(no_progress) + "/" +
                std::to_string(max_cycles) + " — jo files reh gayin unhe dobara try…");
        run.progress = false;
        run.leave = false;
        for (const auto& item : items) {
            if (run.done >= run.target || run.stop()) break;
            post_item(run, item);
            if (run.leave || run.account_dead || run.page_dead) break;
        }
        if (run.account_dead || run.page_dead) break;
        if (run.progress) {
            no_progress = 0;
            continue;
        }
        ++no_progress;
        if (no_progress >= max_cycles) {
            auto left = pending().size();
            if (left > 0)
                log("  " + std::to_string(max_cycles) + " retry cycles complete — " +
                    std::to_string(left) +
                    " file(s) reh gayin; kahin move nahi ki, AGLI RUN me khud retry hongi.");
            break;
        }
        _interruptible_sleep(std::min(60, 20 * no_progress), run.stop);
    }
    if (run.account_dead) return KindOutcome::account_dead;
    if (run.page_dead) return KindOutcome::page_dead;
    return KindOutcome::none;
}

void Engine::post_item(KindRun& run, const std::optional<std::string>& path) {
    std::string caption, label;
    if (run.kind == "text") {
        caption = media::build_caption(run.pg, "text", "");
        label = app::shorten(caption, 40);
    } else {
        caption = media::build_caption(run.pg, run.kind, *path);
        label = file_name(*path);
    }
    std::optional<app::LocalDateTime> when;
    if (run.base) {
        int day = run.done / run.limit, slot = run.done % run.limit;
        when = app::add_minutes(app::add_days(*run.base, day),
                                static_cast<long long>(slot) * run.sched_gap + random_minutes());
    }
    log("[" + run.name + "] " + run.kind + " " +
        (when ? "@ " + app::format_local(*when, "%m-%d %H:%M") : "now") + ": " + label);
    if (run.kind != "text") log("  caption: " + app::shorten(caption, 60));
    if (!_ensure_online()) {
        run.leave = true;
        return;
    }
    browser::PostRequest req{run.page_id, run.kind, path, caption, when, run.stop, run.collab};
    std::string reason;
    if (attempt_post(run, req, label, reason))
        settle_success(run, path, caption, when);
    else
        run.leave = settle_failure(run, path, caption, when, reason);
}

bool Engine::attempt_post(KindRun& run, const browser::PostRequest& req, const std::string& label,
                          std::string& reason) {
    int retry_max = static_cast<int>(host_.cfg().read([](const Json& c) {
        auto it = c.find("retry_max");
        if (it == c.end()) return 2LL;
        if (!app::truthy(*it)) return 0LL;
        return app::whole_number(*it).value_or(2);
    }));
    for (int attempt = 1;; ++attempt) {
        bool ok = false;
        std::string error_reason;
        try {
            ok = run.poster.post(req);
        } catch (const std::exception& e) {
            log(std::string("  error: ") + e.what());
            error_reason = app::utf8_prefix(e.what(), 200);
            app::log_error("post " + run.name + " [" + run.kind + "] " + label,
                           std::current_exception(),
                           "page_id=" + run.page_id + " account=" + run.account_name);
        }
        reason = !error_reason.empty() ? error_reason : ok ? "" : run.poster.last_reason();
        if (ok) return true;
        if (attempt > retry_max || run.stop()) break;
        if (classify(reason) != FailureClass::passing) break;
        int wait = std::min(60, 20 * attempt);
        log("  retry " + std::to_string(attempt) + "/" + std::to_string(retry_max) + " — " +
            (reason.empty() ? std::string("transient") : app::utf8_prefix(reason, 50)) + " — " +
            std::to_string(wait) + "s ruk kar dobara…");
        _interruptible_sleep(wait, run.stop);
        if (!_ensure_online()) break;
    }
    if (reason.empty()) reason = "post returned failure (browser step did not confirm)";
    return false;
}

void Engine::settle_success(KindRun& run, const std::optional<std::string>& path,
                            const std::string& caption,
                            const std::optional<app::LocalDateTime>& when) {
    app::LogFn lf = [this](std::string_view m) { log(m); };
    if (run.kind == "text") {
        media::consume_title(run.text_titles_file, lf);
    } else {
        run.posted.insert(*path);
        if (run.caption_mode == "titlesfile") media::consume_title(run.titles_file, lf);
        if (!run.drive.empty()) {
            media::delete_item(*path, lf,
                               deps_.file_ops ? *deps_.file_ops : media::real_file_ops());
        } else if (!media::mark_uploaded(
                       *path, lf, *clock_,
                       deps_.file_ops ? *deps_.file_ops : media::real_file_ops())) {
            // The file could not leave its folder: remember its name so it is never posted again.
            std::string name = file_name(*path);
            run.done_names.insert(name);
            std::string done_key = app::kind_key(run.kind, "done");
            host_.cfg().update([&](Json& c) {
                for (auto& live : c["pages"]) {
                    if (app::get_str(live, "page_id") != run.page_id) continue;
                    if (!live.contains(done_key) || !live[done_key].is_array())
                        live[done_key] = Json::array();
                    if (std::find(live[done_key].begin(), live[done_key].end(), Json(name)) ==
                        live[done_key].end())
                        live[done_key].push_back(name);
                    break;
                }
            });
        }
    }
    history_._record_history(run.pg, run.kind, path ? *path : "(text post)", caption, when,
                             "success", "");
    _count_posted();
    log("  OK (native).");
    ++run.done;
    run.progress = true;
    // The gap only comes before a next post: with nothing left, the kind ends at once.
    if (run.done < run.target && run.mode == "immediate" && run.more_pending &&
        run.more_pending()) {
        auto gap = _jitter(run.gap_s);
        update_progress([&](RunProgress& p) {
            p.waiting_page = run.name;
            p.waiting_kind = run.kind;
            p.waiting_until = clock_->now() + std::chrono::seconds(gap);
        });
        _interruptible_sleep(static_cast<double>(gap), run.stop);
        update_progress([&](RunProgress& p) {
            if (p.waiting_page != run.name || p.waiting_kind != run.kind) return;
            p.waiting_page.clear();
            p.waiting_kind.clear();
            p.waiting_until.reset();
        });
    }
}

bool Engine::settle_failure(KindRun& run, const std::optional<std::string>& path,
                            const std::string& caption,
                            const std::optional<app::LocalDateTime>& when,
                            const std::string& reason) {
    if (run.stop()) {
        log("  ⏸ time-cap/Stop se ruka — file chhodi, agli run me retry.");
        return true;
    }
    switch (classify(reason)) {
        case FailureClass::account_dead:
            run.account_dead = true;
            log("  ⛔ ACCOUNT LOGOUT (" + app::utf8_prefix(reason, 45) +
                ") — file KAHIN shift nahi ki; poora account chhoda. Login ke baad agli run me "
                "hoga.");
            _count_failed();
            _add_failure(run.account_name, "account", "logout");
            app::log_error("account logout: " + run.account_name, nullptr,
                           "page=" + run.name + " reason: " + reason);
            return true;
        case FailureClass::page_dead:
            run.page_dead = true;
            log("  ⛔ PAGE unpublished/suspended (" + app::utf8_prefix(reason, 40) +
                ") — file chhodi; is page ko skip. Theek hote hi agli run me hoga.");
            _count_failed();
            _add_failure(run.name, "page", app::utf8_prefix(reason, 40));
            history_._record_history(run.pg, run.kind, path ? *path : "(text post)", caption, when,
                                     "failed", reason);
            return true;
        case FailureClass::bad_file:
            if (path) run.bad.insert(*path);
            log("  ⚠ File issue (" + app::utf8_prefix(reason, 45) +
                ") — is file ko is run me chhoda (kahin move nahi ki), baaki files jari.");
            return false;
        case FailureClass::passing:
            log("  … is baar na hui (" + app::utf8_prefix(reason, 45) +
                ") — file chhodi, agle cycle me dobara try hogi (kahin move nahi ki).");
            return false;
    }
    return false;
}

}  // namespace engine
