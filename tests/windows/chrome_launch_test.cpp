// Chrome's launch path on Windows, with a stand-in Chrome (fake_chrome.exe): the DevTools
// pipe reaches it as --remote-debugging-io-pipes handles, the project's Connection talks
// to it through Browser::launch, and a browser dies with the program that started it.
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "browser/cdp/browser.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"
#include "win_test_support.hpp"

using namespace std::chrono_literals;

namespace {

std::filesystem::path fake_chrome() {
    return platform::executable_dir() / "fake_chrome.exe";
}

}  // namespace

TEST(ChromeLaunch, ConnectionTalksToTheBrowserThroughTheRealLaunchPath) {
    wintest::TempDir dir(L"profiles \u00e9 #1");
    cdp::LaunchOptions opts;
    opts.executable = fake_chrome();
    opts.user_data_dir = dir.path() / "acc 1";
    opts.timeout = 20s;
    auto browser = cdp::Browser::launch(opts);
    auto tab = browser->first_tab();
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->target_id(), "T1");
    auto cookies = browser->cookies();
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies[0].name, "c_user");
    EXPECT_EQ(cookies[0].value, "42");
    EXPECT_EQ(browser->connection().call("Runtime.evaluate", {{"expression", "1+1"}},
                                         "S1")["result"]["value"],
              2);
    browser->close();
    EXPECT_FALSE(browser->connected());
    EXPECT_NE(browser->output_tail().find("pipe:1 profile:1"), std::string::npos)
        << browser->output_tail();
}

TEST(ChromeLaunch, ABrowserEndsWithTheProgramThatStartedIt) {
    // The stand-in plays the program: it starts a browser of its own through
    // spawn_with_pipes (which puts it in a job that ends with its holder) and is then
    // killed the hard way, as a crash or the Task Manager would.
    auto program = platform::spawn_with_pipes(fake_chrome(), {"--spawn-linger"});
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline && line.find('\n') == std::string::npos) {
        if (!platform::wait_readable(program.output_fd, 100ms)) continue;
        char c = 0;
        if (platform::read_some(program.output_fd, &c, 1) != 1) break;
        line += c;
    }
    ASSERT_EQ(line.rfind("child:", 0), 0u) << line;
    const DWORD child_pid = static_cast<DWORD>(std::stol(line.substr(6)));
    HANDLE child = OpenProcess(SYNCHRONIZE, FALSE, child_pid);
    ASSERT_TRUE(child) << "the browser of the program is not running";
    EXPECT_EQ(WaitForSingleObject(child, 200), static_cast<DWORD>(WAIT_TIMEOUT));
    platform::kill_process(program.pid);  // the program alone, not its job
    EXPECT_EQ(WaitForSingleObject(child, 10000), static_cast<DWORD>(WAIT_OBJECT_0))
        << "the browser outlived the program";
    CloseHandle(child);
    platform::kill_group(program.pid);
    platform::reap(program.pid);
    for (int fd : {program.command_fd, program.reply_fd, program.output_fd}) platform::close_fd(fd);
}
