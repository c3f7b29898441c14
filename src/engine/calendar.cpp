#include "engine/calendar.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

#include "app/json_util.hpp"
#include "app/time_zone.hpp"
#include "engine/history.hpp"
#include "engine/preview.hpp"

namespace engine {

using app::Json;

namespace {

// "YYYY-MM-DD" as a date at midnight; absent for anything else.
std::optional<app::LocalDateTime> parse_date(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    auto num = [&](std::size_t at, std::size_t len) {
        int v = -1;
        auto [p, ec] = std::from_chars(text.data() + at, text.data() + at + len, v);
        return ec == std::errc() && p == text.data() + at + len ? v : -1;
    };
    app::LocalDateTime d{num(0, 4), num(5, 2), num(8, 2), 0, 0, 0};
    if (d.year < 0 || d.month < 0 || d.day < 0 || !app::valid_local(d)) return std::nullopt;
    return d;
}

// The calendar's entry for a preview item; the item's larger texts are moved out of it.
Json calendar_item(const Json& page, const Json& kind, Json& item, const LastStatus& statuses) {
    const std::string file =
        item.value("file", Json(nullptr)).is_string() ? item["file"].get<std::string>() : "";
    auto status =
        statuses.find(history_key(app::get_str(page, "name"), app::get_str(kind, "kind"), file));
    return {{"page_id", page["page_id"]},
            {"page", page["name"]},
            {"account_name", page["account_name"]},
            {"kind", kind["kind"]},
            {"file", std::move(item["file"])},
            {"path", std::move(item["path"])},
            {"label", std::move(item["label"])},
            {"caption", std::move(item["caption"])},
            {"at", item["at"]},
            {"at_latest", item["at_latest"]},
            {"at_page", item.value("at_page", Json(nullptr))},
            {"timezone", kind.value("timezone", Json(nullptr))},
            {"verdict", item["verdict"]},
            {"evergreen", item.value("evergreen", false)},
            {"reason", std::move(item["reason"])},
            {"last_status",
             file.empty() || status == statuses.end() ? Json(nullptr) : Json(status->second)}};
}

}  // namespace

std::string history_key(const std::string& page, const std::string& kind, const std::string& file) {
    return page + '\n' + kind + '\n' + file;
}

LastStatus last_status_by_file(const std::filesystem::path& history_file) {
    LastStatus out;
    std::ifstream f(history_file, std::ios::binary);
    if (!f) return out;
    std::ostringstream ss;
    ss << f.rdbuf();
    const std::string text = ss.str();
    std::optional<std::size_t> at_page, at_kind, at_file, at_status;
    bool first = true;
    scan_csv(text, [&](std::vector<std::string>& row) {
        if (first) {
            first = false;
            for (std::size_t i = 0; i < row.size(); ++i) {
                if (row[i] == "page") at_page = i;
                if (row[i] == "kind") at_kind = i;
                if (row[i] == "file") at_file = i;
                if (row[i] == "status") at_status = i;
            }
            return;
        }
        if (!at_page || !at_kind || !at_file || !at_status) return;
        if (row.size() <= std::max({*at_page, *at_kind, *at_file, *at_status})) return;
        if (row[*at_file].empty()) return;
        // Rows are in time order: a later row of the same file overrides an earlier one.
        out[history_key(row[*at_page], row[*at_kind], row[*at_file])] = row[*at_status];
    });
    return out;
}

Json calendar_run(const Json& cfg, const std::string& from, const std::string& to,
                  const std::optional<std::string>& page_id, const app::LocalDateTime& now,
                  const PreflightFn& preflight, const LastStatus& statuses,
                  const std::vector<BookedPost>* past) {
    return calendar_run_asking(
        cfg, from, to, page_id, now, preflight,
        [&](const std::set<std::string>&) { return statuses; }, past);
}

namespace {

// The history keys of every item of a preview that names a file.
std::set<std::string> shown_files(const Json& pv) {
    std::set<std::string> keys;
    for (const auto& page : pv["pages"]) {
        if (page["skipped"].is_string()) continue;
        for (const auto& kind : page["kinds"])
            for (const auto& item : kind["items"])
                if (const Json* file = app::field(item, "file"); file && file->is_string())
                    keys.insert(history_key(app::get_str(page, "name"), app::get_str(kind, "kind"),
                                            file->get<std::string>()));
    }
    return keys;
}

}  // namespace

Json calendar_run_asking(const Json& cfg, const std::string& from, const std::string& to,
                         const std::optional<std::string>& page_id, const app::LocalDateTime& now,
                         const PreflightFn& preflight, const StatusesFor& statuses_for,
                         const std::vector<BookedPost>* past) {
    const app::LocalDateTime today{now.year, now.month, now.day, 0, 0, 0};
    auto first = from.empty() ? std::optional(today) : parse_date(from);
    if (!first)
        return {{"ok", false},
                {"reason",
                 "The first day \"" + app::shorten(from, 20) + "\" is not a date (YYYY-MM-DD)."}};
    auto last = to.empty() ? std::optional(app::add_days(*first, 6)) : parse_date(to);
    if (!last)
        return {{"ok", false},
                {"reason",
                 "The last day \"" + app::shorten(to, 20) + "\" is not a date (YYYY-MM-DD)."}};
    const long long span = (app::civil_minutes(*last) - app::civil_minutes(*first)) / (24 * 60) + 1;
    if (span < 1) return {{"ok", false}, {"reason", "The last day comes before the first."}};
    if (span > MAX_CALENDAR_DAYS)
        return {{"ok", false},
                {"reason", "Show at most " + std::to_string(MAX_CALENDAR_DAYS) + " days at once."}};

    std::optional<SlotBook> book;
    if (past) book = slot_book(*past);
    Json pv = preview_run(cfg, page_id, now, preflight, book ? &*book : nullptr);
    if (!pv.value("ok", false)) return pv;
    const LastStatus statuses = statuses_for(shown_files(pv));

    const std::string first_text = app::format_local(*first, "%Y-%m-%d");
    const std::string last_text = app::format_local(*last, "%Y-%m-%d");
    Json days = Json::array();
    std::map<std::string, std::size_t> day_index;
    for (long long d = 0; d < span; ++d) {
        std::string date = app::format_local(app::add_days(*first, d), "%Y-%m-%d");
        day_index[date] = days.size();
        days.push_back({{"date", date}, {"items", Json::array()}});
    }
    Json next_run = Json::array(), skipped = Json::array(), held = Json::array();
    int later = 0, earlier = 0;
    // The preview is taken apart as the calendar is built from it, so the two never stand
    // whole in memory side by side.
    for (auto& page : pv["pages"]) {
        if (page["skipped"].is_string()) {
            skipped.push_back({{"page_id", page["page_id"]},
                               {"page", page["name"]},
                               {"reason", page["skipped"]}});
            continue;
        }
        for (auto& kind : page["kinds"]) {
            // Files no run offers until the user acts: held back by hand, or shared without a
            // confirmation (the page's unconfirmed list).
            auto hold = [&](const Json& names, const char* why) {
                for (const auto& n : names) {
                    const Json& file = n.is_object() ? n["file"] : n;
                    if (file.is_string())
                        held.push_back({{"page_id", page["page_id"]},
                                        {"page", page["name"]},
                                        {"kind", kind["kind"]},
                                        {"file", file},
                                        {"why", why}});
                }
            };
            hold(kind.value("skipped_files", Json::array()), "skipped");
            hold(kind.value("unconfirmed", Json::array()), "unconfirmed");
            for (auto& item : kind["items"]) {
                Json it = calendar_item(page, kind, item, statuses);
                if (!item["at"].is_string()) {
                    next_run.push_back(std::move(it));
                    continue;
                }
                // A Page in its own zone posts on its own days.
                const Json& on =
                    item.value("at_page", Json(nullptr)).is_string() ? item["at_page"] : item["at"];
                const std::string date = on.get<std::string>().substr(0, 10);
                if (date < first_text)
                    ++earlier;
                else if (date > last_text)
                    ++later;
                else
                    days[day_index[date]]["items"].push_back(std::move(it));
            }
        }
        page = nullptr;
    }
    if (past) {
        // The page (and its account) that a history row names, when one page is shown.
        std::optional<std::pair<std::string, std::string>> only;
        if (page_id && !pv["pages"].empty())
            only = {app::get_str(pv["pages"][0], "account_name"),
                    app::get_str(pv["pages"][0], "name")};
        // A row of a Page in its own zone falls on the Page's day.
        std::map<std::string, std::string> zone_of;  // account_page_key -> zone
        if (const Json* pages = app::field(cfg, "pages"); pages && pages->is_array())
            for (const auto& pg : *pages)
                if (std::string z = app::trim(app::get_str(pg, "timezone")); !z.empty())
                    zone_of.emplace(account_page_key(app::get_str(pg, "account_name"),
                                                     app::get_str(pg, "name")),
                                    z);
        for (const auto& r : *past) {
            if (only && (r.account != only->first || r.page != only->second)) continue;
            const std::string at = app::format_local(r.at, "%Y-%m-%d %H:%M");
            const auto zone = zone_of.find(account_page_key(r.account, r.page));
            const std::string at_page =
                zone == zone_of.end()
                    ? at
                    : app::format_local(app::to_zone(app::from_local(r.at), zone->second),
                                        "%Y-%m-%d %H:%M");
            auto day = day_index.find(at_page.substr(0, 10));
            if (day == day_index.end()) continue;
            days[day->second]["items"].push_back(
                {{"history", true},
                 {"page", r.page},
                 {"account_name", r.account},
                 {"kind", r.kind},
                 {"file", r.file},
                 {"label", r.file},
                 {"at", at},
                 {"at_page", at_page},
                 {"timezone", zone == zone_of.end() ? Json(nullptr) : Json(zone->second)},
                 {"scheduled", r.scheduled},
                 {"status", r.status},
                 {"reason", r.reason}});
        }
    }
    for (auto& day : days)
        std::stable_sort(day["items"].begin(), day["items"].end(),
                         [](const Json& a, const Json& b) {
                             return a["at"].get<std::string>() < b["at"].get<std::string>();
                         });
    // Built member by member: a braced list would copy every day's items once more.
    Json out = {{"ok", true}, {"at", pv["at"]}, {"from", first_text}, {"to", last_text}};
    out["days"] = std::move(days);
    out["next_run"] = std::move(next_run);
    out["later"] = later;
    out["earlier"] = earlier;
    out["skipped"] = std::move(skipped);
    out["held"] = std::move(held);
    return out;
}

}  // namespace engine
