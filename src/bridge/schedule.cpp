#include "bridge/schedule.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "app/paths.hpp"
#include "platform/command.hpp"
#include "platform/platform.hpp"
#include "platform/process.hpp"

namespace bridge {

namespace fs = std::filesystem;

namespace {

// What the scheduled run inherits from the shell that installed it.
constexpr const char* CARRIED_ENV[] = {"LOCALAPPDATA", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                                       "QUINT_CHROME"};
constexpr const char* CRON_LOG = "scheduled-runs.log";

// The loop variable is unsigned so that UTF-8 bytes pass: the 0xC3 that begins "é" would be
// negative as a signed char and fall below 0x20. A tab is refused too.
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

std::string time_list(const std::vector<DailyTime>& times) {
    std::string out;
    for (const auto& t : times)
        out += (out.empty() ? "" : ", ") + two_digits(t.hour) + ":" + two_digits(t.minute);
    return out;
}

EnvList carried_env() {
    EnvList out;
    for (const char* name : CARRIED_ENV)
        if (auto v = platform::env(name); v && !v->empty()) out.emplace_back(name, *v);
    return out;
}

fs::path unit_dir() {
    if (auto v = platform::env("XDG_CONFIG_HOME"); v && !v->empty())
        return platform::u8path(*v) / "systemd" / "user";
    return platform::u8path(platform::env("HOME").value_or("")) / ".config" / "systemd" / "user";
}

fs::path service_file() {
    return unit_dir() / (std::string(UNIT_NAME) + ".service");
}
fs::path timer_file() {
    return unit_dir() / (std::string(UNIT_NAME) + ".timer");
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_text(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) throw std::runtime_error("cannot write " + platform::path_text(p));
}

bool systemd_user_session() {
    if (!platform::find_on_path("systemctl")) return false;
    return platform::run_command({"systemctl", "--user", "show-environment"}).status == 0;
}

// The user's crontab; absent when there is no crontab program. A user without a crontab
// yet has an empty one.
std::optional<std::string> read_crontab() {
    if (!platform::find_on_path("crontab")) return std::nullopt;
    auto r = platform::run_command({"crontab", "-l"});
    return r.status == 0 ? r.output : "";
}

void write_crontab(const std::string& text) {
    auto r = platform::run_command({"crontab", "-"}, text);
    if (r.status != 0) throw std::runtime_error("crontab refused the new table: " + r.output);
}

void systemctl(const std::vector<std::string>& args, bool must_work) {
    std::vector<std::string> argv{"systemctl", "--user"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = platform::run_command(argv);
    if (must_work && r.status != 0)
        throw std::runtime_error("systemctl --user " + args.front() + " failed: " + r.output);
}

// Removes every schedule this program wrote; true when there was one.
bool remove_all() {
    bool removed = false;
    std::error_code ec;
    if (fs::exists(timer_file(), ec) || fs::exists(service_file(), ec)) {
        if (platform::find_on_path("systemctl"))
            systemctl({"disable", "--now", std::string(UNIT_NAME) + ".timer"}, false);
        fs::remove(timer_file(), ec);
        fs::remove(service_file(), ec);
        if (platform::find_on_path("systemctl")) systemctl({"daemon-reload"}, false);
        std::cout << "Removed the systemd user timer " << UNIT_NAME << ".timer\n";
        removed = true;
    }
    if (auto table = read_crontab(); table && table->find(CRON_BEGIN) != std::string::npos) {
        write_crontab(without_cron_block(*table));
        std::cout << "Removed the quintvale lines of your crontab\n";
        removed = true;
    }
    return removed;
}

int install(const std::vector<std::string>& time_texts) {
    auto times = parse_times(time_texts);
    const std::string exe = platform::path_text(platform::executable_path());
    const EnvList env = carried_env();
    if (systemd_user_session()) {
        auto service = service_text(exe, env);
        auto timer = timer_text(times);
        if (auto table = read_crontab(); table && table->find(CRON_BEGIN) != std::string::npos)
            write_crontab(without_cron_block(*table));
        fs::create_directories(unit_dir());
        write_text(service_file(), service);
        write_text(timer_file(), timer);
        systemctl({"daemon-reload"}, true);
        systemctl({"enable", "--now", std::string(UNIT_NAME) + ".timer"}, true);
        std::cout << "Scheduled `quintvale run-once` every day at " << time_list(times)
                  << " (systemd user timer " << UNIT_NAME << ".timer)\n  "
                  << platform::path_text(timer_file()) << "\n  "
                  << platform::path_text(service_file())
                  << "\nIts output is in the journal: journalctl --user -u " << UNIT_NAME
                  << ".service\n";
        return 0;
    }
    auto table = read_crontab();
    if (!table)
        throw std::runtime_error(
            "no systemd user session and no crontab: install cron (sudo apt-get install cron)");
    fs::create_directories(app::DATA_DIR());
    auto log = platform::path_text(app::DATA_DIR() / CRON_LOG);
    auto block = cron_block(exe, env, times, log);
    std::string rest = without_cron_block(*table);
    if (!rest.empty() && rest.back() != '\n') rest += "\n";
    write_crontab(rest + block);
    std::error_code ec;
    if (fs::exists(timer_file(), ec) || fs::exists(service_file(), ec)) {
        fs::remove(timer_file(), ec);
        fs::remove(service_file(), ec);
    }
    std::cout << "Scheduled `quintvale run-once` every day at " << time_list(times)
              << " (crontab; output in " << log << ")\n";
    return 0;
}

int show() {
    bool any = false;
    std::error_code ec;
    for (const auto& f : {timer_file(), service_file()}) {
        if (!fs::exists(f, ec)) continue;
        std::cout << "# " << platform::path_text(f) << "\n" << read_text(f) << "\n";
        any = true;
    }
    if (auto table = read_crontab()) {
        auto b = table->find(CRON_BEGIN);
        if (b != std::string::npos) {
            auto e = table->find(CRON_END, b);
            e = e == std::string::npos ? table->size() : e + std::string_view(CRON_END).size();
            std::cout << "# crontab\n" << table->substr(b, e - b) << "\n";
            any = true;
        }
    }
    if (!any) std::cout << "No schedule is installed (quintvale schedule install HH:MM ...).\n";
    return 0;
}

int usage() {
    std::cerr << "usage: quintvale schedule install HH:MM [HH:MM ...]   run-once at these times "
                 "every day\n"
                 "       quintvale schedule show\n"
                 "       quintvale schedule remove\n";
    return 1;
}

}  // namespace

// The hour may have one digit but the minute needs two: "9:05" passes and "9:5" does not. "24:00"
// has the right form and fails the range check.
std::vector<DailyTime> parse_times(const std::vector<std::string>& texts) {
    std::vector<DailyTime> out;
    for (const auto& t : texts) {
        auto colon = t.find(':');
        auto digits = [](std::string_view s) {
            return !s.empty() && s.size() <= 2 &&
                   std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        // Without a colon the hour part is the whole text and the minute part is empty, so the
        // length check below refuses it. "09:30:00" fails there too, its minute part being
        // "30:00".
        std::string_view h = std::string_view(t).substr(0, colon);
        std::string_view m =
            colon == std::string::npos ? "" : std::string_view(t).substr(colon + 1);
        if (!digits(h) || m.size() != 2 || !digits(m))
            throw std::invalid_argument("not a time of day (HH:MM, 24-hour clock): " + t);
        // The digit checks leave one or two digits in each part, so stoi can neither throw nor
        // overflow.
        DailyTime d{std::stoi(std::string(h)), std::stoi(std::string(m))};
        if (d.hour > 23 || d.minute > 59)
            throw std::invalid_argument("not a time of day (HH:MM, 24-hour clock): " + t);
        out.push_back(d);
    }
    // unique() drops only neighbouring equals, so the sort has to come first: 18:30, 9:00, 09:00
    // becomes 09:00, 18:30. A repeat left in would give a second cron line for the same minute.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    if (out.empty()) throw std::invalid_argument("give at least one time of day (HH:MM)");
    return out;
}

// For example 50%$A becomes "50%%$$A" on an Exec line and "50%%$A" elsewhere, where systemd does
// not expand "$" and a doubled one would stay doubled.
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
    // The text 100% becomes '100\%'. A backslash followed by a percent sign becomes '\''\%', which
    // cron hands on as '\''%' and the shell joins back into the two characters.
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

// NAME=value is quoted as one word, so a value with spaces stays whole, while run-once stays
// outside the program's quotes as a separate argument. A oneshot unit counts as starting until the
// program exits, so a timer that elapses during a run does not start a second one.
std::string service_text(const std::string& exe, const EnvList& env) {
    std::string out =
        "# Written by `quintvale schedule install`; `quintvale schedule remove` removes it.\n"
        "[Unit]\nDescription=Quintvale: one posting run\n\n[Service]\nType=oneshot\n";
    for (const auto& [name, value] : env)
        out += "Environment=" + systemd_word(name + "=" + value, false) + "\n";
    out += "ExecStart=" + systemd_word(exe, true) + " run-once\n";
    return out;
}

// Repeated OnCalendar= lines add up, so one timer serves all the times. No Unit= is given, so
// systemd starts the service with the timer's own base name: both must be installed under the same
// name.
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
    // Assignments ahead of the command reach that command alone. The names go in unquoted, so they
    // must be valid shell names.
    for (const auto& [name, value] : env) command += name + "=" + cron_word(value) + " ";
    // The lines go to the log; a failed run (exit status 1 or 2) also says so on the
    // command's own output, which cron mails, and the line keeps the status.
    command += cron_word(exe) + " run-once >>" + cron_word(log) + " 2>&1 || { s=$?; echo " +
               "\"quintvale run-once: exit status $s, see \"" + cron_word(log) + "; exit $s; }";
    std::string out = std::string(CRON_BEGIN) + " (written by `quintvale schedule install`)\n";
    // Cron wants the minute before the hour: 18:30 gives "30 18 * * *".
    for (const auto& t : times)
        out += std::to_string(t.minute) + " " + std::to_string(t.hour) + " * * * " + command + "\n";
    return out + CRON_END + "\n";
}

std::string without_cron_block(const std::string& crontab) {
    std::string out;
    bool inside = false;
    std::istringstream in(crontab);
    for (std::string line; std::getline(in, line);) {
        // The begin test comes before the output and the end test after it, so both marker lines
        // are dropped with the block. Matching by prefix allows for the remark that cron_block()
        // puts after CRON_BEGIN.
        if (line.starts_with(CRON_BEGIN)) inside = true;
        if (!inside) out += line + "\n";
        if (line.starts_with(CRON_END)) inside = false;
    }
    return out;
}

int run_schedule(const std::vector<std::string>& args) {
    if (args.empty()) return usage();
    try {
        if (args[0] == "install" && args.size() >= 2)
            return install(std::vector<std::string>(args.begin() + 1, args.end()));
        if (args[0] == "show" && args.size() == 1) return show();
        if (args[0] == "remove" && args.size() == 1) {
            if (!remove_all()) std::cout << "No schedule was installed.\n";
            return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << "quintvale schedule: " << e.what() << "\n";
        return 1;
    }
    return usage();
}

}  // namespace bridge
