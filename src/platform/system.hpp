// What the program asks of the system it runs on: its environment, arguments, folders and
// machine (system_posix.cpp, system_windows.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Value of an environment variable; absent when unset.
std::optional<std::string> env(const char* name);

// Sets an environment variable of this process (and of the children it starts).
void set_env(const char* name, const std::string& value);

// The program's arguments (argv[1..]) as UTF-8. Windows: read again from the wide command
// line, since the C runtime's argv holds them in the ANSI code page, which cannot hold every
// folder name; other systems: argv as it is.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Per-user folder under which the data folder "Quintvale" is made. Linux: LOCALAPPDATA
// when set and non-empty (tests and portable installs use it), else $XDG_DATA_HOME, else
// $HOME/.local/share. Empty when none of them is known.
std::filesystem::path user_data_root();

// Takes every right of other users (group and others) off a file or folder of the data
// folder, so that only this user can read it: a folder becomes 0700, a file 0600 (Linux).
// Does nothing when the entry is missing or already private, and on Windows, where the
// per-user application-data folder is the user's own. Errors are ignored.
void make_private(const std::filesystem::path& p);

// Folder holding the running executable.
std::filesystem::path executable_dir();

// A stable identifier of this computer: a hash of the OS machine id, never the raw value.
// Absent when it cannot be computed.
std::optional<std::string> machine_id();

// Logical processors; absent when unknown.
std::optional<unsigned> cpu_count();
// Total physical memory in bytes; absent when unknown.
std::optional<std::uint64_t> physical_memory_bytes();

// Hands the memory the allocator holds free back to the system: after a burst of
// temporary allocations on a thread that then idles (the start-up update check), the
// freed blocks would otherwise stay resident for the life of the process.
void release_free_memory();

// True when the process runs with administrator/root rights.
bool running_as_root();

// True inside a Remote Desktop session (Windows: the SM_REMOTESESSION metric); false on
// other systems and when the query fails.
bool is_remote_session();

}  // namespace platform
