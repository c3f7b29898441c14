// Linux: the build is an ELF executable that replaces the running file in one rename; a
// small shell helper waits for this process to exit and starts the new file. Installer
// builds are Windows setup programs and are refused.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "net/updater_platform.hpp"
#include "platform/command.hpp"
#include "platform/path_text.hpp"

extern char** environ;

namespace net::update_platform {

namespace {

// Waits until the process $1 has gone, then runs $2. The paths arrive as arguments, never
// as part of the script, so no character of them can change what runs.
constexpr const char* RESTART_SCRIPT =
    "while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec \"$2\"";

}  // namespace

std::string_view exe_magic() {
    return "\x7f"
           "ELF";
}

std::filesystem::path running_executable() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) throw UpdateError("cannot find the running program: " + ec.message());
    return p;
}

void require_installer_support() {
    throw UpdateError(
        "This update is a Windows installer; on Linux only an executable build can be applied. "
        "Update skipped.");
}

std::optional<std::string> package_manager_note(const std::filesystem::path& executable,
                                                const UpdaterDeps& deps) {
    std::optional<std::string> package;
    if (deps.package_of) {
        package = deps.package_of(executable);
    } else {
        // "quintvale: /usr/bin/quintvale" when the package installed that file.
        const auto r = platform::run_command({"dpkg-query", "-S", platform::path_text(executable)});
        const std::string owned = ": " + platform::path_text(executable);
        if (r.status == 0 && r.output.find(owned) != std::string::npos)
            package = r.output.substr(0, r.output.find(owned));
    }
    if (package != "quintvale") return std::nullopt;
    return "this copy was installed from the Debian package quintvale, so updates come "
           "through the package manager (apt), not from here.";
}

void hand_over(const std::filesystem::path& fresh, const std::filesystem::path& current, bool,
               const UpdaterDeps& deps) {
    std::error_code ec;
    std::filesystem::permissions(
        fresh,
        std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
            std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
            std::filesystem::perms::others_exec,
        ec);
    if (ec) throw UpdateError("cannot make the update executable: " + ec.message());
    // The running program keeps its own (now unlinked) file; the name points at the new one.
    std::filesystem::rename(fresh, current, ec);
    if (ec)
        throw UpdateError("cannot replace " + platform::path_text(current) + ": " + ec.message());
    const std::vector<std::string> args = {"/bin/sh",
                                           "-c",
                                           RESTART_SCRIPT,
                                           "quintvale-update",
                                           std::to_string(::getpid()),
                                           platform::path_text(current)};
    if (deps.start_detached)
        deps.start_detached(args);
    else
        start_detached(args);
}

void start_detached(const std::vector<std::string>& args) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own session: the helper outlives this program and its terminal.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) throw UpdateError("cannot start " + args[0] + ": " + std::strerror(rc));
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

}  // namespace net::update_platform
