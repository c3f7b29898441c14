// Profiles in a real Chromium: the login cookie survives a restart; a locked profile is
// recovered from a leftover Chrome while a sibling profile's Chrome keeps running.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/paths.hpp"
#include "browser/cdp/browser_error.hpp"
#include "browser/cdp/chrome_finder.hpp"
#include "browser/launch.hpp"
#include "browser/profiles.hpp"
#include "browser_support.hpp"
#include "platform/system.hpp"
#include "support/test_support.hpp"

using browser_tests::FixtureServer;
using browser_tests::wait_until;
using namespace std::chrono_literals;

namespace {

// A Chrome of someone else's making on a profile folder (not driven by us).
pid_t start_plain_chrome(const std::filesystem::path& profile) {
    std::string exe = cdp::find_chrome().string();
    std::vector<std::string> args{exe, "--user-data-dir=" + profile.string(), "--no-first-run",
                                  "--window-position=-32000,-32000", "about:blank"};
    // Chromium refuses to start as root with its sandbox on. Index 2 puts the flag behind the
    // program path and the profile folder, so argv[0] stays the executable.
    if (platform::running_as_root()) args.insert(args.begin() + 2, "--no-sandbox");
    pid_t pid = fork();
    if (pid == 0) {
        // The child leads a process group numbered by its own pid, so end_group can reach Chrome's
        // helper processes too, while the test program stays outside it.
        setpgid(0, 0);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// waitpid returns 0 while the child lives. Once it has ended, the first call reaps it and returns
// its pid and later calls return -1; both read as not running.
bool running(pid_t pid) {
    return waitpid(pid, nullptr, WNOHANG) == 0;
}

// The negative pid signals the whole group; the wait then reaps its leader. Call it before the
// leader is reaped, since afterwards the number may belong to another process.
void end_group(pid_t pid) {
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

class Profile : public ::testing::Test {
  protected:
    void SetUp() override { app::set_data_dir(data_.path()); }
    testing_support::TempDir data_;
};

TEST_F(Profile, LoginCookieSurvivesRestartAndEmptyValueIsNotLoggedIn) {
    FixtureServer server(browser_tests::fixtures());
    {
        auto b = browser::_launch("acc1", browser::OFFSCREEN());
        EXPECT_FALSE(browser::_logged_in(*b));
        auto tab = b->first_tab();
        tab->navigate(server.url("/plain.html"));
        // max-age makes the cookie persistent; a session cookie would normally be gone with the
        // browser, and the check after the restart would fail.
        tab->evaluate("document.cookie = 'c_user=100012345; max-age=86400; path=/'");
        EXPECT_TRUE(browser::_logged_in(*b));
        // The same profile cannot be opened twice by this program, and the refusal does
        // not end the browser that holds it.
        EXPECT_THROW(browser::_launch("acc1", browser::OFFSCREEN()), cdp::BrowserError);
        EXPECT_TRUE(b->connected());
    }
    auto b = browser::_launch("acc1", browser::OFFSCREEN());
    EXPECT_TRUE(browser::_logged_in(*b));
    auto tab = b->first_tab();
    tab->navigate(server.url("/plain.html"));
    tab->evaluate("document.cookie = 'c_user=; max-age=86400; path=/'");
    EXPECT_FALSE(browser::_logged_in(*b));
    auto prefs =
        testing_support::read_file(browser::_profile_dir("acc1") / "Default" / "Preferences");
    EXPECT_NE(prefs.find("\"credentials_enable_service\":false"), std::string::npos);
}

TEST_F(Profile, LockedProfileIsRecoveredAndSiblingKeepsRunning) {
    // The name acc is a prefix of acc2, so a cleanup that matched profile paths by prefix would
    // end the sibling's Chrome too.
    auto mine = browser::_profile_dir("acc");
    auto sibling = browser::_profile_dir("acc2");
    pid_t stale = start_plain_chrome(mine);
    pid_t other = start_plain_chrome(sibling);
    // Chromium on Linux marks a profile in use with this symlink. Its target is a host name and
    // pid, not a real file, so exists() would follow it and report false.
    ASSERT_TRUE(
        wait_until([&] { return std::filesystem::is_symlink(mine / "SingletonLock"); }, 20s));
    ASSERT_TRUE(
        wait_until([&] { return std::filesystem::is_symlink(sibling / "SingletonLock"); }, 20s));

    auto start = std::chrono::steady_clock::now();
    auto b = browser::_launch("acc", browser::OFFSCREEN());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 3s);  // one cleanup, one pause
    auto tab = b->first_tab();
    tab->navigate("about:blank");
    EXPECT_TRUE(b->connected());
    EXPECT_TRUE(wait_until([&] { return !running(stale); }, 5s));
    EXPECT_TRUE(running(other));
    b->close();
    end_group(other);
    if (running(stale)) end_group(stale);
}

TEST_F(Profile, OffScreenBrowserRunsWithOneFeatureListHoldingEveryDisabledFeature) {
    auto b = browser::_launch("flags", browser::OFFSCREEN());
    // The browser's own command line, as the system keeps it.
    std::string line = testing_support::read_file("/proc/" + std::to_string(b->pid()) + "/cmdline");
    std::vector<std::string> lists;
    // Arguments in cmdline end in a zero byte. For "chrome\0--x\0" the loop cuts at s=0, e=6 and
    // s=7, e=10, then finds no zero from 11 on. 19 is the length of "--disable-features=".
    for (std::size_t s = 0, e; (e = line.find('\0', s)) != std::string::npos; s = e + 1)
        if (line.compare(s, 19, "--disable-features=") == 0) lists.push_back(line.substr(s, e - s));
    // Chromium keeps the last value of a repeated switch, so a second list would silently cancel
    // the first.
    ASSERT_EQ(lists.size(), 1u) << line;
    EXPECT_NE(lists[0].find("CalculateNativeWinOcclusion"), std::string::npos) << lists[0];
    EXPECT_NE(lists[0].find("SpareRendererForSitePerProcess"), std::string::npos) << lists[0];
    b->close();
}
