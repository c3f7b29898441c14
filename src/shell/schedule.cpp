#include "shell/schedule.hpp"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "platform/command.hpp"
#include "platform/system.hpp"

namespace shell {

namespace {

// What the scheduled run inherits from the shell that installed it.
constexpr const char* CARRIED_ENV[] = {"LOCALAPPDATA", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                                       "QUINT_CHROME"};

// The length of UTF-8 text in UTF-16 code units, as Windows counts characters: one for each
// character of the Basic Multilingual Plane, two for one beyond it (a 4-byte sequence).
std::size_t utf16_units(std::string_view utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) != 0x80) ++n;  // the first byte of a character
        if (c >= 0xF0) ++n;
    }
    return n;
}

void refuse_control_characters(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            throw std::invalid_argument("cannot schedule with \"" + std::string(text) +
                                        "\": it holds a line break or control character");
}

std::string two_digits(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

int schedule_usage() {
    std::cerr << "usage: quintvale schedule install HH:MM [HH:MM ...]   run-once at these times "
                 "every day\n"
                 "       quintvale schedule show\n"
                 "       quintvale schedule remove\n";
    return 1;
}

}  // namespace

EnvList carried_env() {
    EnvList out;
    for (const char* name : CARRIED_ENV)
        if (auto v = platform::env(name); v && !v->empty()) out.emplace_back(name, *v);
    return out;
}

std::string systemd_word(std::string_view text, bool exec_line) {
    refuse_control_characters(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        if (c == '%') out += '%';               // specifiers
        if (c == '$' && exec_line) out += '$';  // variable expansion of Exec lines
        out += c;
    }
    return out + "\"";
}

std::string cron_word(std::string_view text) {
    refuse_control_characters(text);
    // cron turns an unescaped "%" into a line end and drops the backslash of "\%". A quote
    // is closed, given as \' and reopened. Every backslash of the text is followed by an
    // empty quote pair, so that cron never reads it as the escape of a "%" after it.
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else if (c == '%')
            out += "\\%";
        else if (c == '\\')
            out += "\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string service_text(const std::string& exe, const EnvList& env) {
    std::string out =
        "# Written by `quintvale schedule install`; `quintvale schedule remove` removes it.\n"
        "[Unit]\nDescription=Quintvale: one posting run\n\n[Service]\nType=oneshot\n";
    for (const auto& [name, value] : env)
        out += "Environment=" + systemd_word(name + "=" + value, false) + "\n";
    out += "ExecStart=" + systemd_word(exe, true) + " run-once\n";
    return out;
}

std::string timer_text(const std::vector<DailyTime>& times) {
    std::string out =
        "# Written by `quintvale schedule install`; `quintvale schedule remove` removes it.\n"
        "[Unit]\nDescription=Quintvale: posting runs at " +
        time_list(times) + "\n\n[Timer]\n";
    for (const auto& t : times)
        out += "OnCalendar=*-*-* " + two_digits(t.hour) + ":" + two_digits(t.minute) + ":00\n";
    out += "\n[Install]\nWantedBy=timers.target\n";
    return out;
}

std::string cron_block(const std::string& exe, const EnvList& env,
                       const std::vector<DailyTime>& times, const std::string& log) {
    std::string command;
    for (const auto& [name, value] : env) command += name + "=" + cron_word(value) + " ";
    // The lines go to the log; a failed run (exit status 1 or 2) also says so on the
    // command's own output, which cron mails, and the line keeps the status.
    command += cron_word(exe) + " run-once >>" + cron_word(log) + " 2>&1 || { s=$?; echo " +
               "\"quintvale run-once: exit status $s, see \"" + cron_word(log) + "; exit $s; }";
    std::string out = std::string(CRON_BEGIN) + " (written by `quintvale schedule install`)\n";
    for (const auto& t : times)
        out += std::to_string(t.minute) + " " + std::to_string(t.hour) + " * * * " + command + "\n";
    return out + CRON_END + "\n";
}

std::string without_cron_block(const std::string& crontab) {
    std::string out;
    bool inside = false;
    std::istringstream in(crontab);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(CRON_BEGIN)) inside = true;
        if (!inside) out += line + "\n";
        if (line.starts_with(CRON_END)) inside = false;
    }
    return out;
}

std::string task_name(const DailyTime& t) {
    return TASK_PREFIX + two_digits(t.hour) + "-" + two_digits(t.minute);
}

std::string task_command(const std::string& exe, const EnvList& env) {
    std::vector<std::string> words;
    for (const auto& [name, value] : env) {
        words.push_back("--env");
        words.push_back(name + "=" + value);
    }
    words.push_back("run-once");
    auto check = [](std::string_view word) {
        refuse_control_characters(word);
        if (word.find('%') != std::string_view::npos)
            throw std::invalid_argument("cannot schedule with \"" + std::string(word) +
                                        "\": the Task Scheduler would read its \"%\" as the "
                                        "start of a variable's name");
    };
    check(exe);
    // A Windows path holds no double quote, so the program's path needs no escapes.
    std::string line = "\"" + exe + "\"";
    for (const auto& w : words) {
        check(w);
        line += " " + platform::windows_quote_arg(w);
    }
    if (utf16_units(line) > TASK_COMMAND_MAX)
        throw std::invalid_argument("the task's command would be " +
                                    std::to_string(utf16_units(line)) +
                                    " characters and the Task Scheduler takes at most " +
                                    std::to_string(TASK_COMMAND_MAX) + ": " + line);
    return line;
}

std::vector<std::string> task_create_args(const DailyTime& t, const std::string& command) {
    return {"schtasks", "/Create",    "/F",
            "/TN",      task_name(t), "/SC",
            "DAILY",    "/ST",        two_digits(t.hour) + ":" + two_digits(t.minute),
            "/TR",      command};
}

std::vector<std::string> our_task_names(const std::string& csv) {
    std::vector<std::string> out;
    std::istringstream in(csv);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] != '"') continue;
        auto end = line.find('"', 1);
        if (end == std::string::npos) continue;
        std::string name = line.substr(1, end - 1);
        if (name.starts_with("\\")) name.erase(0, 1);
        if (name.starts_with(TASK_PREFIX) && std::find(out.begin(), out.end(), name) == out.end())
            out.push_back(name);
    }
    return out;
}

int run_schedule(const std::vector<std::string>& args) {
    if (args.empty()) return schedule_usage();
    try {
        if (args[0] == "install" && args.size() >= 2)
            return install_schedule(
                parse_times(std::vector<std::string>(args.begin() + 1, args.end())));
        if (args[0] == "show" && args.size() == 1) return show_schedule();
        if (args[0] == "remove" && args.size() == 1) {
            if (!remove_schedule()) std::cout << "No schedule was installed.\n";
            return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << "quintvale schedule: " << e.what() << "\n";
        return 1;
    }
    return schedule_usage();
}

}  // namespace shell
