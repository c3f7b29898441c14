// Windows: the helper quintvale-update.exe waits for this program to exit, swaps in the new
// executable (or runs the installer silently) and starts the program again.
#include <windows.h>

#include <system_error>

#include "net/update_batch.hpp"
#include "net/updater_platform.hpp"
#include "platform/error.hpp"
#include "platform/path_text.hpp"
#include "platform/process.hpp"
#include "platform/windows/win_util.hpp"

namespace net {

namespace {

// The helper copy and its arguments.
std::vector<std::string> helper_command(const std::filesystem::path& fresh,
                                        const std::filesystem::path& current, bool installer,
                                        long wait_pid) {
    std::vector<std::string> cmd = {platform::path_text(current.parent_path() / UPDATE_HELPER_COPY),
                                    "--wait",
                                    std::to_string(wait_pid),
                                    "--target",
                                    platform::path_text(current),
                                    "--new",
                                    platform::path_text(fresh)};
    if (installer) cmd.push_back("--setup");
    return cmd;
}

// Copies the installed helper to the copy that runs.
void copy_helper(const std::filesystem::path& current) {
    const std::filesystem::path dir = current.parent_path();
    const std::filesystem::path shipped = dir / UPDATE_HELPER, helper = dir / UPDATE_HELPER_COPY;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(shipped, ec))
        throw UpdateError(std::string("cannot hand the update over: ") + UPDATE_HELPER +
                          " is missing beside the program (reinstall Quintvale)");
    std::filesystem::copy_file(shipped, helper, std::filesystem::copy_options::overwrite_existing,
                               ec);
    if (ec) throw UpdateError("cannot write " + platform::path_text(helper) + ": " + ec.message());
}

}  // namespace

void start_update_helper(const std::filesystem::path& fresh, const std::filesystem::path& current,
                         bool installer, long wait_pid) {
    copy_helper(current);
    update_platform::start_detached(helper_command(fresh, current, installer, wait_pid));
}

}  // namespace net

namespace net::update_platform {

std::string_view exe_magic() {
    return "MZ";
}

std::filesystem::path running_executable() {
    std::wstring buf(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0 || n >= buf.size()) throw UpdateError("cannot find the running program");
    buf.resize(n);
    return std::filesystem::path(buf);
}

void require_installer_support() {}

std::optional<std::string> package_manager_note(const std::filesystem::path&, const UpdaterDeps&) {
    // The Windows installer leaves updates to the program itself.
    return std::nullopt;
}

void hand_over(const std::filesystem::path& fresh, const std::filesystem::path& current,
               bool installer, const UpdaterDeps& deps) {
    // The mark of a file from the internet; the swap would carry it over.
    DeleteFileW((fresh.wstring() + L":Zone.Identifier").c_str());
    copy_helper(current);
    const auto cmd = helper_command(fresh, current, installer, platform::current_pid());
    if (deps.start_detached)
        deps.start_detached(cmd);
    else
        start_detached(cmd);
}

void start_detached(const std::vector<std::string>& args) {
    if (args.empty()) return;
    const std::wstring program = platform::u8path(args.front()).wstring();
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    const std::wstring dir = platform::u8path(args.front()).parent_path().wstring();
    // Outside any job this program runs in (a job that ends its processes with it would end
    // the helper too), where the job allows that; with no console of its own.
    try {
        try {
            platform::win::start_hidden(program, rest, DETACHED_PROCESS | CREATE_BREAKAWAY_FROM_JOB,
                                        dir.c_str());
        } catch (const platform::PlatformError&) {
            platform::win::start_hidden(program, rest, DETACHED_PROCESS, dir.c_str());
        }
    } catch (const platform::PlatformError& e) {
        throw UpdateError(std::string("cannot start the update helper: ") + e.what());
    }
}

}  // namespace net::update_platform
