/*
 * Serves logging and crash reports with local time, two ways of writing a file, and a readable
 * call stack. The appending writer opens or creates a file that others may use at the same time,
 * while the creating one insists on a new file, holds it alone and removes it after a failed
 * write. Stack frames are given as module name plus offset, without looking up symbols.
 */
#include <windows.h>

#include <cstdio>

#include "platform/diagnostics.hpp"
#include "platform/path_text.hpp"
#include "platform/windows/win_util.hpp"

namespace platform {

std::tm local_tm(std::time_t t) {
    std::tm tm{};
    // The Microsoft form takes the result first and the time second, the reverse of the C
    // standard's localtime_s.
    localtime_s(&tm, &t);
    return tm;
}

bool append_to_file(const std::filesystem::path& file, std::string_view bytes) {
    // FILE_APPEND_DATA alone makes every write land at the end, whoever else appends.
    win::Handle h(CreateFileW(file.c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return false;
    DWORD n = 0;
    // A short write counts as failure too, but the bytes that did land stay in the file.
    return WriteFile(h.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) &&
           n == bytes.size();
}

bool write_new_file(const std::filesystem::path& file, std::string_view bytes, std::string& why) {
    why.clear();
    // CREATE_NEW fails on any entry of that name, a link included.
    win::Handle h(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) {
        why = "error " + std::to_string(GetLastError());
        return false;
    }
    DWORD n = 0;
    const bool ok =
        WriteFile(h.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) &&
        n == bytes.size();
    // The error code is read before the handle is closed, since later calls may overwrite it.
    if (!ok) why = "error " + std::to_string(GetLastError());
    // The file was opened with no sharing, so it must be closed before DeleteFileW can remove it.
    h.reset();
    if (!ok) DeleteFileW(file.c_str());
    return ok;
}

std::vector<std::string> stack_frames(int skip) {
    void* frames[48];
    // The extra 1 leaves out this function's own frame, so a skip of 0 starts at the caller. At
    // most 48 frames are kept.
    const USHORT n = CaptureStackBackTrace(static_cast<DWORD>(skip + 1), 48, frames, nullptr);
    std::vector<std::string> out;
    for (USHORT i = 0; i < n; ++i) {
        HMODULE module = nullptr;
        std::string where = "?";
        // Finds the module that contains the address without raising its reference count, so
        // nothing has to be released afterwards. An address outside every module stays "?".
        if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                   GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               static_cast<LPCWSTR>(frames[i]), &module)) {
            wchar_t name[MAX_PATH];
            const DWORD len = GetModuleFileNameW(module, name, MAX_PATH);
            if (len > 0)
                where = path_text(std::filesystem::path(std::wstring(name, len)).filename());
            // A module handle is its load address, so the difference stays the same wherever the
            // module is loaded: a frame at 0x10001234 in a module at 0x10000000 gives "+0x1234".
            char offset[32];
            std::snprintf(offset, sizeof offset, "+0x%llx",
                          static_cast<unsigned long long>(static_cast<const char*>(frames[i]) -
                                                          reinterpret_cast<const char*>(module)));
            where += offset;
        }
        out.push_back(where);
    }
    return out;
}

}  // namespace platform
