// What the window and the schedule hand to Windows, read back by Windows itself.
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>
#include <shellapi.h>

#include "bridge/resources.hpp"
#include "platform/system.hpp"
#include "platform/windows/win_util.hpp"
#include "shell/schedule.hpp"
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
    const shell::EnvList env{{"LOCALAPPDATA", "C:\\Users\\Jos\xc3\xa9 & \"Co\"\\AppData\\"},
                             {"QUINT_CHROME", "D:\\Apps (x86)\\Chrome\\chrome.exe"}};
    const std::string command = shell::task_command(exe, env);
    auto args = shell::task_create_args({18, 30}, command);
    // schtasks reads its own command line the way every program does.
    auto back =
        parsed_utf8(platform::win::command_line(L"schtasks.exe", {args.begin() + 1, args.end()}));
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

// The application manifest Windows reads when it starts each of the three programs.
TEST(WindowsManifest, EachProgramCarriesIt) {
    for (const char* exe : {"quintvale.exe", "quintvale-run.exe", "quintvale-update.exe"}) {
        SCOPED_TRACE(exe);
        HMODULE m = LoadLibraryExW((platform::executable_dir() / exe).c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(m, nullptr);
        HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
        ASSERT_NE(r, nullptr);
        const std::string text(static_cast<const char*>(LockResource(LoadResource(m, r))),
                               SizeofResource(m, r));
        FreeLibrary(m);
        for (const char* want :
             {"<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">"
              "UTF-8</activeCodePage>",
              ">true</longPathAware>", ">PerMonitorV2</dpiAwareness>",
              "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
              "level=\"asInvoker\""})
            EXPECT_NE(text.find(want), std::string::npos) << want;
    }
}

// A scheduled run: the windowless runner starts the program beside it with the same
// arguments and hands its exit status on (as the Task Scheduler's "last run result").
TEST(WindowsSchedule, TheRunnerPassesTheArgumentsAndTheExitStatusOn) {
    wintest::TempDir dir(L"\u0639\u0627\u0626\u0634\u06C1 run");
    const auto runner = dir.path() / "quintvale-run.exe", program = dir.path() / "quintvale.exe";
    std::filesystem::copy_file(platform::executable_dir() / "quintvale-run.exe", runner);
    auto run = [&](const std::wstring& args) {
        return wintest::run_and_wait(platform::win::quote_arg(runner.wstring()) + L" " + args,
                                     20000);
    };
    // The stand-in program reports its arguments (after its last four bytes, "RUN!").
    wintest::write_bytes(program,
                         wintest::read_bytes(platform::executable_dir() / "stand_in.exe") + "RUN!");
    EXPECT_EQ(run(L"--env \"LOCALAPPDATA=C:\\Users\\\u0639 b\" run-once"), 0u);
    EXPECT_EQ(wintest::read_bytes(dir.path() / "quintvale.ran"),
              "RUN!\n--env\nLOCALAPPDATA=C:\\Users\\\xd8\xb9 b\nrun-once\n");
    // The pipe child with --cat copies its (empty) input and exits 7.
    std::filesystem::copy_file(platform::executable_dir() / "pipe_child.exe", program,
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(run(L"--cat"), 7u);
    std::filesystem::remove(program);
    EXPECT_EQ(run(L"run-once"), 9009u) << "no program beside the runner";
}
