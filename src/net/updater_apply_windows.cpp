// Windows: a batch file "_update.bat" waits for this program to exit, swaps in the new
// executable (or runs the installer silently) and starts the program again.
#include <windows.h>

#include <fstream>
#include <system_error>

#include "net/updater_platform.hpp"
#include "platform/platform.hpp"
#include "platform/process.hpp"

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
    const std::string fresh_text = platform::path_text(fresh);
    const std::string cur_text = platform::path_text(current);
    const std::string script =
        installer ? installer_batch(fresh_text, cur_text) : exe_batch(fresh_text, cur_text);
    const std::filesystem::path bat = current.parent_path() / "_update.bat";
    {
        std::ofstream out(bat, std::ios::binary | std::ios::trunc);
        out.write(script.data(), static_cast<std::streamsize>(script.size()));
        if (!out) throw UpdateError("cannot write " + platform::path_text(bat));
    }
    const std::vector<std::string> args = {"cmd", "/c", platform::path_text(bat)};
    if (deps.start_detached)
        deps.start_detached(args);
    else
        start_detached(args);
}

void start_detached(const std::vector<std::string>& args) {
    // "cmd /c" with the whole path in quotes would lose those quotes (cmd strips them when
    // the path holds "&" and the like) and expand "%" in it: the batch file is started by
    // name from its own folder instead.
    try {
        platform::start_batch_detached(platform::u8path(args.back()));
    } catch (const platform::PlatformError& e) {
        throw UpdateError(std::string("cannot start the update batch file: ") + e.what());
    }
}

}  // namespace net::update_platform
