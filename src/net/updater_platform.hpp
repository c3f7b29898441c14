// What the updater does differently on each system: the executable's first bytes, whether
// installer builds can run, and how the checked build is handed over.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/json.hpp"
#include "net/updater.hpp"

namespace net::update_platform {

// The first bytes of an executable of this system ("MZ" on Windows, ELF's magic on Linux).
std::string_view exe_magic();
// The running program's executable.
std::filesystem::path running_executable();
// Throws UpdateError when this system cannot run an installer build.
void require_installer_support();
// Hands the checked build at `fresh` over: Windows starts the helper quintvale-update.exe;
// Linux renames it over `current` and starts a helper that runs it once this program
// has exited. Errors reach the caller.
void hand_over(const std::filesystem::path& fresh, const std::filesystem::path& current,
               bool installer, const UpdaterDeps& deps);
// When `executable` was installed by the system's package manager, the sentence that says
// its updates come from there; absent otherwise.
std::optional<std::string> package_manager_note(const std::filesystem::path& executable,
                                                const UpdaterDeps& deps);
// Starts a program detached from this one, without waiting.
void start_detached(const std::vector<std::string>& args);

}  // namespace net::update_platform
