#include "engine/schedule.hpp"

#include <charconv>
#include <vector>

#include "app/json_util.hpp"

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
        if (!part.empty() && part[0] == '+') part.erase(0, 1);
        int v = 0;
        auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
        if (part.empty() || ec != std::errc() || p != part.data() + part.size())
            return std::nullopt;
        out.push_back(v);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

std::pair<int, int> hour_minute(const std::string& hhmm) {
    auto hm = parse_hhmm(hhmm).value_or(std::pair{10, 0});
    if (hm.first < 0 || hm.first > 23 || hm.second < 0 || hm.second > 59)
        throw ScheduleError("schedule time \"" + hhmm +
                            "\" is out of range (hour 0-23, minute 0-59)");
    return hm;
}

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
            if (app::valid_local(t) && more_than_20_min_ahead(t, now)) return t;
        }
    }
    return _next_time(hhmm, now);
}

}  // namespace engine
