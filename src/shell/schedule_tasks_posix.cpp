// The schedule on systems with systemd or cron: a systemd user timer when there is a user
// session of systemd, else a block of lines in the user's crontab.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "app/paths.hpp"
#include "platform/command.hpp"
#include "platform/path_text.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"
#include "shell/schedule.hpp"

namespace shell {

namespace fs = std::filesystem;

namespace {

// Used by the crontab route alone, where it is joined to the data folder; a systemd run writes to
// the journal instead.
constexpr const char* CRON_LOG = "scheduled-runs.log";

// An XDG_CONFIG_HOME that is set but empty counts as unset, so the path then starts from HOME.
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

// A file that cannot be opened gives empty text, not an exception.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_text(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing before the check makes a full disk show up here; left to the destructor, that error
    // would be lost.
    out.flush();
    if (!out) throw std::runtime_error("cannot write " + platform::path_text(p));
}

// Having systemctl installed is not enough: `show-environment` has to reach the user's own
// manager, so exit status 0 shows that one is running.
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

// `crontab -` replaces the whole table with its input, so `text` must also hold every line of the
// user's that is to stay.
void write_crontab(const std::string& text) {
    auto r = platform::run_command({"crontab", "-"}, text);
    if (r.status != 0) throw std::runtime_error("crontab refused the new table: " + r.output);
}

// With `must_work` false a failing status is ignored. `args` must not be empty, since the error
// message names its first word.
void systemctl(const std::vector<std::string>& args, bool must_work) {
    std::vector<std::string> argv{"systemctl", "--user"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = platform::run_command(argv);
    if (must_work && r.status != 0)
        throw std::runtime_error("systemctl --user " + args.front() + " failed: " + r.output);
}

// Removes every schedule this program wrote; true when there was one.
}  // namespace

bool remove_schedule() {
    bool removed = false;
    std::error_code ec;
    // Either file alone is enough, so an install that stopped between the two writes is cleaned up
    // as well.
    if (fs::exists(timer_file(), ec) || fs::exists(service_file(), ec)) {
        // Disabling comes before the deletion because systemctl needs the unit file to know what
        // to disable; `--now` also stops the running timer.
        if (platform::find_on_path("systemctl"))
            systemctl({"disable", "--now", std::string(UNIT_NAME) + ".timer"}, false);
        fs::remove(timer_file(), ec);
        fs::remove(service_file(), ec);
        // Makes the manager forget the units whose files have just gone.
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

int install_schedule(const std::vector<DailyTime>& times) {
    const std::string exe = platform::path_text(platform::executable_path());
    const EnvList env = carried_env();
    if (systemd_user_session()) {
        // Both texts are built before anything changes: a word that systemd_word refuses throws
        // here, with the old schedule still in place.
        auto service = service_text(exe, env);
        auto timer = timer_text(times);
        // A block left from an earlier cron install would start each run a second time beside the
        // timer.
        if (auto table = read_crontab(); table && table->find(CRON_BEGIN) != std::string::npos)
            write_crontab(without_cron_block(*table));
        fs::create_directories(unit_dir());
        write_text(service_file(), service);
        write_text(timer_file(), timer);
        // The manager must read the new files before `enable` can act on their present content.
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
    // The folder has to exist before the first run, as a shell redirection creates the log file
    // but not its folder.
    fs::create_directories(app::DATA_DIR());
    auto log = platform::path_text(app::DATA_DIR() / CRON_LOG);
    auto block = cron_block(exe, env, times, log);
    std::string rest = without_cron_block(*table);
    // Without this, a last line such as `0 5 * * * backup` would run straight into `# BEGIN
    // quintvale schedule` and spoil both.
    if (!rest.empty() && rest.back() != '\n') rest += "\n";
    write_crontab(rest + block);
    std::error_code ec;
    // Unit files from a time when a user session did answer would otherwise stay as a second
    // schedule.
    if (fs::exists(timer_file(), ec) || fs::exists(service_file(), ec)) {
        fs::remove(timer_file(), ec);
        fs::remove(service_file(), ec);
    }
    std::cout << "Scheduled `quintvale run-once` every day at " << time_list(times)
              << " (crontab; output in " << log << ")\n";
    return 0;
}

int show_schedule() {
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
            // Moves `e` past the end mark so that it is printed too: with `b` 10 and the
            // 24-character mark found at 90, `e` becomes 114 and 104 characters are shown. A block
            // with no end mark is shown up to the end of the table.
            e = e == std::string::npos ? table->size() : e + std::string_view(CRON_END).size();
            std::cout << "# crontab\n" << table->substr(b, e - b) << "\n";
            any = true;
        }
    }
    if (!any) std::cout << "No schedule is installed (quintvale schedule install HH:MM ...).\n";
    return 0;
}

}  // namespace shell
