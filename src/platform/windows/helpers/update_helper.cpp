// quintvale-update.exe: finishes an update after the program has exited. The program copies
// it to "_update_helper.exe" beside itself, starts the copy and exits:
//   _update_helper.exe --wait PID --target PROGRAM --new BUILD [--setup]
// It waits for the process PID to end, puts BUILD in place (an executable build replaces
// PROGRAM's file; a setup build runs silently into PROGRAM's folder), then starts PROGRAM
// again. A GUI-subsystem program that takes its arguments as UTF-16 and calls only the
// wide-character API, so no console window shows and no code page stands between it and a
// folder's name. Exit status: 0 done, 1 the new build could not be put in place (the old
// program was started again), 2 wrong arguments, 3 the program could not be started.
#include <windows.h>

#include <string>

#include "platform/windows/win_util.hpp"

namespace {

struct Job {
    DWORD pid = 0;
    std::wstring target;
    std::wstring fresh;
    bool setup = false;
};

bool parse(int argc, wchar_t** argv, Job& job) {
    for (int i = 1; i < argc; ++i) {
        const std::wstring a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == L"--setup") {
            job.setup = true;
        } else if (a == L"--wait" && has_value) {
            job.pid = static_cast<DWORD>(std::wcstoul(argv[++i], nullptr, 10));
        } else if (a == L"--target" && has_value) {
            job.target = argv[++i];
        } else if (a == L"--new" && has_value) {
            job.fresh = argv[++i];
        } else {
            return false;
        }
    }
    return !job.target.empty() && !job.fresh.empty();
}

std::wstring folder_of(const std::wstring& path) {
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

// Waits up to a minute for the program to end (it exits right after starting this helper).
void wait_for(DWORD pid) {
    if (pid == 0) return;
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!h) return;  // already gone
    WaitForSingleObject(h, 60000);
    CloseHandle(h);
}

// Runs a program with the given command line and waits for it; false when it cannot start.
bool run_and_wait(std::wstring line, const std::wstring& dir, DWORD timeout_ms) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &si,
                        &pi))
        return false;
    WaitForSingleObject(pi.hProcess, timeout_ms);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

bool start(const std::wstring& program) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring line = platform::win::quote_arg(program);
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder_of(program).c_str(), &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

// The executable build replaces the program's file; the old program may hold it for a
// moment after its process ended, so up to 30 tries a second apart.
bool swap_in(const Job& job) {
    for (int attempt = 0; attempt < 30; ++attempt) {
        if (MoveFileExW(job.fresh.c_str(), job.target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
            return true;
        Sleep(1000);
    }
    return false;
}

// The setup program (NSIS) silently, into the program's folder: "/D=" comes last and takes
// the rest of the line unquoted, blanks and all. No shell reads this line.
bool install(const Job& job) {
    const std::wstring dir = folder_of(job.target);
    const std::wstring line = platform::win::quote_arg(job.fresh) + L" /S /D=" + dir;
    const bool ran = run_and_wait(line, dir, 10 * 60 * 1000);
    DeleteFileW(job.fresh.c_str());
    return ran;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    Job job;
    if (!parse(argc, argv, job)) return 2;
    wait_for(job.pid);
    const bool placed = job.setup ? install(job) : swap_in(job);
    // A file from the internet carries a mark that makes Windows ask before running it.
    DeleteFileW((job.target + L":Zone.Identifier").c_str());
    if (!start(job.target)) return 3;
    return placed ? 0 : 1;
}
