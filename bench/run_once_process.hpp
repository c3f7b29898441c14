// What the soak and the real-run fault tests share: `quintvale run-once` as a child process
// (in its own process group, so that it and its browsers can be killed at once), a killer
// that ends it when the caller says so, and the end of one account's Chromium found by its
// profile folder (the program itself left running).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "browser/profiles.hpp"
#include "platform/process.hpp"

namespace bench {

// Kills every Chromium process whose command line holds the profile folder (the browser and
// its helpers); how many it killed.
inline int kill_chrome_of(const std::filesystem::path& profile_dir) {
    int n = 0;
    const long self = platform::current_pid();
    for (const auto& p : platform::list_processes()) {
        if (p.pid == self || !browser::holds_profile(p.command_line, profile_dir)) continue;
        const std::string exe = p.command_line.substr(0, p.command_line.find(' '));
        if (exe.substr(exe.find_last_of('/') + 1).find("chrom") == std::string::npos) continue;
        platform::kill_process(p.pid);
        ++n;
    }
    return n;
}

// Kills every Chromium whose command line holds `root` (every profile under it).
inline int kill_chrome_under(const std::filesystem::path& root) {
    int n = 0;
    const long self = platform::current_pid();
    const std::string text = root.string();
    for (const auto& p : platform::list_processes()) {
        if (p.pid == self || p.command_line.find(text) == std::string::npos) continue;
        const std::string exe = p.command_line.substr(0, p.command_line.find(' '));
        if (exe.substr(exe.find_last_of('/') + 1).find("chrom") == std::string::npos) continue;
        platform::kill_process(p.pid);
        ++n;
    }
    return n;
}

struct RunOnce {
    std::string output;   // what the program wrote (standard output and error)
    bool killed = false;  // `kill_when` said so and the program was killed
    int status = 0;       // its wait status
};

// Runs `program run-once` to its end. `watch` is asked every 50 ms while it runs: it
// answers true to kill the program and its process group at once (its browsers with it).
inline RunOnce run_once(const std::string& program, const std::function<bool()>& watch = {},
                        std::chrono::seconds limit = std::chrono::seconds(3600)) {
    RunOnce r;
    int out[2];
    if (pipe(out) != 0) return r;
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        // Nothing else of this process goes with it (the caller's listening sockets above all).
        close_range(3, ~0U, 0);
        execl(program.c_str(), program.c_str(), "run-once", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::atomic<bool> ended{false};
    std::thread killer([&] {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!ended) {
            if ((watch && watch()) || std::chrono::steady_clock::now() >= until) {
                r.killed = true;
                kill(-pid, SIGKILL);
                kill(pid, SIGKILL);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        r.output.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    waitpid(pid, &r.status, 0);
    ended = true;
    killer.join();
    return r;
}

}  // namespace bench
