// Whole appends and written-through replacements of small files (the history, the
// configuration, the in-flight marks of a post).
#include <windows.h>

#include <algorithm>

#include "platform/durable_file.hpp"
#include "platform/system.hpp"
#include "platform/windows/win_util.hpp"

namespace platform {

namespace {

std::string why(DWORD err) {
    if (err == ERROR_DISK_FULL || err == ERROR_HANDLE_DISK_FULL) return "no space left on device";
    return win::error_text(err);
}

// Writes all of `bytes`; the error of the failure, or 0.
DWORD write_fully(HANDLE h, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        if (!WriteFile(h, bytes.data() + done, want, &n, nullptr)) return GetLastError();
        if (n == 0) return ERROR_DISK_FULL;
        done += n;
    }
    return 0;
}

}  // namespace

std::string append_whole(const std::filesystem::path& file, std::string_view bytes) {
    win::Handle h(CreateFileW(file.c_str(), FILE_APPEND_DATA | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return why(GetLastError());
    LARGE_INTEGER before{};
    const bool sized = GetFileSizeEx(h.get(), &before) != 0;
    LARGE_INTEGER end{};
    SetFilePointerEx(h.get(), LARGE_INTEGER{}, &end, FILE_END);
    const DWORD err = write_fully(h.get(), bytes);
    if (err != 0 && sized) {
        // A part written before the disk filled up is taken back: no torn row is left.
        SetFilePointerEx(h.get(), before, nullptr, FILE_BEGIN);
        SetEndOfFile(h.get());
    }
    return err == 0 ? std::string() : why(err);
}

std::string write_file_through(const std::filesystem::path& file, std::string_view bytes) {
    const std::filesystem::path tmp = std::filesystem::path(file.native() + L".tmp");
    DWORD err = 0;
    {
        win::Handle h(CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h) return why(GetLastError());
        err = write_fully(h.get(), bytes);
        if (err == 0 && !FlushFileBuffers(h.get())) err = GetLastError();
    }
    if (err != 0) {
        DeleteFileW(tmp.c_str());
        return why(err);
    }
    make_private(tmp);
    if (!MoveFileExW(tmp.c_str(), file.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        err = GetLastError();
        DeleteFileW(tmp.c_str());
        // Windows says only "Access denied" when a folder holds the name.
        std::error_code ec;
        if (std::filesystem::is_directory(file, ec)) return "cannot replace it: it is a directory";
        return "cannot replace it: " + why(err);
    }
    return {};
}

}  // namespace platform
