#include "engine/preview.hpp"

#include <algorithm>
#include <map>

#include "app/json_util.hpp"
#include "app/kinds.hpp"
#include "app/paths.hpp"
#include "browser/poster_iface.hpp"
#include "engine/evergreen.hpp"
#include "engine/schedule.hpp"
#include "media/folder_queue.hpp"
#include "platform/path_text.hpp"

namespace engine {

using app::Json;

namespace {

constexpr const char* STAMP = "%Y-%m-%d %H:%M";

Json or_null(const std::optional<std::string>& v) {
    return v ? Json(*v) : Json(nullptr);
}

// Why the run would pass over a page's account, from the status the last check stored.
std::optional<std::string> account_skip_reason(const Json& cfg, const std::string& account_id) {
    const Json* st = app::field(cfg, "account_status");
    if (!st || !st->is_object()) return std::nullopt;
    using browser::AccountHealth;
    std::string status = app::get_str(*st, account_id);
    const auto health = browser::parse_health(status);
    if (health == AccountHealth::logout) return "account logged out — log in again before the run";
    if (health == AccountHealth::verify || health == AccountHealth::block ||
        health == AccountHealth::disabled)
        return "account marked " + status + " by the last check";
    return std::nullopt;
}

// Why a page is not in the run at all.
std::string page_skip_reason(const Json& pg) {
    if (!app::get_bool(pg, "enabled", true)) return "page is switched off";
    return "no post type ticked with a source";
}

Json verdict_json(const media::Verdict& v) {
    Json findings = Json::array();
    for (const auto& f : v.findings)
        findings.push_back({{"level", std::string(media::level_name(f.level))}, {"text", f.text}});
    const auto& i = v.info;
    Json info = {{"duration_s", i.duration_s},
                 {"width", i.width},
                 {"height", i.height},
                 {"fps", i.fps},
                 {"size", i.size},
                 {"video_codec", i.video_codec},
                 {"audio_codec", i.audio_codec},
                 {"rotation", i.rotation}};
    return {{"verdict", std::string(media::level_name(v.level))},
            {"reason", v.blocked() ? Json(v.reason()) : Json(nullptr)},
            {"findings", findings},
            {"media", info}};
}

// What the Drive top-up would do for a kind: nothing when the folder already holds enough,
// else fetch up to `need` files, which needs the Drive folder's listing.
Json drive_state(const KindPlan& plan) {
    if (plan.kind == app::PostKind::text || plan.drive.empty()) return nullptr;
    int waiting = static_cast<int>(
        media::_pending(plan.folder, media::exts_for_kind(app::kind_text(plan.kind))).size());
    int need = plan.target - waiting;
    if (need <= 0)
        return {{"need", 0},
                {"state", "enough"},
                {"text", "Drive: nothing to fetch (" + std::to_string(waiting) + " waiting)"}};
    return {{"need", need},
            {"state", "not_checked"},
            {"text",
             "Drive not checked — the run would fetch up to " + std::to_string(need) + " file(s)"}};
}

// How many posts a kind makes, in the words the window uses: a kind that publishes at once
// posts up to that many each time a run reaches it ("per run", not per calendar day); a
// scheduled kind fills that many slots on each day of its schedule ("per day").
std::string count_text(const KindPlan& plan) {
    return std::to_string(plan.limit) + (plan.mode == "schedule" ? " per day" : " per run");
}

// Titles consumed so far in the run, per titles file: pages and kinds that share a file
// take its lines one after another.
using TitleUse = std::map<std::string, std::size_t>;

Json preview_kind(const Json& cfg, const Json& pg, app::PostKind k, const app::LocalDateTime& now,
                  const PreflightFn& preflight, TitleUse& used, const SlotBook* book) {
    const std::string kind = app::kind_name(k);
    KindPlan plan;
    try {
        plan = plan_kind(pg, k, now, book);
    } catch (const ScheduleError& e) {
        return {{"kind", kind}, {"error", e.what()}, {"items", Json::array()}};
    }
    Json out = {{"kind", kind},
                {"mode", plan.mode == "schedule" ? "schedule" : "immediate"},
                {"per_day", plan.limit},
                {"timezone", plan.timezone.empty() ? Json(nullptr) : Json(plan.timezone)},
                {"count", count_text(plan)},
                {"target", std::max(0, plan.target)},
                {"folder", plan.folder},
                {"drive", drive_state(plan)},
                {"items", Json::array()},
                {"unconfirmed", Json::array()}};
    // Files whose Share went unconfirmed: no run posts them until the user settles them.
    if (const Json* marked = app::field(pg, app::kind_key(kind, "unconfirmed"));
        marked && marked->is_array())
        for (const auto& n : *marked)
            if (n.is_string()) out["unconfirmed"].push_back(n);
    if (plan.limit <= 0) return out;
    plan.hashtag_groups = cfg.value("hashtag_groups", Json(nullptr));
    if (plan.evergreen_days > 0) plan.evergreen_last = last_posted_files(app::HISTORY_FILE(), plan);

    auto titles = consumed_titles_file(plan);
    std::size_t* use = titles ? &used[*titles] : nullptr;
    // The run's own walk, assuming every post succeeds: a blocked file is set aside without
    // taking a slot or a title, and the next file takes its place.
    int done = 0;
    std::set<std::string> bad;
    auto items = pending_items(plan, {}, use ? *use : 0);
    if (plan.kind == app::PostKind::text) {
        // One item per title left, the same as the run re-reading the file after each post.
        while (done < plan.target && !pending_items(plan, {}, *use).empty()) {
            auto text = item_text(plan, pg, std::nullopt, *use);
            out["items"].push_back({{"file", nullptr},
                                    {"path", nullptr},
                                    {"thumbnail", nullptr},
                                    {"caption", text.caption},
                                    {"label", text.label},
                                    {"verdict", "ok"},
                                    {"reason", nullptr},
                                    {"findings", Json::array()}});
            ++done;
            ++*use;
        }
    } else {
        std::size_t i = 0;
        for (; i < items.size() && done < plan.target; ++i) {
            const std::string& path = *items[i];
            auto text = item_text(plan, pg, path, use ? *use : 0);
            media::Verdict v = preflight ? preflight(kind, path) : media::preflight(kind, path);
            std::string lower = path;
            for (auto& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            bool is_image = std::ranges::any_of(
                media::IMAGE_EXTS, [&](const std::string& e) { return lower.ends_with(e); });
            std::optional<std::string> thumb = media::thumb_for(path);
            if (!thumb && is_image && !v.blocked()) thumb = path;
            Json item = {{"file", text.label},
                         {"path", path},
                         {"evergreen", media::is_evergreen_path(path)},
                         {"thumbnail", or_null(thumb)},
                         {"caption", text.caption},
                         {"label", text.label}};
            item.update(verdict_json(v));
            if (!v.blocked()) {
                ++done;
                if (use) ++*use;
            }
            out["items"].push_back(std::move(item));
        }
        out["left"] = items.size() - i;
        // Files the user holds back ("skip for now"), still in the folder.
        out["skipped_files"] = Json::array();
        if (!plan.skip_names.empty())
            for (const auto& p : Engine::_pending_in(plan.kind, plan.folder)) {
                std::string name = platform::path_text(platform::u8path(p).filename());
                if (plan.skip_names.count(name))
                    out["skipped_files"].push_back({{"file", name}, {"path", p}});
            }
    }
    // Slots in posting order; a blocked file has none.
    int slot = 0;
    for (auto& item : out["items"]) {
        if (item["verdict"] == "blocked" || !plan.base) {
            item["at"] = nullptr;
            item["at_latest"] = nullptr;
            item["at_page"] = nullptr;
            continue;
        }
        auto first = slot_time(plan, slot, 0), last = slot_time(plan, slot, RANDOM_MINUTES_MAX);
        // `at` is the computer's time, as the browser types it; `at_page` the Page's own.
        item["at"] = app::format_local(computer_time(plan, first), STAMP);
        item["at_latest"] = app::format_local(computer_time(plan, last), STAMP);
        item["at_page"] = app::format_local(first, STAMP);
        ++slot;
    }
    return out;
}

Json preview_page(const Json& cfg, const Json& pg, bool in_run, const app::LocalDateTime& now,
                  const PreflightFn& preflight, TitleUse& used, const SlotBook* book) {
    std::string account_id = app::get_str(pg, "account_id");
    Json out = {{"page_id", app::get_str(pg, "page_id")},
                {"name", app::get_str(pg, "name")},
                {"account_id", account_id},
                {"account_name", app::get_str(pg, "account_name")},
                {"timezone", app::get_str(pg, "timezone")},
                {"skipped", nullptr},
                {"kinds", Json::array()}};
    if (!in_run) {
        out["skipped"] = page_skip_reason(pg);
        return out;
    }
    if (auto why = account_skip_reason(cfg, account_id.empty() ? "default" : account_id))
        out["skipped"] = *why;
    else if (const Json* st = app::field(cfg, "page_status"); st && st->is_object()) {
        // The page check of the last run found the page dead: the next run checks again.
        std::string last = app::get_str(*st, app::get_str(pg, "page_id"));
        if (last == "suspended" || last == "restricted")
            out["skipped"] =
                "page " + last + " at the last run — checked again when the run reaches it";
    }
    for (auto k : app::POST_KINDS)
        if (Engine::_kind_active(pg, k))
            out["kinds"].push_back(preview_kind(cfg, pg, k, now, preflight, used, book));
    return out;
}

}  // namespace

Json preview_run(const Json& cfg, const std::optional<std::string>& page_id,
                 const app::LocalDateTime& now, const PreflightFn& preflight,
                 const SlotBook* book) {
    static const Json no_pages = Json::array();
    const Json* listed = app::field(cfg, "pages");
    const Json& pages = listed && listed->is_array() ? *listed : no_pages;
    // Pages share folders, and each kind looks at its folder more than once: each folder
    // is listed once for the whole preview.
    media::ListingScope listing;
    Json out = {{"ok", true}, {"at", app::format_local(now, STAMP)}, {"pages", Json::array()}};
    // The run's order: account groups in order of their first page, pages in list order.
    // Kinds of one page that share a titles file take its lines one after another; pages
    // share none here, as parallel accounts are not coordinated in the run either.
    bool found = false;
    for (const auto& group : Engine::group_pages(pages))
        for (const auto& pg : group.pages) {
            if (page_id && app::get_str(pg, "page_id") != *page_id) continue;
            TitleUse used;
            found = true;
            out["pages"].push_back(preview_page(cfg, pg, true, now, preflight, used, book));
        }
    if (page_id && !found) {
        for (const auto& pg : pages)
            if (app::get_str(pg, "page_id") == *page_id) {
                TitleUse used;
                out["pages"].push_back(preview_page(cfg, pg, false, now, preflight, used, book));
                return out;
            }
        return {{"ok", false}, {"reason", "No page with id " + *page_id + "."}};
    }
    return out;
}

}  // namespace engine
