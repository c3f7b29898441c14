#include <windows.h>

#include "platform/error.hpp"
#include "platform/shared_library.hpp"
#include "platform/windows/win_util.hpp"

namespace platform {

SharedLibrary::SharedLibrary(const std::string& file_name) : file_name_(file_name) {
    // No error dialog when the library or one of its own dependencies is missing.
    DWORD old_mode = 0;
    BOOL quiet = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_mode);
    HMODULE module = LoadLibraryW(win::widen(file_name).c_str());
    // Read before the error mode is restored, since that call may overwrite the thread's last
    // error.
    DWORD error = module ? 0 : GetLastError();
    if (quiet) SetThreadErrorMode(old_mode, nullptr);
    if (!module) throw PlatformError("cannot load " + file_name + ": " + win::error_text(error));
    handle_ = module;
}

void* SharedLibrary::symbol(const char* name) const {
    FARPROC address = GetProcAddress(static_cast<HMODULE>(handle_), name);
    if (!address)
        throw PlatformError("no " + std::string(name) + " in " + file_name_ + ": " +
                            win::last_error_text());
    return reinterpret_cast<void*>(address);
}

void SharedLibrary::close() noexcept {
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
}

// Base "foo" with major 3 gives "foo-3.dll".
std::string shared_library_name(std::string_view base, int major) {
    return std::string(base) + "-" + std::to_string(major) + ".dll";
}

}  // namespace platform
