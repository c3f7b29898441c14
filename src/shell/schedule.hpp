// `quintvale schedule install HH:MM [HH:MM ...]`, `schedule show`, `schedule remove`: posting
// runs (`quintvale run-once`) at fixed local times every day. Linux: a systemd user timer,
// or a crontab block where there is no systemd user session (schedule_tasks_posix.cpp). Windows:
// one Task Scheduler task per time, made with schtasks (schedule_tasks_windows.cpp).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/api_options.hpp"
#include "bridge/daily_time.hpp"

namespace shell {

using bridge::DailyTime;
using bridge::parse_times;
using bridge::time_list;

// The variables a scheduled run must see as this shell does: the data folder's and the
// key's locations, the chosen browser. (name, value) for those set and not empty.
using EnvList = std::vector<std::pair<std::string, std::string>>;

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

// The variables of this process that a scheduled run carries over (set and not empty).
EnvList carried_env();

// Windows: the task of one time, "Quintvale run-once 09-00".
inline constexpr const char* TASK_PREFIX = "Quintvale run-once ";
std::string task_name(const DailyTime& t);
// The most that schtasks takes as a task's command (/TR), in characters (UTF-16 code
// units, as Windows counts them), not UTF-8 bytes.
inline constexpr std::size_t TASK_COMMAND_MAX = 261;
// The command a task runs: the program in quotes, each carried variable as
// `--env NAME=value`, then `run-once`, every word quoted by Windows' command-line rules so
// that the program reads it back unchanged. Throws std::invalid_argument for a word with a
// control character or a "%" (the Task Scheduler expands %NAME% in a task's command), and
// for a command longer than TASK_COMMAND_MAX.
std::string task_command(const std::string& exe, const EnvList& env);
// schtasks' arguments that make (or replace) the task of one time.
std::vector<std::string> task_create_args(const DailyTime& t, const std::string& command);
// The names of this program's tasks in the output of `schtasks /Query /FO CSV /NH`
// (without the leading ""), in the order listed, each once.
std::vector<std::string> our_task_names(const std::string& csv);

// The system half: writes the schedule for these times in place of any older one (prints
// what it did; throws std::runtime_error when the system refuses); shows it; removes it
// (true when there was one).
int install_schedule(const std::vector<DailyTime>& times);
int show_schedule();
bool remove_schedule();

// The `schedule` command with its arguments (after the word "schedule"); returns the exit
// status.
int run_schedule(const std::vector<std::string>& args);

// The system half above as the window's Settings call it: each gives the text the command
// line prints.
bridge::ScheduleOps system_schedule_ops();

}  // namespace shell
