#include <windows.h>
// after windows.h
#include <gtest/gtest.h>
#include <shellapi.h>

#include <chrono>
#include <thread>

#include "platform/command.hpp"
#include "platform/desktop.hpp"
#include "platform/error.hpp"
#include "platform/path_text.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"
#include "platform/windows/win_util.hpp"
#include "win_test_support.hpp"

using namespace std::chrono_literals;

namespace {

// The child is expected beside the test program, whatever the working directory.
std::filesystem::path child_exe() {
    return platform::executable_dir() / "pipe_child.exe";
}

// Reads one byte at a time so that nothing after the end mark is consumed; the next call continues
// there. On a time-out or end of file it returns what it has, without the mark.
std::string read_until(int fd, char end, std::chrono::milliseconds budget) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + budget;
    while (std::chrono::steady_clock::now() < deadline) {
        // Short waits let the loop notice its deadline even when no data comes.
        if (!platform::wait_readable(fd, 100ms)) continue;
        char c = 0;
        if (platform::read_some(fd, &c, 1) != 1) break;
        if (c == end) return got;
        got += c;
    }
    return got;
}

// What CommandLineToArgvW reads back from a command line.
std::vector<std::wstring> parsed(const std::wstring& line) {
    int n = 0;
    wchar_t** argv = CommandLineToArgvW(line.c_str(), &n);
    // Copied before LocalFree, which frees the array and its strings together.
    std::vector<std::wstring> out(argv, argv + n);
    LocalFree(argv);
    return out;
}

}  // namespace

TEST(Spawn, PipesReachTheChildAndItsIdentifierMatchesOurs) {
    auto child = platform::spawn_with_pipes(
        child_exe(), {"--user-data-dir=C:\\a b\\c", "--print-env=QV_CHILD_VALUE"},
        {"QV_CHILD_VALUE=caf\xc3\xa9 1"});
    ASSERT_GT(child.pid, 0);
    // The child reads up to a NUL, so without it no echo would come.
    ASSERT_TRUE(platform::write_all(child.command_fd, std::string("hello", 5) + '\0'));
    EXPECT_EQ(read_until(child.reply_fd, '\0', 10s), "echo:hello");
    // The child is a second run of the identifier code: the same value.
    std::string line = read_until(child.output_fd, '\n', 10s);
    if (line.ends_with('\r')) line.pop_back();  // the C runtime writes text mode
    EXPECT_EQ(line, "machine:" + *platform::machine_id());
    // The carriage return was removed from the first line but is expected here.
    EXPECT_EQ(read_until(child.output_fd, '\n', 10s), "env:caf\xc3\xa9 1\r");
    EXPECT_TRUE(platform::wait_exited(child.pid, 10s));
    platform::reap(child.pid);
    char c;
    // A pipe ends only when every write handle is closed, so this also shows that our side kept no
    // copy of the child's end.
    EXPECT_EQ(platform::read_some(child.reply_fd, &c, 1), 0) << "end of file once it exited";
    for (int fd : {child.command_fd, child.reply_fd, child.output_fd}) platform::close_fd(fd);
}

TEST(Spawn, KillGroupEndsALingeringChildAndMissingExeIsAnError) {
    auto child = platform::spawn_with_pipes(child_exe(), {"--linger"});
    platform::write_all(child.command_fd, std::string("x") + '\0');
    // The echo shows that the child is past its start, so the wait below tests its lingering and
    // not a slow launch.
    EXPECT_EQ(read_until(child.reply_fd, '\0', 10s), "echo:x");
    EXPECT_FALSE(platform::wait_exited(child.pid, 200ms));
    platform::kill_group(child.pid);
    EXPECT_TRUE(platform::wait_exited(child.pid, 10s));
    platform::reap(child.pid);
    for (int fd : {child.command_fd, child.reply_fd, child.output_fd}) platform::close_fd(fd);

    // A missing program throws here, while run_command below reports it as status -1.
    EXPECT_THROW(platform::spawn_with_pipes(platform::executable_dir() / "absent.exe", {}),
                 platform::PlatformError);
}

TEST(RunCommand, FeedsInputCollectsOutputAndStatus) {
    // With 200004 bytes and a child that writes back while it still reads, input and output must
    // be served together, or both sides could block on full pipes.
    std::string input(200000, 'a');
    input += "\nend";
    auto r = platform::run_command({platform::path_text(child_exe()), "--cat"}, input);
    // 7 is the child's own exit code for --cat.
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.output, input);
    EXPECT_EQ(platform::run_command({"no-such-program-here"}).status, -1);
    EXPECT_EQ(platform::executable_path().filename(), std::filesystem::path(L"test_windows.exe"));
}

TEST(CommandLines, EveryArgumentComesBackUnchanged) {
    const std::vector<std::string> args{
        "plain",
        "two words",
        "",
        "quote\"inside",
        "trail\\",
        "C:\\dir with space\\",
        "back\\\\\"slash",
        "100% ready & set",
        platform::balloon_script("Bob's \"run\"", "1 posted"),
        platform::balloon_script(
            "Bob's \"run\"", "1 posted",
            {"C:\\Program Files\\Quintvale\\quintvale.exe", "--view", "history"}),
    };
    auto back = parsed(platform::win::command_line(L"C:\\Program Files\\x.exe", args));
    ASSERT_EQ(back.size(), args.size() + 1);
    EXPECT_EQ(back[0], L"C:\\Program Files\\x.exe");
    for (size_t i = 0; i < args.size(); ++i)
        EXPECT_EQ(platform::win::narrow(back[i + 1]), args[i]) << args[i];
}

TEST(PowerShellScripts, QuotesCannotEndTheBalloonsStrings) {
    std::string script = platform::balloon_script("Quintvale \xe2\x80\x94 Bob's run", "1 posted");
    EXPECT_EQ(script,
              "Add-Type -AssemblyName System.Windows.Forms; Add-Type -AssemblyName System.Drawing; "
              "$n = New-Object System.Windows.Forms.NotifyIcon; $n.Icon = "
              "[System.Drawing.SystemIcons]::Information; $n.BalloonTipTitle = "
              "'Quintvale \xe2\x80\x94 Bob''s run'; $n.BalloonTipText = '1 posted'; "
              "$n.Visible = $true; $n.ShowBalloonTip(8000); Start-Sleep -Seconds 9; $n.Dispose()");
}

TEST(InternetMark, RemovingItLeavesTheFileAlone) {
    wintest::TempDir dir;
    auto file = dir.path() / "_update_new.exe";
    wintest::write_bytes(file, "MZ....");
    platform::remove_internet_mark(file);
    // A missing file must be accepted without an exception.
    platform::remove_internet_mark(dir.path() / "absent.exe");
    EXPECT_EQ(wintest::read_bytes(file), "MZ....");
}
