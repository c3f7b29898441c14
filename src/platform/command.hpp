// Running a helper program to its end: the scheduler's tools (systemctl, crontab).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct CommandResult {
    int status = -1;     // the exit status; -1 when it could not start or did not exit
    std::string output;  // standard output and error, merged
};

// Runs argv[0] (looked up on PATH, no shell) with the other arguments, gives it `input` on
// its standard input and waits for it to end.
CommandResult run_command(const std::vector<std::string>& argv, const std::string& input = "");

// The running executable's own path.
std::filesystem::path executable_path();

// One argument quoted so that the Windows C runtime (and CommandLineToArgvW) reads it back
// unchanged; left as it is when it needs no quotes. Pure text: the same on every system.
std::string windows_quote_arg(std::string_view arg);

}  // namespace platform
