// One kind of one page in a posting run: how many items, the Drive top-up, the passes over
// the pending files with retries and back-offs, the schedule slots, and the settling of
// each item (moved, deleted, kept, or set aside for this run).
#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "app/json_util.hpp"
#include "app/kinds.hpp"
#include "app/logs.hpp"
#include "app/paths.hpp"
#include "engine/engine.hpp"
#include "engine/evergreen.hpp"
#include "engine/history.hpp"
#include "engine/in_flight.hpp"
#include "engine/page_lists.hpp"
#include "engine/schedule.hpp"
#include "media/captions.hpp"
#include "media/folder_queue.hpp"
#include "platform/path_text.hpp"

namespace engine {

namespace {

using browser::PostCause;

std::string file_name(const std::string& path) {
    return platform::path_text(platform::u8path(path).filename());
}

}  // namespace

browser::PostCause failure_cause(const browser::PostOutcome& outcome) {
    // A step the flow named: only an error the site showed is read, by its own words.
    if (outcome.step)
        return outcome.step->cause == browser::StepCause::site_error
                   ? site_words_cause(outcome.step->site_words)
                   : PostCause::none;
    switch (outcome.cause) {
        case PostCause::none:
        case PostCause::refused:
            return site_words_cause(outcome.reason);
        case PostCause::unconfirmed:
        case PostCause::bad_file:
        case PostCause::account:
        case PostCause::page:
            break;
    }
    return outcome.cause;
}

// Per-call state of one kind's posting.
struct Engine::KindRun {
    // The poster and the page are held by reference, so both must outlive this object; the stop
    // function is owned.
    KindRun(browser::IPoster& p, const Json& page, app::StopFn s)
        : poster(p), pg(page), stop(std::move(s)) {}

    browser::IPoster& poster;
    const Json& pg;
    app::StopFn stop;
    KindPlan plan;

    int done = 0;
    bool account_dead = false, page_dead = false;
    bool refused_out = false;   // the account's refusals in a row reached the limit
    bool site_changed = false;  // a control of the flow is gone: the kind ends here
    bool disk_full = false;     // an in-flight mark could not be written: nothing more is pressed
    bool progress = false;      // this pass posted something
    bool leave = false;         // leave the current list
    std::set<std::string> posted, bad;
    // Items whose attempts (1 + the retries setting) are used up in this run, by path ("" for
    // a text item): later passes do not offer them again.
    std::set<std::string> spent;
    std::function<bool()> more_pending;  // something is still left to post
    // Items whose last attempt failed with a passing reason, by path ("" for a text item):
    // those not posted by the end of the call failed for this run.
    struct Failed {
        std::string caption;
        std::optional<app::LocalDateTime> when;
        std::string reason;
    };
    // An entry is not yet counted as a failure. Each settling step first erases the item's entry,
    // so an item that fails in one pass and is posted in the next leaves no failed row.
    std::map<std::string, Failed> passing;

