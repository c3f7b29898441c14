// Helpers shared by the Windows half of the platform layer: UTF-8 <-> UTF-16, error
// texts, command lines, and the int <-> HANDLE mapping behind the int "fd" values of the
// portable headers (kernel handles fit in 32 bits on 64-bit Windows, so the value of a
// handle survives the round trip through int, as HandleToLong/LongToHandle do).
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system.hpp"

namespace platform::win {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// "message (code N)" for a Windows error code.
std::string error_text(DWORD code);
std::string last_error_text();

inline int handle_fd(HANDLE h) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(h));
}
inline HANDLE fd_handle(int fd) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd));
}

// One argument quoted so that CommandLineToArgvW and the C runtime read it back unchanged.
std::wstring quote_arg(std::wstring_view arg);
// The program and its arguments as one command line.
std::wstring command_line(const std::wstring& program, const std::vector<std::string>& args);

// A command line split into its arguments by CommandLineToArgvW, as every program reads its
// own (an empty line gives none).
std::vector<std::wstring> split_command_line(const std::wstring& line);
// True when one of the command line's arguments (after the program's name) is
// "--user-data-dir=" with `dir` as its value: however the line quotes it, ignoring letter case,
// "/" for "\", a trailing separator and the long-path prefix, as Windows names paths.
bool holds_user_data_dir(const std::wstring& command_line, const std::filesystem::path& dir);

// Owns a handle; closes it once.
class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { reset(); }
    Handle(Handle&& o) noexcept : h_(o.release()) {}
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) {
            reset();
            h_ = o.release();
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    HANDLE release() {
        HANDLE h = h_;
        h_ = nullptr;
        return h;
    }
    void reset(HANDLE h = nullptr) {
        if (*this) CloseHandle(h_);
        h_ = h;
    }

  private:
    HANDLE h_ = nullptr;
};

struct Started {
    Handle process;
    Handle thread;
    DWORD pid = 0;
};

// CreateProcessW with exactly the handles in `inherit` passed on (an explicit handle list,
// so that pipes another thread is creating at the same moment never leak into this child)
// and the three standard handles set; a null standard handle is left unset. A non-empty
// `env` ("NAME=value" entries) is added to this process's environment for the child,
// replacing variables of the same name (names compared ignoring case, as Windows does).
Started create_process(std::wstring line, DWORD flags, const std::vector<HANDLE>& inherit,
                       HANDLE in, HANDLE out, HANDLE err, const wchar_t* working_dir,
                       const std::vector<std::string>& env = {});

// Starts `program` (no shell) with the given creation flags and its standard handles on
// the NUL device; returns its process handle. Throws PlatformError when it cannot start.
Handle start_hidden(const std::wstring& program, const std::vector<std::string>& args, DWORD flags,
                    const wchar_t* working_dir = nullptr);

// Another process's command line (that process's handle needs
// PROCESS_QUERY_LIMITED_INFORMATION and PROCESS_VM_READ); absent when it cannot be read.
std::optional<std::wstring> process_command_line(HANDLE process);

// The running executable's full path; empty when the system cannot tell.
std::filesystem::path module_path();

}  // namespace platform::win
