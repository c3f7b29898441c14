// A program killed with SIGKILL while it holds two browsers leaves no Chrome behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "browser/cdp/browser.hpp"
#include "browser/cdp/browser_error.hpp"
#include "browser/profiles.hpp"
#include "browser_support.hpp"
#include "platform/process.hpp"
#include "support/test_support.hpp"

using namespace std::chrono_literals;

namespace {

// Checks what remains after a process is killed without a chance to clean up. One test kills a
// helper that owns two browsers and polls the process list until no process names its profile
// folders; the other kills the browser itself and times how soon a waiting call gives up. Both use
// fresh temporary profiles, so other Chromes on the machine are not counted.
int chromes_on(const std::vector<std::filesystem::path>& profiles) {
    int n = 0;
    for (const auto& p : platform::list_processes())
        for (const auto& dir : profiles)
            if (browser::holds_profile(p.command_line, dir)) ++n;
    return n;
}

}  // namespace

TEST(Process, KilledOwnerLeavesNoChromeOfItsProfiles) {
    testing_support::TempDir tmp;
    std::vector<std::filesystem::path> profiles{tmp / "one", tmp / "two"};
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t holder = fork();
    if (holder == 0) {
        // The helper's standard output becomes the pipe, on which it reports that its browsers are
        // up.
        dup2(out[1], 1);
        close(out[0]);
        execl(HOLD_BROWSERS, HOLD_BROWSERS, profiles[0].c_str(), profiles[1].c_str(), nullptr);
        // Reached only when `execl` fails. `_exit` ends the child without running the test
        // program's exit handlers.
        _exit(127);
    }
    // While the parent held a write end, `fgets` would never see the end of the pipe if the helper
    // died.
    close(out[1]);
    FILE* in = fdopen(out[0], "r");
    char line[64] = {0};
    ASSERT_NE(fgets(line, sizeof line, in), nullptr) << "helper did not start its browsers";
    EXPECT_STREQ(line, "ready\n");
    // At least one process per profile; Chrome starts several.
    EXPECT_GE(chromes_on(profiles), 2);

    kill(holder, SIGKILL);
    // Collects the killed child so that it does not stay behind as a zombie.
    waitpid(holder, nullptr, 0);
    EXPECT_TRUE(browser_tests::wait_until([&] { return chromes_on(profiles) == 0; }, 15s))
        << chromes_on(profiles) << " Chrome processes still run";
    fclose(in);
}

// Chrome killed while a DevTools call waits for its reply (a script that never ends): the
// call ends at once with ConnectionClosed, and so does every later call, so a flow that
// catches its step's errors runs through its remaining steps in no time.
TEST(Process, ABrowserKilledMidCallEndsThePendingCallAtOnce) {
    testing_support::TempDir tmp;
    cdp::LaunchOptions opts;
    opts.user_data_dir = tmp / "killed";
    opts.args = {"--window-position=-32000,-32000", "--window-size=800,600"};
    auto b = cdp::Browser::launch(opts);
    auto tab = b->first_tab();
    std::atomic<bool> calling{false};
    std::chrono::steady_clock::time_point killed_at;
    std::thread killer([&] {
        while (!calling.load()) std::this_thread::sleep_for(10ms);
        // The flag is set just before the call, so this pause lets the call get under way.
        std::this_thread::sleep_for(300ms);
        killed_at = std::chrono::steady_clock::now();
        kill(static_cast<pid_t>(b->pid()), SIGKILL);
    });
    calling = true;
    bool closed_error = false;
    try {
        // The promise never resolves, so no reply can come. The 60 s limit is far above the 2 s
        // allowed below, so a quick end cannot be the timeout.
        b->connection().call("Runtime.evaluate",
                             {{"expression", "new Promise(() => {})"}, {"awaitPromise", true}},
                             tab->session().id(), 60s);
    } catch (const cdp::ConnectionClosed&) {
        closed_error = true;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "ended with another error: " << e.what();
    }
    const auto ended = std::chrono::steady_clock::now();
    // Joined before `killed_at` is read, since the other thread writes it.
    killer.join();
    EXPECT_TRUE(closed_error);
    EXPECT_LT(ended - killed_at, 2s)
        << "the call waited "
        << std::chrono::duration_cast<std::chrono::milliseconds>(ended - killed_at).count()
        << " ms after the kill";
    EXPECT_FALSE(b->connected());
    const auto later = std::chrono::steady_clock::now();
    EXPECT_THROW(
        b->connection().call("Runtime.evaluate", {{"expression", "1"}}, tab->session().id(), 30s),
        cdp::ConnectionClosed);
    EXPECT_LT(std::chrono::steady_clock::now() - later, 200ms);
    b->close();
}
