// The schedule on Windows: one Task Scheduler task per time ("Quintvale run-once 09-00"),
// made, listed and removed with schtasks. The task runs the windowless runner
// quintvale-run.exe beside the program, which runs the program with `run-once` and the
// carried variables as `--env` words (the Task Scheduler sets no variables of its own)
// without a console window, and hands its exit status back to the Task Scheduler.
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "platform/command.hpp"
#include "platform/path_text.hpp"
#include "platform/system.hpp"
#include "shell/schedule.hpp"

namespace shell {

namespace {

platform::CommandResult schtasks(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"schtasks"};
    argv.insert(argv.end(), args.begin(), args.end());
    return platform::run_command(argv);
}

// "schtasks /Create NAME failed (exit status 1): what it printed".
std::runtime_error failure(const std::string& what, const platform::CommandResult& r) {
    std::string out = r.output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
        out.pop_back();
    return std::runtime_error("schtasks " + what + " failed (exit status " +
                              std::to_string(r.status) + ")" + (out.empty() ? "" : ": " + out));
}

// Our tasks; throws when schtasks cannot list the tasks at all.
std::vector<std::string> installed_tasks() {
    auto r = schtasks({"/Query", "/FO", "CSV", "/NH"});
    if (r.status == -1) throw std::runtime_error("schtasks cannot be started");
    if (r.status != 0) throw failure("/Query", r);
    return our_task_names(r.output);
}

// The runner beside the program (the installer puts it there); a copy without one has its
// tasks start the program itself, which then shows a console window while it runs.
std::string task_program() {
    const auto runner = platform::executable_dir() / "quintvale-run.exe";
    std::error_code ec;
    if (std::filesystem::is_regular_file(runner, ec)) return platform::path_text(runner);
    return platform::path_text(platform::executable_path());
}

}  // namespace

bool remove_schedule() {
    auto tasks = installed_tasks();
    for (const auto& name : tasks) {
        auto r = schtasks({"/Delete", "/TN", name, "/F"});
        if (r.status != 0) throw failure("/Delete " + name, r);
        std::cout << "Removed the task \"" << name << "\"\n";
    }
    return !tasks.empty();
}

int install_schedule(const std::vector<DailyTime>& times) {
    // Everything is checked before the old schedule goes.
    const std::string command = task_command(task_program(), carried_env());
    remove_schedule();
    for (const auto& t : times) {
        auto args = task_create_args(t, command);
        auto r = platform::run_command(args);
        if (r.status != 0) throw failure("/Create " + task_name(t), r);
    }
    std::cout << "Scheduled `quintvale run-once` every day at " << time_list(times)
              << " (Task Scheduler, one task per time: \"" << task_name(times.front())
              << "\" ...)\n  " << command << "\n";
    return 0;
}

int show_schedule() {
    auto tasks = installed_tasks();
    for (const auto& name : tasks) {
        auto r = schtasks({"/Query", "/TN", name, "/FO", "LIST", "/V"});
        std::cout << "# " << name << "\n" << r.output << "\n";
    }
    if (tasks.empty())
        std::cout << "No schedule is installed (quintvale schedule install HH:MM ...).\n";
    return 0;
}

}  // namespace shell
