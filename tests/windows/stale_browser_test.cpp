// The stale-browser cleanup: which command lines hold a profile folder, and the browsers
// that are ended.
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/desktop.hpp"
#include "platform/path_text.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"
#include "platform/windows/win_util.hpp"
#include "win_test_support.hpp"

using namespace std::chrono_literals;

namespace {

// A user folder with a blank and a profile named in Urdu.
const std::wstring PROFILE =
    L"C:\\Users\\John Smith\\AppData\\Local\\Quintvale\\profiles\\\u0639\u0627\u0626\u0634\u06C1";

}  // namespace

TEST(StaleBrowser, TheProfileIsFoundHoweverTheCommandLineQuotesIt) {
    const std::wstring exe = L"\"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe\" ";
    struct Case {
        std::wstring line;
        bool holds;
    };
    const Case cases[] = {
        // As this program starts Chrome: the whole switch in quotes.
        {exe + L"--no-first-run \"--user-data-dir=" + PROFILE + L"\" --mute-audio", true},
        // As Chrome restarts itself and writes its child processes: quotes around the value.
        {exe + L"--type=renderer --user-data-dir=\"" + PROFILE + L"\" --lang=en", true},
        {exe + L"\"--user-data-dir=" + PROFILE + L"\"", true},
        // The same folder written otherwise.
        {exe + L"\"--user-data-dir=C:/users/john smith/AppData/Local/Quintvale/profiles/"
               L"\u0639\u0627\u0626\u0634\u06C1/\"",
         true},
        {exe + L"\"--user-data-dir=\\\\?\\" + PROFILE + L"\"", true},
        // A sibling profile whose name begins with this one's, and one inside it.
        {exe + L"\"--user-data-dir=" + PROFILE + L"2\"", false},
        {exe + L"\"--user-data-dir=" + PROFILE + L"\\Default\"", false},
        // The user's own Chrome, and a program that only mentions the folder.
        {exe + L"--profile-directory=Default", false},
        {L"notepad.exe \"" + PROFILE + L"\\notes.txt\"", false},
        {L"\"--user-data-dir=" + PROFILE + L"\"", false},  // the program's name, no switch
        {L"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::win::holds_user_data_dir(c.line, PROFILE), c.holds)
            << platform::win::narrow(c.line);
}

// Two "browsers" (the pipe child under the name chrome.exe) in folders with a blank and
// Urdu letters: the cleanup for one profile ends its browser only.
TEST(StaleBrowser, TheCleanupEndsTheBrowserOfThatProfileOnly) {
    wintest::TempDir tmp(L"John Smith");
    const auto profiles = tmp.path() / L"profiles";
    const auto mine = profiles / L"\u0639\u0627\u0626\u0634\u06C1",
               other = profiles / L"\u0639\u0627\u0626\u0634\u06C12";
    std::filesystem::create_directories(mine);
    std::filesystem::create_directories(other);
    const auto chrome = tmp.path() / "chrome.exe";
    std::filesystem::copy_file(platform::executable_dir() / "pipe_child.exe", chrome);

    auto held = platform::spawn_with_pipes(
        chrome, {"--linger", "--user-data-dir=" + platform::path_text(mine)});
    auto sibling = platform::spawn_with_pipes(
        chrome, {"--linger", "--user-data-dir=" + platform::path_text(other)});
    EXPECT_TRUE(platform::end_stale_chrome(mine));
    EXPECT_TRUE(platform::wait_exited(held.pid, 5000ms)) << "the browser of the profile ended";
    EXPECT_FALSE(platform::wait_exited(sibling.pid, 500ms)) << "the sibling's browser runs on";
    for (const auto& child : {held, sibling}) {
        platform::kill_group(child.pid);
        platform::reap(child.pid);
        for (int fd : {child.command_fd, child.reply_fd, child.output_fd}) platform::close_fd(fd);
    }
}
