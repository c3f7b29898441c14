/*
 * Turns "HH:MM" texts into DailyTime values and back. One bad text rejects the whole list, and
 * "9:05" is written back as "09:05".
 */
#include "bridge/daily_time.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string_view>

namespace bridge {

namespace {

std::string two_digits(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

}  // namespace

std::string time_list(const std::vector<DailyTime>& times) {
    std::string out;
    for (const auto& t : times)
        out += (out.empty() ? "" : ", ") + two_digits(t.hour) + ":" + two_digits(t.minute);
    return out;
}

std::vector<DailyTime> parse_times(const std::vector<std::string>& texts) {
    std::vector<DailyTime> out;
    for (const auto& t : texts) {
        auto colon = t.find(':');
        auto digits = [](std::string_view s) {
            return !s.empty() && s.size() <= 2 &&
                   std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        // Without a colon, h is the whole text and m stays empty, so the size check below refuses
        // it.
        std::string_view h = std::string_view(t).substr(0, colon);
        std::string_view m =
            colon == std::string::npos ? "" : std::string_view(t).substr(colon + 1);
        // The hour may have one digit, the minutes need two: "9:30" passes, "9:5" does not. Digits
        // alone, two at most, also mean std::stoi cannot throw.
        if (!digits(h) || m.size() != 2 || !digits(m))
            throw std::invalid_argument("not a time of day (HH:MM, 24-hour clock): " + t);
        DailyTime d{std::stoi(std::string(h)), std::stoi(std::string(m))};
        if (d.hour > 23 || d.minute > 59)
            throw std::invalid_argument("not a time of day (HH:MM, 24-hour clock): " + t);
        out.push_back(d);
    }
    // std::unique drops only neighbours that are equal, so the sort must come first: 18:30, 9:00,
    // 09:00 gives 09:00, 18:30.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    if (out.empty()) throw std::invalid_argument("give at least one time of day (HH:MM)");
    return out;
}

}  // namespace bridge
