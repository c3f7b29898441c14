// What the window and the schedule hand to Windows, read back by Windows itself.
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>
#include <shellapi.h>

#include "bridge/resources.hpp"
#include "bridge/schedule.hpp"
#include "platform/platform.hpp"
#include "platform/windows/win_util.hpp"
#include "win_test_support.hpp"

namespace {

// What CommandLineToArgvW reads back from a command line, each argument as UTF-8.
std::vector<std::string> parsed_utf8(const std::wstring& line) {
    int n = 0;
    wchar_t** argv = CommandLineToArgvW(line.c_str(), &n);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(platform::win::narrow(argv[i]));
    LocalFree(argv);
    return out;
}

}  // namespace

TEST(WindowsSchedule, TheTasksCommandSurvivesSchtasksAndTheProgramsOwnParsing) {
    const std::string exe = "C:\\Program Files\\Quint vale\\quintvale.exe";
    const bridge::EnvList env{{"LOCALAPPDATA", "C:\\Users\\Jos\xc3\xa9 & \"Co\"\\AppData\\"},
                              {"QUINT_CHROME", "D:\\Apps (x86)\\Chrome\\chrome.exe"}};
    const std::string command = bridge::task_command(exe, env);
    auto args = bridge::task_create_args({18, 30}, command);
    // schtasks reads its own command line the way every program does.
    auto back = parsed_utf8(platform::win::command_line(L"schtasks.exe",
                                                   {args.begin() + 1, args.end()}));
    ASSERT_EQ(back.size(), args.size());
    EXPECT_EQ(back.back(), command);
    EXPECT_EQ(back[4], "Quintvale run-once 18-30");
    // The task then starts the program with that command; the program reads its words.
    EXPECT_EQ(parsed_utf8(platform::win::widen(command)),
              (std::vector<std::string>{exe, "--env", "LOCALAPPDATA=" + env[0].second, "--env",
                                        "QUINT_CHROME=" + env[1].second, "run-once"}));
}

TEST(WindowsWindow, WebIsFoundBesideTheExecutable) {
    wintest::TempDir dir(L"Quint vale \u00e9 #1");
    std::filesystem::create_directories(dir.path() / "web");
    wintest::write_bytes(dir.path() / "web" / "index.html", "<!doctype html>");
    EXPECT_EQ(bridge::resource_dir_from(dir.path()), dir.path());
}
