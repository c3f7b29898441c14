// The headless command line: `quintvale call METHOD [JSON_ARG ...]`, `quintvale run-once`,
// `quintvale --version`.
#pragma once

#include <string>
#include <vector>

namespace shell {

// Handles the command line when it names a command; returns the exit status, or -1 when
// there is no command (the caller opens the window). `args` are the words after the
// program's name, as UTF-8.
int run_cli(std::vector<std::string> args);

}  // namespace shell
