// The quintvale-sandbox program: its first line names its port, and it stops on SIGTERM.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>

extern char** environ;

TEST(SandboxProgram, PrintsItsAddressFirstAndStopsOnTerm) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipe's write end becomes the child's standard output, which is how its first line
    // reaches the test.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const char* argv[] = {QUINT_SANDBOX_EXE, "--port", "0", nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, QUINT_SANDBOX_EXE, &actions, nullptr,
                          const_cast<char* const*>(argv), environ),
              0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end: otherwise fgets would wait forever if the child died
    // without printing, as the pipe would never report its end.
    close(fds[1]);

    FILE* out = fdopen(fds[0], "r");
    char line[256] = {0};
    ASSERT_NE(fgets(line, sizeof line, out), nullptr);
    std::smatch m;
    std::string first(line);
    // regex_match covers the whole line, newline included, so extra text fails.
    ASSERT_TRUE(std::regex_match(
        first, m,
        std::regex(R"(quintvale-sandbox listening on http://127\.0\.0\.1:(\d+) \(port (\d+)\)\n)")))
        << first;
    EXPECT_EQ(m[1], m[2]);

    httplib::Client cli("127.0.0.1", std::stoi(m[1]));
    auto r = cli.Get("/login/");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);

    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // WIFEXITED is false for a process killed by the signal, so the program has to catch SIGTERM
    // and return 0 itself.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    fclose(out);
}
