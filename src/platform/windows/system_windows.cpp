#include <windows.h>
#include <malloc.h>
// after windows.h
#include <shellapi.h>

#include "platform/error.hpp"
#include "platform/path_text.hpp"
#include "platform/sha256.hpp"
#include "platform/system.hpp"
#include "platform/windows/win_util.hpp"

namespace platform {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    int n = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
    std::vector<std::string> out;
    if (!wide || n != argc) {
        // Not the command line the C runtime read: keep what it gave.
        if (wide) LocalFree(wide);
        for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
        return out;
    }
    for (int i = 1; i < n; ++i) out.push_back(win::narrow(wide[i]));
    LocalFree(wide);
    return out;
}

std::filesystem::path user_data_root() {
    // Only LOCALAPPDATA: when it is unset or empty the caller falls back to the program's
    // own folder (a portable install), never to a guessed profile folder.
    if (auto v = env("LOCALAPPDATA"); v && !v->empty()) return u8path(*v);
    return {};
}

std::filesystem::path executable_dir() {
    auto exe = win::module_path();
    if (exe.empty()) {
        std::error_code ec;
        return std::filesystem::current_path(ec);
    }
    return exe.parent_path();
}

std::optional<std::string> machine_id() {
    wchar_t value[128];
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid",
                     RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::string raw = win::narrow(value);
    if (raw.empty()) return std::nullopt;
    // Salted so the value shown in logs cannot be matched to the raw OS id.
    try {
        return sha256_hex("quintvale-machine:" + raw).substr(0, 16);
    } catch (const PlatformError&) {
        return std::nullopt;
    }
}

std::optional<unsigned> cpu_count() {
    DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    if (n == 0) return std::nullopt;
    return static_cast<unsigned>(n);
}

std::optional<std::uint64_t> physical_memory_bytes() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
    return static_cast<std::uint64_t>(status.ullTotalPhys);
}

void release_free_memory() {
    _heapmin();
}

bool running_as_root() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    bool elevated =
        GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
        elevation.TokenIsElevated != 0;
    CloseHandle(token);
    return elevated;
}

void make_private(const std::filesystem::path&) {
    // The per-user application-data folder already admits only its user.
}

bool is_remote_session() {
    return GetSystemMetrics(SM_REMOTESESSION) != 0;
}

}  // namespace platform
