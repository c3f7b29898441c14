// The self-updater's hand-over on Windows (no third-party headers: the Windows tests build
// against it on their own). The program cannot replace its own running file, so a helper
// program, quintvale-update.exe, installed beside it, finishes the update once it has exited.
// Nothing in the hand-over goes through cmd or a batch file: cmd reads a batch file in the
// console's code page, which cannot spell every folder name.
#pragma once

#include <filesystem>

namespace net {

// The helper as installed, and the copy of it that runs (a setup build replaces the
// installed one while it works).
inline constexpr const char* UPDATE_HELPER = "quintvale-update.exe";
inline constexpr const char* UPDATE_HELPER_COPY = "_update_helper.exe";

// Windows: copies the helper beside `current` to UPDATE_HELPER_COPY and starts the copy,
// detached, to wait for process `wait_pid` to end, then put `fresh` in place (`installer`:
// run it silently into `current`'s folder; else move it over `current`) and start `current`
// again. Throws std::runtime_error when the helper is missing or cannot be started; the
// program then keeps running unchanged.
void start_update_helper(const std::filesystem::path& fresh, const std::filesystem::path& current,
                         bool installer, long wait_pid);

}  // namespace net
