// A program killed with SIGKILL while it holds two browsers leaves no Chrome behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "browser/profiles.hpp"
#include "browser_support.hpp"
#include "platform/process.hpp"
#include "support/test_support.hpp"

using namespace std::chrono_literals;

namespace {

// Counts pairs of process and profile, not browsers: helper processes that also carry the folder
// on their command line add to it, so the test asks for at least 2, not exactly 2.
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
        dup2(out[1], 1);
        close(out[0]);
        execl(HOLD_BROWSERS, HOLD_BROWSERS, profiles[0].c_str(), profiles[1].c_str(), nullptr);
        _exit(127);
    }
    // With the parent's copy of the write end closed, fgets returns null once the child side has
    // gone, instead of blocking on a pipe this test keeps open itself.
    close(out[1]);
    FILE* in = fdopen(out[0], "r");
    char line[64] = {0};
    ASSERT_NE(fgets(line, sizeof line, in), nullptr) << "helper did not start its browsers";
    EXPECT_STREQ(line, "ready\n");
    EXPECT_GE(chromes_on(profiles), 2);

    kill(holder, SIGKILL);
    // Waiting here means the holder is dead before the polling starts, so the 15 s cover the end
    // of its browsers alone.
    waitpid(holder, nullptr, 0);
    EXPECT_TRUE(browser_tests::wait_until([&] { return chromes_on(profiles) == 0; }, 15s))
        << chromes_on(profiles) << " Chrome processes still run";
    fclose(in);
}