    // The in-flight mark of the item being posted: what it holds, its file once written
    // (the press may have been made from then on), or why it could not be written.
    InFlightMark mark;
    std::optional<std::filesystem::path> mark_file;
    std::string mark_error;
};

namespace {

// Moves the items named in `first` to the front, in the order of `first`; the others keep
// their order behind them.
void put_first(std::vector<std::optional<std::string>>& items,
               const std::vector<std::string>& first) {
    if (first.empty()) return;
    // The rank is the position in `first`, or its size for an unlisted name. With `first` = b, d
    // and items a, b, c, d the ranks are 2, 0, 2, 1, and the stable sort gives b, d, a, c. Items
    // must hold a path, since it is dereferenced here.
    auto rank = [&](const std::optional<std::string>& p) {
        auto it = std::find(first.begin(), first.end(), file_name(*p));
        return static_cast<std::size_t>(it - first.begin());
    };
    std::stable_sort(items.begin(), items.end(),
                     [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
}

}  // namespace

std::vector<std::optional<std::string>> pending_items(const KindPlan& plan,
                                                      const std::set<std::string>& skip,
                                                      std::size_t titles_used) {
    std::vector<std::optional<std::string>> items;
    if (plan.kind == app::PostKind::text) {
        if (media::titles_ahead(plan.text_titles_file, titles_used + 1).size() > titles_used)
            items.emplace_back(std::nullopt);
        return items;
    }
    for (auto& p : Engine::_pending_in(plan.kind, plan.folder)) {
        std::string name = file_name(p);
        if (skip.count(p) || plan.done_names.count(name) || plan.unconfirmed_names.count(name) ||
            plan.skip_names.count(name))
            continue;
        items.emplace_back(std::move(p));
    }
    put_first(items, plan.next_names);
    if (items.empty() && plan.evergreen_days > 0)
        for (auto& p :
             media::evergreen_items(plan.folder, media::exts_for_kind(plan.kind),
                                    plan.evergreen_last, plan.evergreen_days, plan.evergreen_now)) {
            std::string name = file_name(p);
            if (skip.count(p) || plan.done_names.count(name) ||
                plan.unconfirmed_names.count(name) || plan.skip_names.count(name))
                continue;
            items.emplace_back(std::move(p));
        }
    return items;
}

std::optional<std::string> consumed_titles_file(const KindPlan& plan) {
    if (plan.kind == app::PostKind::text) return plan.text_titles_file;
    // Only the kind's own setting consumes titles; an older page-wide "titlesfile" reads
    // the first title for every post.
    if (plan.caption_mode == "titlesfile") return plan.titles_file;
    return std::nullopt;
}

ItemText item_text(const KindPlan& plan, const Json& pg, const std::optional<std::string>& path,
                   std::size_t titles_used) {
    if (plan.kind == app::PostKind::text) {
        std::string caption =
            media::build_caption(pg, app::PostKind::text, "", titles_used, plan.hashtag_groups);
        return {caption, app::shorten(caption, 40)};
    }
    return {media::build_caption(pg, plan.kind, *path, titles_used, plan.hashtag_groups),
            file_name(*path)};
}

namespace {

std::string bad_file_line(const std::string& reason) {
    return "  ⚠ File issue (" + reason +
           ") — is file ko is run me chhoda (kahin move nahi ki), baaki files jari.";
}

// The name an item is marked unconfirmed by: a media file's name; for a text post its line
// of the titles file (the caption itself when the file has none left).
std::string unconfirmed_name(const KindPlan& plan, const std::optional<std::string>& path,
                             const std::string& caption) {
    if (path) return file_name(*path);
    auto titles = media::titles_ahead(plan.text_titles_file, 1);
    return titles.empty() ? caption : titles.front();
}

// What the in-flight mark of an item says (its time is set when it is written).
InFlightMark mark_of(const KindPlan& plan, const std::optional<std::string>& path,
                     const std::string& caption, const std::optional<app::LocalDateTime>& when) {
    InFlightMark m;
    m.page_id = plan.page_id;
    m.page = plan.name;
    m.account = plan.account_name;
    m.kind = app::kind_name(plan.kind);
    m.file = path ? *path : "(text post)";
    m.name = unconfirmed_name(plan, path, caption);
    m.caption = caption;
    m.slot = slot_text(when);
    if (auto titles = consumed_titles_file(plan)) {
        auto first = media::titles_ahead(*titles, 1);
        if (!first.empty()) {
            m.titles_file = *titles;
            m.title = first.front();
        }
    }
    return m;
}

}  // namespace

std::vector<std::string> Engine::_pending_in(app::PostKind kind, const std::string& folder) {
    if (folder.empty()) return {};
    return media::_pending(folder, media::exts_for_kind(kind));
}

media::Verdict Engine::preflight_verdict(app::PostKind kind, const std::string& path) const {
    return deps_.preflight ? deps_.preflight(kind, path) : media::preflight(kind, path);
}

// Drawing a number changes the generator's state, so the lock covers the whole draw. Both ends of
// the range are possible results.
int Engine::random_minutes() {
    std::lock_guard lock(rng_mu_);
    return std::uniform_int_distribution<int>(0, RANDOM_MINUTES_MAX)(rng_);
}

KindOutcome Engine::_post_kind(browser::IPoster& poster, const Json& pg, app::PostKind kind,
                               const app::StopFn& should_stop) {
    KindRun run(poster, pg, should_stop ? should_stop : app::StopFn([this] { return stopped(); }));
    run.plan = plan_kind(pg, kind, app::to_local(clock_->now()), slot_book().get());
    if (run.plan.limit <= 0) return KindOutcome::none;
    if (left_for_site_change(run)) return KindOutcome::none;
    run.plan.hashtag_groups =
        host_.cfg().read([](const Json& c) { return c.value("hashtag_groups", Json(nullptr)); });
    if (run.plan.evergreen_days > 0)
        run.plan.evergreen_last = last_posted_files(history_.file(), run.plan);
    if (run.plan.limit > SAFE_DAILY_CAP)
        log("  WARNING " + run.plan.name + " " + app::kind_name(kind) + ": " +
            std::to_string(run.plan.limit) +
            "/day is high — account ban risk. 25 or fewer is safer.");
    if (run.plan.drive_refused)
        log("  page id '" + run.plan.page_id +
            "' cannot name a Drive cache folder — Drive skipped.");
    if (run.plan.drive_cache) {
        std::error_code ec;  // a folder that cannot be made lists as empty
        std::filesystem::create_directories(platform::u8path(run.plan.folder), ec);
    }

    if (kind != app::PostKind::text && !run.plan.drive.empty() && deps_.ensure_available) {
        try {
            app::LogFn lf = [this](std::string_view m) { log(m); };
            int got = deps_.ensure_available(pg, kind, run.plan.folder, run.plan.target, lf,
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
        std::set<std::string> skip = run.posted;
        skip.insert(run.bad.begin(), run.bad.end());
        skip.insert(run.spent.begin(), run.spent.end());
        auto items = pending_items(run.plan, skip);
        if (run.spent.count("")) items.clear();  // the text item used its attempts
        return items;
    };

    run.more_pending = [&] { return !pending().empty(); };

    int no_progress = 0;
    while (run.done < run.plan.target && !run.stop()) {
        auto items = pending();
        if (items.empty()) break;
        if (no_progress > 0)
            log("  ↻ Retry cycle " + std::to_string(no_progress) + "/" +
                std::to_string(max_cycles) + " — jo files reh gayin unhe dobara try…");
        run.progress = false;
        run.leave = false;
        for (const auto& item : items) {
            if (run.done >= run.plan.target || run.stop()) break;
            post_item(run, item);
            if (run.leave || run.account_dead || run.page_dead || run.disk_full || run.refused_out)
                break;
        }
        if (run.account_dead || run.page_dead || run.disk_full || run.refused_out ||
            run.site_changed)
            break;
        if (run.progress) {
            no_progress = 0;
            continue;
        }
        // Nothing left that a next pass could try: no back-off for nothing.
        if (pending().empty()) break;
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
    // Files that failed with a passing reason and were not posted later end the run unposted.
    for (const auto& [key, f] : run.passing) {
        std::optional<std::string> path;
        if (!key.empty()) path = key;
        record_failed_item(run, path, f.caption, f.when, f.reason);
    }
    if (run.account_dead) return KindOutcome::account_dead;
    if (run.page_dead) return KindOutcome::page_dead;
    if (run.refused_out) return KindOutcome::refused_streak;
    return KindOutcome::none;
}

void Engine::post_item(KindRun& run, const std::optional<std::string>& path) {
    auto [caption, label] = item_text(run.plan, run.pg, path);
    std::optional<app::LocalDateTime> when;
    // The slot is the Page's time; the post and its rows carry the computer's.
    if (run.plan.base)
        when = computer_time(run.plan, slot_time(run.plan, run.done, random_minutes()));
    log("[" + run.plan.name + "] " + app::kind_name(run.plan.kind) + " " +
        (when ? "@ " + app::format_local(*when, "%m-%d %H:%M") : "now") + ": " + label);
    if (run.plan.kind != app::PostKind::text) log("  caption: " + app::shorten(caption, 60));
    if (path && media::is_evergreen_path(*path)) {
        auto last = run.plan.evergreen_last.find(file_name(*path));
        log("  ♻ evergreen: posted again from _uploaded (last posted " +
            (last == run.plan.evergreen_last.end() ? std::string("never, by the history")
                                                   : last->second.substr(0, 10)) +
            ").");
    }
    if (path) {
        // A file the composer would refuse is set aside before any composer opens for it.
        media::Verdict verdict = preflight_verdict(run.plan.kind, *path);
        if (verdict.unchecked() && !unchecked_said_.exchange(true))
            log("  ⓘ Pre-flight could not check the files (" + verdict.info.open_error +
                ") — posts go on unchecked.");
        if (verdict.blocked()) {
            run.bad.insert(*path);
            log(bad_file_line(verdict.reason()));
            record_failed_item(run, path, caption, when, verdict.reason());
            return;
        }
        for (const auto& f : verdict.findings)
            if (f.level == media::Level::warning)
                log("  ⚠ File warning (" + f.text + ") — post jari.");
    }
    if (!_ensure_online()) {
        run.leave = true;
        return;
    }
    browser::PostRequest req{run.plan.page_id, run.plan.kind,   path, caption, when,
                             run.stop,         run.plan.collab, {}};
    run.mark = mark_of(run.plan, path, caption, when);
    run.mark_file.reset();
    run.mark_error.clear();
    req.before_final_press = [this, &run] { return write_mark(run); };
    browser::PostOutcome outcome;
    try {
        outcome = attempt_post(run, req, label);
    } catch (const browser::BrowserGone& e) {
        // The browser went away after the press: the post may be live.
        if (run.mark_file)
            settle_unconfirmed(run, path, caption, when,
                               std::string("the browser closed after the press: ") + e.what(),
                               false);
        drop_mark(run);
        throw;
    }
    if (!run.mark_error.empty()) {
        // Nothing was pressed: the file stays, and so does everything after it this run.
        run.disk_full = true;
        record_failed_item(run, path, caption, when,
                           "the in-flight mark could not be written (" + run.mark_error +
                               ") \u2014 not pressed; the file stays");
        return;
    }
    if (outcome.ok)
        settle_success(run, path, caption, when);
    else if (outcome.cause == PostCause::unconfirmed &&
             proof_after_share(run.poster, run.pg, run.plan.kind, run.plan.base.has_value(), path,
                               caption))
        settle_success(run, path, caption, when, PAGE_PROOF_REASON);
    else if (outcome.cause == PostCause::unconfirmed)
        run.leave = settle_unconfirmed(run, path, caption, when, outcome.reason);
    else
        run.leave = settle_failure(run, path, caption, when, outcome);
    drop_mark(run);
}

browser::PostOutcome Engine::attempt_post(KindRun& run, const browser::PostRequest& req,
                                          const std::string& label) {
    int retry_max = static_cast<int>(host_.cfg().read([](const Json& c) {
        auto it = c.find("retry_max");
        if (it == c.end()) return 2LL;
        if (!app::truthy(*it)) return 0LL;
        return app::whole_number(*it).value_or(2);
    }));
    browser::PostOutcome outcome;
    for (int attempt = 1;; ++attempt) {
        try {
            outcome = run.poster.post(req);
        } catch (const browser::BrowserGone&) {
            throw;  // the account's group ends: its browser is gone
        } catch (const std::exception& e) {
            log(std::string("  error: ") + e.what());
            if (run.mark_file) {
                // The press may have been made before the error: never pressed again.
                outcome = browser::PostOutcome::failed(
                    PostCause::unconfirmed,
                    "error after the press: " + app::utf8_prefix(e.what(), 200));
                break;
            }
            // An error of the browser is no cause the publisher named: its words decide.
            outcome =
                browser::PostOutcome::failed(PostCause::none, app::utf8_prefix(e.what(), 200));
            app::log_error(
                "post " + run.plan.name + " [" + app::kind_name(run.plan.kind) + "] " + label,
                std::current_exception(),
                "page_id=" + run.plan.page_id + " account=" + run.plan.account_name);
        }
        // Refusals in a row on the account end its turn (anything else ends the streak).
        const bool streak_out = count_refusal(app::get_str(run.pg, "account_id", "default"),
                                              !outcome.ok && outcome.cause == PostCause::refused);
        if (outcome.ok) return outcome;
        // The mark could not be written: nothing was pressed, and nothing is retried.
        if (!run.mark_error.empty()) break;
        // Share was pressed and nothing came back: the post may be live, so no retry.
        if (outcome.cause == PostCause::unconfirmed) break;
        // Refused by the page, or never pressed: its mark goes before any retry.
        drop_mark(run);
        if (streak_out) {
            run.refused_out = true;
            break;
        }
        if (attempt > retry_max || run.stop()) break;
        if (failure_cause(outcome) != PostCause::none) break;
        // A control that is gone does not come back by trying again.
        if (outcome.step && !decide_failure(*outcome.step).retry) break;
        const std::string& reason = outcome.reason;
        int wait = std::min(60, 20 * attempt);
        log("  retry " + std::to_string(attempt) + "/" + std::to_string(retry_max) + " — " +
            (reason.empty() ? std::string("transient") : app::utf8_prefix(reason, 50)) + " — " +
            std::to_string(wait) + "s ruk kar dobara…");
        _interruptible_sleep(wait, run.stop);
        if (!_ensure_online()) break;
    }
    if (outcome.reason.empty())
        outcome.reason = "post returned failure (browser step did not confirm)";
    return outcome;
}

bool Engine::posted_file_leaves(const std::string& path, bool from_drive) {
    app::LogFn lf = [this](std::string_view m) { log(m); };
    const media::FileOps& ops = deps_.file_ops ? *deps_.file_ops : media::real_file_ops();
    if (media::is_evergreen_path(path)) return true;  // posted again: it stays where it was
    if (!from_drive) return media::mark_uploaded(path, lf, *clock_, ops);
    media::delete_item(path, lf, ops);
    return true;
}

void Engine::settle_success(KindRun& run, const std::optional<std::string>& path,
                            const std::string& caption,
                            const std::optional<app::LocalDateTime>& when, std::string_view reason,
                            bool title_used) {
    app::LogFn lf = [this](std::string_view m) { log(m); };
    run.passing.erase(path.value_or(""));
    if (run.plan.kind == app::PostKind::text) {
        if (!title_used) media::consume_title(run.plan.text_titles_file, lf);
    } else {
        run.posted.insert(*path);
        if (run.plan.caption_mode == "titlesfile" && !title_used)
            media::consume_title(run.plan.titles_file, lf);
        // Its new row dates it: an evergreen pass of this call leaves it alone.
        run.plan.evergreen_last[file_name(*path)] =
            app::format_local(app::to_local(clock_->now()), "%Y-%m-%d %H:%M:%S");
        if (!posted_file_leaves(*path, !run.plan.drive.empty())) {
            // The file could not leave its folder: remember its name so it is never posted again.
            std::string name = file_name(*path);
            run.plan.done_names.insert(name);
            std::string done_key = app::kind_key(run.plan.kind, "done");
            host_.cfg().update(
                [&](Json& c) { add_page_name(c, run.plan.page_id, done_key, name); });
        }
    }
    const bool evergreen = path && media::is_evergreen_path(*path);
    history_._record_history(
        run.pg, app::kind_text(run.plan.kind), path ? *path : "(text post)", caption, when,
        "success",
        evergreen && reason.empty() ? std::string_view("evergreen: posted again") : reason);
    drop_mark(run);
    count_posted();
    log("  OK (native).");
    add_first_comment(run, path, caption, when);
    took_slot(run);
}

void Engine::add_first_comment(KindRun& run, const std::optional<std::string>& path,
                               const std::string& caption,
                               const std::optional<app::LocalDateTime>& when) {
    if (run.plan.first_comment.empty()) return;
    // A story has no comments.
    if (!app::kind_row(run.plan.kind).first_comment) return;
    // Hashtag groups and variants work there as in a caption's hashtags.
    const std::string comment = app::trim(media::spin_variants(
        media::expand_hashtag_groups(run.plan.first_comment, run.plan.hashtag_groups),
        media::variant_seed(run.plan.page_id,
                            std::string(app::kind_text(run.plan.kind)) + "_comment",
                            path ? media::file_name(*path) : caption)));
    if (comment.empty()) return;
    // A scheduled post is not on the Page until its time: a later run adds the comment.
    if (run.plan.base) {
        if (when) owe_first_comment(run.pg, run.plan.kind, path, caption, comment, *when);
        return;
    }
    browser::CommentOutcome out;
    try {
        out = run.poster.add_first_comment(run.plan.page_id, run.plan.kind, caption, comment);
    } catch (const browser::BrowserGone&) {
        throw;
    } catch (const std::exception& e) {
        out = {false, app::utf8_prefix(e.what(), 120)};
    }
    if (out.ok) {
        log("  💬 first comment added as the Page: " + app::shorten(comment, 40));
        return;
    }
    const std::string reason = "first comment failed: " + out.reason;
    log("  ⚠ " + reason + " — the post itself is posted.");
    history_._record_history(run.pg, app::kind_text(run.plan.kind), path ? *path : "(text post)",
                             caption, std::nullopt, "comment_failed", reason);
}

void Engine::settle_held_posted(browser::IPoster& poster, const Json& pg, app::PostKind kind,
                                const std::optional<std::string>& path, const std::string& caption,
                                const std::optional<app::LocalDateTime>& when) {
    KindRun run(poster, pg, [] { return false; });
    run.plan = plan_kind(pg, kind, app::to_local(clock_->now()));
    settle_success(run, path, caption, when, PAGE_PROOF_REASON, true);
}

// Charges one slot and, in immediate mode, sleeps the gap before the next post. settle_unconfirmed
// uses it too, so an uncertain post also counts as progress and resets the retry cycles.
void Engine::took_slot(KindRun& run) {
    ++run.done;
    run.progress = true;
    // The gap only comes before a next post: with nothing left, the kind ends at once.
    if (run.done < run.plan.target && run.plan.mode == "immediate" && run.more_pending &&
        run.more_pending()) {
        // The count above is already raised, so with a target of 3 the gap follows the first and
        // second post but not the third.
        auto gap = _jitter(run.plan.gap_s);
        update_progress([&](RunProgress& p) {
            p.waiting_page = run.plan.name;
            p.waiting_kind = app::kind_name(run.plan.kind);
            p.waiting_until = clock_->now() + std::chrono::seconds(gap);
        });
        _interruptible_sleep(static_cast<double>(gap), run.stop);
        update_progress([&](RunProgress& p) {
            if (p.waiting_page != run.plan.name || p.waiting_kind != app::kind_text(run.plan.kind))
                return;
            p.waiting_page.clear();
            p.waiting_kind.clear();
            p.waiting_until.reset();
        });
    }
}

bool Engine::settle_failure(KindRun& run, const std::optional<std::string>& path,
                            const std::string& caption,
                            const std::optional<app::LocalDateTime>& when,
                            const browser::PostOutcome& outcome) {
    const std::string& reason = outcome.reason;
    run.passing.erase(path.value_or(""));
    if (run.stop() && outcome.cause == PostCause::none) {
        // Stopped before the press: nothing went out, and nothing failed. The file stays
        // for the next run; its row says it was stopped.
        log("  ⏸ time-cap/Stop se ruka — file chhodi, agli run me retry.");
        history_._record_history(run.pg, app::kind_text(run.plan.kind),
                                 path ? *path : "(text post)", caption, when, "stopped",
                                 "stopped (Stop or time cap) before the press: " + reason);
        return true;
    }
    if (run.refused_out) {
        log("  ⛔ The site refused this account's posts several times in a row (" +
            app::utf8_prefix(reason, 45) +
            ") — its run stops here; the files stay for the next run.");
        record_failed_item(run, path, caption, when, reason);
        add_failure(run.plan.account_name, "account",
                    "refused in a row: " + app::utf8_prefix(reason, 60));
        return true;
    }
    if (outcome.step) {
        const FailureDecision d = decide_failure(*outcome.step);
        if (d.cls == FailureClass::site_changed) {
            // Not the Page's fault: the Page stays, the file stays, and the flow is left on
            // the account's other pages for this run.
            log("  ⚠ " + d.history_reason + " — the file stays; the " +
                app::kind_name(run.plan.kind) +
                " flow is not tried again on this account in this run.");
            site_changes_.note(app::get_str(run.pg, "account_id"), run.plan.kind, *outcome.step);
            record_failed_item(run, path, caption, when, d.history_reason);
            run.site_changed = true;
            return true;
        }
    }
    switch (failure_cause(outcome)) {
        case PostCause::account:
            run.account_dead = true;
            log("  ⛔ ACCOUNT LOGOUT (" + app::utf8_prefix(reason, 45) +
                ") — file KAHIN shift nahi ki; poora account chhoda. Login ke baad agli run me "
                "hoga.");
            count_failed();
            add_failure(run.plan.account_name, "account", "logout");
            app::log_error("account logout: " + run.plan.account_name, nullptr,
                           "page=" + run.plan.name + " reason: " + reason);
            return true;
        case PostCause::page:
            run.page_dead = true;
            log("  ⛔ PAGE unpublished/suspended (" + app::utf8_prefix(reason, 40) +
                ") — file chhodi; is page ko skip. Theek hote hi agli run me hoga.");
            count_failed();
            add_failure(run.plan.name, "page", app::utf8_prefix(reason, 40));
            history_._record_history(run.pg, app::kind_text(run.plan.kind),
                                     path ? *path : "(text post)", caption, when, "failed", reason);
            return true;
        case PostCause::bad_file:
            if (path) run.bad.insert(*path);
            log(bad_file_line(app::utf8_prefix(reason, 45)));
            record_failed_item(run, path, caption, when, reason);
            return false;
        case PostCause::none:
        case PostCause::refused:
        case PostCause::unconfirmed:
            log("  … is baar na hui (" + app::utf8_prefix(reason, 45) +
                ") — file chhodi, agle cycle me dobara try hogi (kahin move nahi ki).");
            run.passing[path.value_or("")] = {caption, when, reason};
            run.spent.insert(path.value_or(""));
            return false;
    }
    return false;
}

bool Engine::left_for_site_change(KindRun& run) {
    const std::string account = app::get_str(run.pg, "account_id");
    const std::string kind = app::kind_name(run.plan.kind);
    if (!site_changes_.left(account, run.plan.kind)) return false;
    auto items = pending_items(run.plan, {});
    if (items.empty()) return true;
    site_changes_.not_tried(account, run.plan.kind);
    log("  ⤼ [" + run.plan.name + "] " + kind + ": " + std::string(NOT_TRIED_REASON));
    const auto& first = items.front();
    history_._record_history(run.pg, app::kind_text(run.plan.kind), first ? *first : "(text post)",
                             "", std::nullopt, "failed", NOT_TRIED_REASON);
    return true;
}

std::string Engine::item_name(const KindRun& run, const std::optional<std::string>& path) const {
    return run.plan.name + " / " + (path ? file_name(*path) : std::string("(text post)"));
}

void Engine::record_failed_item(KindRun& run, const std::optional<std::string>& path,
                                const std::string& caption,
                                const std::optional<app::LocalDateTime>& when,
                                const std::string& reason) {
    history_._record_history(run.pg, app::kind_text(run.plan.kind), path ? *path : "(text post)",
                             caption, when, "failed", reason);
    count_failed();
    add_failure(item_name(run, path), "file", reason);
}

bool Engine::settle_unconfirmed(KindRun& run, const std::optional<std::string>& path,
                                const std::string& caption,
                                const std::optional<app::LocalDateTime>& when,
                                const std::string& reason, bool take_slot) {
    run.passing.erase(path.value_or(""));
    const app::LogFn lf = [this](std::string_view m) { log(m); };
    // A media file is known by its name; a text post by its line of the titles file. The
    // title the caption took is used up, as by a post: the next item does not repeat it.
    const std::string name = unconfirmed_name(run.plan, path, caption);
    if (auto titles = consumed_titles_file(run.plan)) media::consume_title(*titles, lf);
    run.plan.unconfirmed_names.insert(name);
    const std::string key = app::kind_key(run.plan.kind, "unconfirmed");
    const Json info = unconfirmed_info(caption, when, app::to_local(clock_->now()));
    host_.cfg().update([&](Json& c) {
        add_page_name(c, run.plan.page_id, key, name);
        set_page_entry(c, run.plan.page_id, key + "_info", name, info);
    });
    log("  ⚠ UNCONFIRMED (" + app::utf8_prefix(reason, 45) +
        ") — Share dabaya par confirm nahi aaya; post ho chuki ho sakti hai, dobara nahi "
        "bhejenge. Queue/History mein \"It was posted\" ya \"Post again\" chunein.");
    history_._record_history(run.pg, app::kind_text(run.plan.kind), path ? *path : "(text post)",
                             caption, when, "unconfirmed", reason);
    drop_mark(run);
    count_failed();
    count_unconfirmed();
    add_failure(item_name(run, path), "file", "unconfirmed: " + reason);
    if (!take_slot || run.stop()) return true;
    // It may be live: it takes its slot, the day's count and the gap like a post.
    took_slot(run);
    return false;
}

bool Engine::write_mark(KindRun& run) {
    run.mark.time = app::format_local(app::to_local(clock_->now()), "%Y-%m-%d %H:%M:%S");
    std::string why;
    auto file = InFlight(in_flight_dir()).write(run.mark, why);
    if (!file) {
        run.mark_error = why.empty() ? std::string("unknown error") : why;
        log("  ⛔ In-flight mark could not be written (" + run.mark_error +
            ") — not pressed; the file stays.");
        return false;
    }
    run.mark_file = std::move(file);
    return true;
}

void Engine::drop_mark(KindRun& run) {
    if (!run.mark_file) return;
    InFlight::remove(*run.mark_file);
    run.mark_file.reset();
}

}  // namespace engine
