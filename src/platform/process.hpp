// Child processes for the browser: a Chrome started with two extra pipes on fd 3 and 4,
// its own process group and a tie to this process's life; waiting, killing, and the
// listing of running processes that the stale-browser cleanup searches.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system.hpp"

namespace platform {

// A started child with its three pipe ends (ours). -1 marks a closed end.
struct PipedChild {
    long pid = -1;
    int command_fd = -1;  // we write; the child reads it as fd 3
    int reply_fd = -1;    // we read; the child writes it as fd 4
    int output_fd = -1;   // we read; the child's standard output and error, merged
};

// Starts `exe` with `args` (argv[1..]). The child gets fd 3 and 4 as above, its own
// process group, and dies when this process dies. `env` ("NAME=value" entries) is added to
// the child's environment, replacing variables of the same name. Throws PlatformError when
// it cannot start.
// Windows: the two pipe ends are inheritable handles passed through an explicit handle
// list and named to the browser by an added "--remote-debugging-io-pipes=IN,OUT"; the
// child runs in a job object of its own that ends its whole tree with this process.
PipedChild spawn_with_pipes(const std::filesystem::path& exe, const std::vector<std::string>& args,
                            const std::vector<std::string>& env = {});

// Waits up to `timeout` for the child to exit, leaving it unreaped so that its id cannot be
// reused yet. True when it has exited.
bool wait_exited(long pid, std::chrono::milliseconds timeout);
// Kills every process of the child's group, then the child itself.
void kill_group(long pid);
// Collects the exit status of an exited (or killed) child; waits for it.
void reap(long pid);

// Ends one process at once (no group).
void kill_process(long pid);
long current_pid();

// One running process: its id and its command line, arguments joined by single blanks
// (Windows: the executable's name only; the stale-browser cleanup reads command lines itself).
struct ProcessEntry {
    long pid = 0;
    std::string command_line;
};
std::vector<ProcessEntry> list_processes();

// Pipe I/O. read_some gives the bytes read, 0 at end of file, -1 on error.
long read_some(int fd, char* buf, std::size_t n);
bool write_all(int fd, std::string_view data);
// True when fd has data or an end/error to report within `timeout`.
bool wait_readable(int fd, std::chrono::milliseconds timeout);
void close_fd(int fd);

// The first executable file of that name on PATH.
std::optional<std::filesystem::path> find_on_path(std::string_view name);
// True when the path names an executable file.
bool is_executable(const std::filesystem::path& p);

}  // namespace platform
