// Schedule times of scheduled kinds: the next occurrence of a time of day and the first
// slot of a run.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/clock.hpp"

namespace engine {

// A stored schedule time whose hour or minute is out of range ("25:00").
class ScheduleError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// "H:M" as two integers; absent when the text is not two integers joined by ":".
std::optional<std::pair<int, int>> parse_hhmm(const std::string& hhmm);

// Today's occurrence of the time of day when it is more than 20 minutes after `now`,
// otherwise tomorrow's. Unparsable text counts as 10:00; an hour above 23 or a minute
// above 59 throws ScheduleError.
app::LocalDateTime _next_time(const std::string& hhmm, const app::LocalDateTime& now);

// The first schedule time of a run: the given date (Y-M-D) at the time when that is more
// than 20 minutes ahead, else _next_time(hhmm).
app::LocalDateTime _sched_base(const std::string& hhmm, const std::string& date_str,
                               const app::LocalDateTime& now);

}  // namespace engine
