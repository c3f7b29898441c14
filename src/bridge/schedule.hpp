// `quintvale schedule install HH:MM [HH:MM ...]`, `schedule show`, `schedule remove`: posting
// runs (`quintvale run-once`) at fixed local times every day, through a systemd user timer,
// or a crontab block where there is no systemd user session.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bridge {

// A time of day, 24-hour clock.
struct DailyTime {
    int hour = 0;
    int minute = 0;
    auto operator<=>(const DailyTime&) const = default;
};

// The variables a scheduled run must see as this shell does: the data folder's and the
// key's locations, the chosen browser. (name, value) for those set and not empty.
using EnvList = std::vector<std::pair<std::string, std::string>>;

// "HH:MM" texts -> sorted times without repeats; throws std::invalid_argument naming the
// first text that is no time of day.
std::vector<DailyTime> parse_times(const std::vector<std::string>& texts);

// One word of a systemd unit line, in double quotes; `exec_line` for ExecStart=, where "$"
// is special too. Throws std::invalid_argument for text holding a control character (a unit
// line cannot hold a line break).
std::string systemd_word(std::string_view text, bool exec_line);
// One word of a crontab command line for /bin/sh, in single quotes, with cron's "%"
// escaped. Throws std::invalid_argument as above.
std::string cron_word(std::string_view text);

inline constexpr const char* UNIT_NAME = "quintvale-run-once";
inline constexpr const char* CRON_BEGIN = "# BEGIN quintvale schedule";
inline constexpr const char* CRON_END = "# END quintvale schedule";

std::string service_text(const std::string& exe, const EnvList& env);
std::string timer_text(const std::vector<DailyTime>& times);
// The crontab block (CRON_BEGIN ... CRON_END, ends with a line end); the run's output is
// appended to `log`.
std::string cron_block(const std::string& exe, const EnvList& env,
                       const std::vector<DailyTime>& times, const std::string& log);
// `crontab` text without our block (every other line kept as it was).
std::string without_cron_block(const std::string& crontab);

// The `schedule` command with its arguments (after the word "schedule"); returns the exit
// status.
int run_schedule(const std::vector<std::string>& args);

}  // namespace bridge
