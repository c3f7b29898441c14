// Helpers of the Windows tests: environment variables set for one scope, fresh folders.
#pragma once

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

namespace wintest {

// Sets (or, with nullopt, removes) an environment variable until the end of the scope.
class ScopedEnv {
  public:
    ScopedEnv(const wchar_t* name, std::optional<std::wstring> value) : name_(name) {
        wchar_t buf[32768];
        DWORD n = GetEnvironmentVariableW(name, buf, 32768);
        if (n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND) old_ = std::wstring(buf, n);
        SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
    }
    ~ScopedEnv() { SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::wstring name_;
    std::optional<std::wstring> old_;
};

// A fresh folder under the temporary folder (its name may be chosen), removed at the end.
class TempDir {
  public:
    explicit TempDir(const std::wstring& leaf = L"") {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                (L"qvwin-" + std::to_wstring(rd()) + L"-" + std::to_wstring(rd()));
        if (!leaf.empty()) path_ /= leaf;
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(
            path_.filename().wstring().rfind(L"qvwin-", 0) == 0 ? path_ : path_.parent_path(), ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline std::string read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& p, const std::string& data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << data;
}

// Runs a command line (no shell) in this process's console and waits up to `timeout_ms`;
// its exit status, or 9009 when it cannot start (cmd's "not found").
inline DWORD run_and_wait(std::wstring line, DWORD timeout_ms = 60000) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return 9009;
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, timeout_ms);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    return code;
}

}  // namespace wintest
