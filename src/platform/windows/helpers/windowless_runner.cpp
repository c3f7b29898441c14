// quintvale-run.exe: runs quintvale.exe (the program beside it) with the same arguments and
// no console window, waits for it and exits with its exit status. The Task Scheduler starts
// this for a scheduled `run-once`: a console program started by the Task Scheduler gets a
// console window of its own, which shows over the user's work and, when closed, ends the run.
// A GUI-subsystem program: it never has a console; the program it starts gets a hidden one.
// Exit status: the program's, or 9009 when the program cannot be started (cmd's "not found").
#include <windows.h>

#include <string>

#include "platform/windows/win_util.hpp"

int wmain(int argc, wchar_t** argv) {
    const std::wstring self = platform::win::module_path().wstring();
    const std::wstring program = self.substr(0, self.find_last_of(L"\\/") + 1) + L"quintvale.exe";
    std::wstring line = platform::win::quote_arg(program);
    for (int i = 1; i < argc; ++i) line += L" " + platform::win::quote_arg(argv[i]);

    // The program's output has nowhere to show: its standard handles go to NUL (its log is
    // in app.log as always).
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (nul != INVALID_HANDLE_VALUE) {
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = si.hStdOutput = si.hStdError = nul;
    }
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, nul != INVALID_HANDLE_VALUE,
                        CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        return 9009;
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}
