/*
 * Turns the stored settings of one kind of one page into a plan, and a position in that plan into
 * a wall-clock time. plan_kind reads the page record in an order that matters: limit, zone and
 * slot gap first, then the base slot, then the slots a SlotBook lists as taken, which lower the
 * target. slot_time later counts through the same held days, so both must agree that a slot is the
 * day's base time plus a multiple of sched_gap. That arithmetic runs in the Page's time, and
 * page_time and computer_time convert to and from the computer's.
 */
#include "engine/schedule.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <vector>

#include "app/json_util.hpp"
#include "app/kinds.hpp"
#include "app/paths.hpp"
#include "app/time_zone.hpp"
#include "engine/engine.hpp"
#include "platform/path_text.hpp"

namespace engine {

namespace {

// Integers separated by `sep`, each with optional blanks around it; absent on any other text.
std::optional<std::vector<int>> split_ints(const std::string& text, char sep) {
    std::vector<int> out;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(sep, start);
        std::string part = app::trim(
            text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        // from_chars rejects a leading plus, so one is dropped here. It accepts a minus itself,
        // which is how "-1:30" gets as far as the range check in hour_minute.
        if (!part.empty() && part[0] == '+') part.erase(0, 1);
        int v = 0;
        auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
        // The whole part must be one integer that fits: "10:" leaves an empty second part and
        // "10:3x" leaves text behind the number, so both make the result absent.
        if (part.empty() || ec != std::errc() || p != part.data() + part.size())
            return std::nullopt;
        out.push_back(v);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// Text that is not two integers quietly becomes 10:00, while two integers out of range throw:
// "ten" gives 10:00, "25:00" a ScheduleError.
std::pair<int, int> hour_minute(const std::string& hhmm) {
    auto hm = parse_hhmm(hhmm).value_or(std::pair{10, 0});
    if (hm.first < 0 || hm.first > 23 || hm.second < 0 || hm.second > 59)
        throw ScheduleError("schedule time \"" + hhmm +
                            "\" is out of range (hour 0-23, minute 0-59)");
    return hm;
}

// Calls `take` with each text of the page's list `key`.
void read_names(const app::Json& pg, const std::string& key,
                const std::function<void(const std::string&)>& take) {
    if (const app::Json* list = app::field(pg, key); list && list->is_array())
        for (const auto& n : *list)
            if (n.is_string()) take(n.get<std::string>());
}

// Strict and exact to the second: for 10:00:00, a `now` of 09:39:59 passes and 09:40:00 does not.
// Both times must come from the same clock, since no zone is applied here.
bool more_than_20_min_ahead(const app::LocalDateTime& t, const app::LocalDateTime& now) {
    return app::civil_minutes(t) * 60 + t.second >
           app::civil_minutes(now) * 60 + now.second + 20 * 60;
}

}  // namespace

std::optional<std::pair<int, int>> parse_hhmm(const std::string& hhmm) {
    auto v = split_ints(hhmm, ':');
    if (!v || v->size() != 2) return std::nullopt;
    return std::pair{(*v)[0], (*v)[1]};
}

app::LocalDateTime _next_time(const std::string& hhmm, const app::LocalDateTime& now) {
    auto [h, m] = hour_minute(hhmm);
    app::LocalDateTime t{now.year, now.month, now.day, h, m, 0};
    if (!more_than_20_min_ahead(t, now)) t = app::add_days(t, 1);
    return t;
}

app::LocalDateTime _sched_base(const std::string& hhmm, const std::string& date_str,
                               const app::LocalDateTime& now) {
    auto [h, m] = hour_minute(hhmm);
    if (!app::trim(date_str).empty()) {
        auto ymd = split_ints(date_str, '-');
        if (ymd && ymd->size() == 3) {
            app::LocalDateTime t{(*ymd)[0], (*ymd)[1], (*ymd)[2], h, m, 0};
            // A date that does not exist, or a moment too close or already past, falls through to
            // the next occurrence of the time, so an old stored date raises no error.
            if (app::valid_local(t) && more_than_20_min_ahead(t, now)) return t;
        }
    }
    return _next_time(hhmm, now);
}

KindPlan plan_kind(const app::Json& pg, std::string_view kind, const app::LocalDateTime& now,
                   const SlotBook* book) {
    auto k = app::parse_kind(kind);
    if (!k) throw std::invalid_argument("not a post kind: " + std::string(kind));
    return plan_kind(pg, *k, now, book);
}

namespace {

// Days as a running number, used only for the difference between two dates; the time of day is
// zeroed first so that it cannot shift the result.
long long day_number(const app::LocalDateTime& t) {
    return app::civil_minutes({t.year, t.month, t.day, 0, 0, 0}) / (24 * 60);
}

// Takes the slots that `book` says the plan's days already hold into plan.held, and lowers
// the target by them.
void take_held_slots(KindPlan& plan, const SlotBook& book, long long sdays) {
    const auto* held = book.find(plan.account_name, plan.name, app::kind_text(plan.kind));
    if (!held) return;
    const long long base_day = day_number(*plan.base);
    for (const auto& written : *held) {
        // The history holds the computer's times; the days and slots are the Page's.
        const app::LocalDateTime t = page_time(plan, written);
        long long d = day_number(t) - base_day;
        // Held posts before the base day or after the last schedule day do not compete with this
        // run.
        if (d < 0 || d >= sdays) continue;
        auto& day = plan.held[d];
        ++day.count;
        // The slot a held time falls in: slots start at the base time of the day, one
        // schedule gap apart (the random minutes stay inside the slot).
        long long m = app::civil_minutes(t) - app::civil_minutes(app::add_days(*plan.base, d));
        // With base 10:00 and a gap of 120, a post held at 14:03 has m = 243 and takes slot 2. A
        // time before the day's base or beyond its last slot still counts against the day but
        // blocks no slot number. The gap test also guards the division.
        if (plan.sched_gap > 0 && m >= 0 && m / plan.sched_gap < plan.limit)
            day.slots.insert(static_cast<int>(m / plan.sched_gap));
    }
    long long used = 0;
    // Each day is capped at the limit so that an overfull day cannot eat into another: limit 3
    // over two days gives target 6, and five posts held on day 0 lower it to 3, not 1.
    for (const auto& [d, day] : plan.held) used += std::min(plan.limit, day.count);
    plan.target = static_cast<int>(std::max<long long>(0, plan.target - used));
}

}  // namespace

KindPlan plan_kind(const app::Json& pg, app::PostKind kind, const app::LocalDateTime& now,
                   const SlotBook* book) {
    KindPlan plan;
    plan.kind = kind;
    plan.limit = Engine::per_day_of(pg, kind);
    if (plan.limit <= 0) return plan;
    auto key = [&](const char* setting) { return app::kind_key(kind, setting); };
    plan.name = app::get_str(pg, "name");
    plan.page_id = app::get_str(pg, "page_id");
    plan.account_name = app::get_str(pg, "account_name");

    // A missing key gives the default, a present but falsy value gives 0, and a value that is no
    // whole number gives the default again.
    auto int_setting = [&](const char* setting, long long absent) {
        auto it = pg.find(key(setting));
        if (it == pg.end()) return absent;
        if (!app::truthy(*it)) return 0LL;
        return app::whole_number(*it).value_or(absent);
    };
    // Must be settled before the base is worked out, because page_time reads it from the plan. An
    // unknown zone is cleared, which makes the plan use the computer's clock.
    plan.timezone = app::trim(app::get_str(pg, "timezone"));
    if (!app::is_known_zone(plan.timezone)) plan.timezone.clear();
    plan.mode = app::get_str(pg, key("mode"), "immediate");
    plan.gap_s = static_cast<int>(int_setting("gap", 60) * 60);
    plan.sched_gap = static_cast<int>(int_setting("sched_gap", 120));
    long long sdays = 1;
    if (plan.mode == "schedule") {
        sdays = std::max<long long>(1, int_setting("sched_days", 1));
        std::string hhmm = app::get_str(pg, key("sched_time"), "10:00");
        try {
            // The schedule time and date are the Page's.
            plan.base =
                _sched_base(hhmm, app::get_str(pg, key("sched_date")), page_time(plan, now));
        } catch (const ScheduleError& e) {
            // Ends the account's group; the text says where the bad value is.
            throw ScheduleError("page '" + plan.name + "' " + std::string(app::kind_text(kind)) +
                                ": " + e.what());
        }
    }
    // Multiplied as long long and capped, so a huge day count cannot overflow the int target.
    plan.target = static_cast<int>(std::min<long long>(plan.limit * sdays, 1'000'000));
    // The base exists only in schedule mode, so immediate kinds ignore the book. The call needs
    // the limit, gap, base, names and full target already set.
    if (plan.base && book) take_held_slots(plan, *book, sdays);

    plan.folder = app::trim(app::get_str(pg, key("folder")));
    plan.drive = app::get_str(pg, key("drive"));
    // A folder set by the user wins over the Drive link. When the cache folder is refused, the
    // link is cleared too, so the plan ends with neither a folder nor a link.
    if (plan.folder.empty() && kind != app::PostKind::text && !plan.drive.empty()) {
        if (auto dir = drive_cache_folder(plan.page_id, std::string(app::kind_text(kind)))) {
            plan.folder = platform::path_text(*dir);
            plan.drive_cache = true;
        } else {
            plan.drive.clear();
            plan.drive_refused = true;
        }
    }
    plan.collab = app::get_str(pg, key("collab"));
    if (kind != app::PostKind::text)
        plan.evergreen_days = static_cast<int>(std::clamp<long long>(
            app::whole_number(pg.value(key("evergreen_days"), app::Json(0))).value_or(0), 0,
            100000));
    // Taken from the computer's time, not the Page's, as the history's own stamps are.
    plan.evergreen_now = app::format_local(now, "%Y-%m-%d %H:%M:%S");
    plan.first_comment = app::trim(app::get_str(pg, key("first_comment")));
    plan.caption_mode = app::get_str(pg, key("caption_mode"));
    plan.titles_file = app::get_str(pg, key("titles_file"));
    plan.text_titles_file = app::get_str(pg, "text_titles_file");
    read_names(pg, key("skip"), [&](const std::string& n) { plan.skip_names.insert(n); });
    // A list rather than a set, because the order of the names is the order of posting.
    read_names(pg, key("next"), [&](const std::string& n) { plan.next_names.push_back(n); });
    if (const app::Json* done = app::field(pg, key("done")); done && done->is_array())
        for (const auto& n : *done)
            if (n.is_string()) plan.done_names.insert(n.get<std::string>());
    if (const app::Json* u = app::field(pg, key("unconfirmed")); u && u->is_array())
        for (const auto& n : *u)
            if (n.is_string()) plan.unconfirmed_names.insert(n.get<std::string>());
    return plan;
}

std::optional<std::filesystem::path> drive_cache_folder(const std::string& page_id,
                                                        const std::string& kind) {
    // A hand-edited page id must not place the cache outside the data folder.
    auto page_dir = app::child_path(app::DATA_DIR() / "drive_cache", page_id);
    return page_dir ? app::child_path(*page_dir, kind) : std::nullopt;
}

app::LocalDateTime computer_time(const KindPlan& plan, const app::LocalDateTime& page_time) {
    return app::zone_to_local(page_time, plan.timezone);
}

app::LocalDateTime page_time(const KindPlan& plan, const app::LocalDateTime& now) {
    // Without a zone the Page shares the computer's clock. Otherwise the local time is first
    // turned into a moment, then read on the Page's clock.
    if (plan.timezone.empty()) return now;
    return app::to_zone(app::from_local(now), plan.timezone);
}

// Needs a plan with a base and a limit above 0. `left` is the number of free slots still to pass
// and `day` the first day not yet counted; held days are visited in ascending order.
app::LocalDateTime slot_time(const KindPlan& plan, int done, int j) {
    auto at = [&](long long day, long long slot) {
        return app::add_minutes(app::add_days(*plan.base, day), slot * plan.sched_gap + j);
    };
    long long left = done, day = 0;
    for (const auto& [d, held] : plan.held) {
        // Days before d hold nothing: every slot of theirs is free.
        if (left < (d - day) * plan.limit) break;
        left -= (d - day) * plan.limit;
        day = d;
        // Uses the count, not the slot numbers, so a held post outside the slots still lowers what
        // the day can take. A day adds at most one slot number per post, so the loop below finds
        // enough open slots whenever `left` is under `free`.
        long long free = plan.limit - std::min(plan.limit, held.count);
        if (left < free) {
            // With limit 3, gap 120, base 10:00 and slot 1 held on day 0, done = 1 passes slot 0,
            // skips slot 1 and returns slot 2, 14:00 plus j. With done = 2 the day is used up, and
            // the result is 10:00 plus j on day 1.
            for (int slot = 0; slot < plan.limit; ++slot) {
                if (held.slots.count(slot)) continue;
                if (left-- == 0) return at(day, slot);
            }
        }
        left -= free;
        day = d + 1;
    }
    // From here on no held day matters, so plain division places the rest: with limit 3, left = 4
    // means one day further, slot 1.
    return at(day + left / plan.limit, left % plan.limit);
}

}  // namespace engine
