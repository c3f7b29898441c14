// What a console window shows while quintvale.exe writes into it.
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>

#include <string>

#include "platform/system.hpp"
#include "platform/windows/win_util.hpp"
#include "win_test_support.hpp"

namespace {

// Runs quintvale.exe with `args` in this process's console, as a command typed into it.
DWORD run_in_console(const std::wstring& args) {
    const std::wstring exe = (platform::executable_dir() / "quintvale.exe").wstring();
    return wintest::run_and_wait(platform::win::quote_arg(exe) + L" " + args);
}

// Every character cell of the console's screen buffer, row after row.
std::wstring screen(HANDLE out) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(out, &info)) return L"";
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    std::wstring text(cells, L' ');
    DWORD got = 0;
    ReadConsoleOutputCharacterW(out, text.data(), cells, COORD{0, 0}, &got);
    text.resize(got);
    return text;
}

}  // namespace

// The console starts in code page 437, as on an English Windows; the program's lines come
// out as the user reads them, and the console has its code page back afterwards.
TEST(Console, RunOnceAndCallShowSymbolsAndUrduAsTheyAreAndTheCodePageComesBack) {
    wintest::TempDir data;
    const std::wstring URDU = L"\u0639\u0627\u0626\u0634\u06C1";
    std::filesystem::create_directories(data.path() / "Quintvale");
    wintest::write_bytes(
        data.path() / "Quintvale" / "config.json",
        R"({"accounts":[{"id":"a1","name":")" + platform::win::narrow(URDU) + R"("}],"pages":[]})");
    const std::wstring env =
        L"--env " + platform::win::quote_arg(L"LOCALAPPDATA=" + data.path().wstring());

    // Wine gives a console only to a program started from a terminal (scripts/test-windows
    // runs this test in a pseudo-terminal of its own).
    if (GetConsoleOutputCP() == 0 && !AllocConsole()) GTEST_SKIP() << "no console";
    HANDLE out =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE || !SetConsoleOutputCP(437)) GTEST_SKIP() << "no console";
    SetConsoleScreenBufferSize(out, COORD{200, 300});

    run_in_console(env + L" run-once");
    EXPECT_EQ(GetConsoleOutputCP(), 437u) << "the program puts the console's code page back";
    run_in_console(env + L" call get_state");
    EXPECT_EQ(GetConsoleOutputCP(), 437u);
    const std::wstring shown = screen(out);
    CloseHandle(out);

    EXPECT_NE(shown.find(L"\u25B6 Native posting started"), std::wstring::npos)
        << platform::win::narrow(shown);
    EXPECT_NE(shown.find(L"\"name\":\"" + URDU + L"\""), std::wstring::npos)
        << platform::win::narrow(shown);
    EXPECT_EQ(shown.find(L"\u00E2\u2013\u00B6"), std::wstring::npos) << "no bytes read as 437";
}
