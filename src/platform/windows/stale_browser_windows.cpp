// The stale-browser cleanup on Windows: the browsers still holding a profile folder, found by
// the --user-data-dir of their command lines, and ended.
#include <windows.h>
// after windows.h
#include <shellapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <optional>
#include <vector>

#include "platform/desktop.hpp"
#include "platform/windows/win_util.hpp"

namespace platform {

namespace win {

namespace {

constexpr std::wstring_view USER_DATA_DIR = L"--user-data-dir=";

// A path as Windows names it, for comparing: "\" separators, no long-path prefix, no
// trailing separator (a drive's root keeps its own).
std::wstring comparable(std::wstring p) {
    for (auto& c : p)
        if (c == L'/') c = L'\\';
    if (p.starts_with(L"\\\\?\\UNC\\"))
        p = L"\\\\" + p.substr(8);
    else if (p.starts_with(L"\\\\?\\"))
        p = p.substr(4);
    while (p.size() > 3 && p.back() == L'\\') p.pop_back();
    return p;
}

// ProcessCommandLineInformation (Windows 8.1 and later).
constexpr auto COMMAND_LINE_INFORMATION = static_cast<PROCESSINFOCLASS>(60);

template <class T>
bool read_remote(HANDLE process, const void* at, T& out) {
    SIZE_T got = 0;
    return ReadProcessMemory(process, at, &out, sizeof out, &got) && got == sizeof out;
}

}  // namespace

std::vector<std::wstring> split_command_line(const std::wstring& line) {
    std::vector<std::wstring> out;
    if (line.empty()) return out;  // CommandLineToArgvW would give this program's path
    int n = 0;
    wchar_t** argv = CommandLineToArgvW(line.c_str(), &n);
    if (!argv) return out;
    for (int i = 0; i < n; ++i) out.emplace_back(argv[i]);
    LocalFree(argv);
    return out;
}

bool holds_user_data_dir(const std::wstring& command_line, const std::filesystem::path& dir) {
    const std::wstring want = comparable(dir.wstring());
    const auto args = split_command_line(command_line);
    // The program's own name (argument 0) is no switch.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (!args[i].starts_with(USER_DATA_DIR)) continue;
        const std::wstring value = comparable(args[i].substr(USER_DATA_DIR.size()));
        if (CompareStringOrdinal(value.c_str(), static_cast<int>(value.size()), want.c_str(),
                                 static_cast<int>(want.size()), TRUE) == CSTR_EQUAL)
            return true;
    }
    return false;
}

std::optional<std::wstring> process_command_line(HANDLE process) {
    std::vector<char> buf(64 * 1024);
    ULONG got = 0;
    if (NtQueryInformationProcess(process, COMMAND_LINE_INFORMATION, buf.data(),
                                  static_cast<ULONG>(buf.size()), &got) == 0) {
        const auto* s = reinterpret_cast<const UNICODE_STRING*>(buf.data());
        return std::wstring(s->Buffer, s->Length / sizeof(wchar_t));
    }
    // Older systems (and Wine) lack that class: the command line from the process's own
    // parameters block.
    PROCESS_BASIC_INFORMATION basic{};
    if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, &got) !=
            0 ||
        !basic.PebBaseAddress)
        return std::nullopt;
    PEB peb{};
    RTL_USER_PROCESS_PARAMETERS params{};
    if (!read_remote(process, basic.PebBaseAddress, peb) || !peb.ProcessParameters ||
        !read_remote(process, peb.ProcessParameters, params))
        return std::nullopt;
    std::wstring line(params.CommandLine.Length / sizeof(wchar_t), L'\0');
    SIZE_T read = 0;
    if (!line.empty() && (!ReadProcessMemory(process, params.CommandLine.Buffer, line.data(),
                                             params.CommandLine.Length, &read) ||
                          read != params.CommandLine.Length))
        return std::nullopt;
    return line;
}

}  // namespace win

bool end_stale_chrome(const std::filesystem::path& profile_dir) {
    win::Handle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap) return true;
    const DWORD self = GetCurrentProcessId();
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    for (BOOL ok = Process32FirstW(snap.get(), &e); ok; ok = Process32NextW(snap.get(), &e)) {
        if (e.th32ProcessID == self || e.th32ProcessID == 0) continue;
        // Processes of other users or of the system do not open: they hold none of ours.
        win::Handle h(
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE,
                        FALSE, e.th32ProcessID));
        if (!h) continue;
        const auto line = win::process_command_line(h.get());
        if (line && win::holds_user_data_dir(*line, profile_dir)) TerminateProcess(h.get(), 1);
    }
    return true;
}

}  // namespace platform
