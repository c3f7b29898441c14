// The headless command line: `quintvale call METHOD [JSON_ARG ...]`, `quintvale run-once`,
// `quintvale --version`.
#pragma once

namespace bridge {

// Handles the command line when it names a command; returns the exit status, or -1 when
// there is no command (the caller opens the window).
int run_cli(int argc, char** argv);

}  // namespace bridge
