// A time of day for the daily schedule of runs, as the window and the command line give
// it ("09:00 18:30"), and back as text.
#pragma once

#include <string>
#include <vector>

namespace bridge {

// A time of day, 24-hour clock.
struct DailyTime {
    int hour = 0;
    int minute = 0;
    auto operator<=>(const DailyTime&) const = default;
};

// "HH:MM" texts -> sorted times without repeats; throws std::invalid_argument naming the
// first text that is no time of day.
std::vector<DailyTime> parse_times(const std::vector<std::string>& texts);

// "09:00, 18:30".
std::string time_list(const std::vector<DailyTime>& times);

}  // namespace bridge
