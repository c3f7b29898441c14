#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "platform/error.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"

namespace platform {

namespace {

// PR_SET_PDEATHSIG fires when the *thread* that forked the child ends, not the process.
// Children are therefore forked by one thread that lives as long as the program, so a
// browser opened by a short-lived worker thread is not killed when that thread returns.
class Spawner {
  public:
    static Spawner& instance() {
        static Spawner* s = new Spawner();  // never destroyed: its thread runs until exit
        return *s;
    }
    template <class F>
    auto run(F fn) -> decltype(fn()) {
        std::packaged_task<decltype(fn())()> task(std::move(fn));
        auto fut = task.get_future();
        {
            std::lock_guard lock(mu_);
            jobs_.emplace_back([&task] { task(); });
        }
        cv_.notify_one();
        return fut.get();
    }

  private:
    Spawner() {
        // Writing to a pipe whose reader has gone must give an error, not end the program.
        ::signal(SIGPIPE, SIG_IGN);
        std::thread([this] { loop(); }).detach();
    }
    void loop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mu_);
                cv_.wait(lock, [this] { return !jobs_.empty(); });
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }
    std::mutex mu_;  // guards jobs_
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
};

// A pipe whose two ends sit above fd 10 and close on exec, so that placing the child's
// ends on fd 3 and 4 can never collide with them.
void high_pipe(int out[2]) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0)
        throw PlatformError(std::string("pipe: ") + std::strerror(errno));
    for (int i = 0; i < 2; ++i) {
        out[i] = ::fcntl(p[i], F_DUPFD_CLOEXEC, 10);
        ::close(p[i]);
    }
    if (out[0] < 0 || out[1] < 0) throw PlatformError(std::string("pipe: ") + std::strerror(errno));
}

// A browser's helpers (GPU, renderers) are its children, not ours: when the program is
// killed, PR_SET_PDEATHSIG ends the browser, but its helpers linger until they notice.
// So each browser gets a watcher, a small process blocked on a pipe whose only writer is
// this program: end of file (the program died) kills the browser's whole group at once;
// one byte (the browser was reaped) ends the watcher quietly. The watcher is the system
// shell, started with posix_spawn (no copy of this program's memory is made or kept, as a
// fork would pin every page the program later frees or changes), in a process group of
// its own so that a terminal's signals to the program's group do not reach it.
struct Watcher {
    pid_t pid = -1;
    int done_fd = -1;  // our end: one byte means "ended normally"
};
std::mutex watchers_mu;  // guards watchers
std::map<long, Watcher> watchers;

constexpr const char* WATCHER_SCRIPT = "read -r x <&3; [ -n \"$x\" ] || kill -s KILL -- \"-$1\"";

Watcher start_watcher(pid_t group) {
    int p[2];
    high_pipe(p);
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&files);
    posix_spawnattr_init(&attr);
    // The read end on fd 3, nothing on 0 to 2, every other descriptor closed.
    posix_spawn_file_actions_adddup2(&files, p[0], 3);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&files, 4);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGHUP);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    const std::string group_text = std::to_string(group);
    char* argv[] = {const_cast<char*>("sh"),
                    const_cast<char*>("-c"),
                    const_cast<char*>(WATCHER_SCRIPT),
                    const_cast<char*>("quintvale-watcher"),
                    const_cast<char*>(group_text.c_str()),
                    nullptr};
    char* envp[] = {nullptr};
    pid_t pid = -1;
    const int r = ::posix_spawn(&pid, "/bin/sh", &files, &attr, argv, envp);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    ::close(p[0]);
    if (r != 0) {
        ::close(p[1]);
        return {};
    }
    return {pid, p[1]};
}

void end_watcher(long browser_pid) {
    Watcher w;
    {
        std::lock_guard lock(watchers_mu);
        auto it = watchers.find(browser_pid);
        if (it == watchers.end()) return;
        w = it->second;
        watchers.erase(it);
    }
    [[maybe_unused]] auto n = ::write(w.done_fd, "x", 1);
    ::close(w.done_fd);
    int status = 0;
    while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// This environment with the entries of `extra` ("NAME=value") in place of those of the
// same name.
std::vector<std::string> merged_environment(const std::vector<std::string>& extra) {
    std::vector<std::string> out;
    auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        bool replaced = false;
        for (const auto& x : extra) replaced = replaced || name_of(x) == name_of(entry);
        if (!replaced) out.emplace_back(entry);
    }
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

PipedChild fork_child(const std::filesystem::path& exe, const std::vector<std::string>& args,
                      const std::vector<std::string>& env) {
    int cmd[2], reply[2], out[2];
    high_pipe(cmd);
    high_pipe(reply);
    high_pipe(out);

    std::string exe_text = exe.string();
    std::vector<char*> argv;
    argv.push_back(exe_text.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Prepared before the fork: the child may only make async-signal-safe calls.
    std::vector<std::string> env_copy = merged_environment(env);
    std::vector<char*> envp;
    for (auto& e : env_copy) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t parent = ::getpid();
    int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

    pid_t pid = ::fork();
    if (pid < 0) throw PlatformError(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        ::signal(SIGPIPE, SIG_DFL);
        if (devnull >= 0) ::dup2(devnull, 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::dup2(cmd[0], 3);
        ::dup2(reply[1], 4);
        ::syscall(SYS_close_range, 5U, ~0U, 0U);
        ::execve(exe_text.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    if (devnull >= 0) ::close(devnull);
    ::close(cmd[0]);
    ::close(reply[1]);
    ::close(out[1]);
    if (Watcher w = start_watcher(pid); w.pid > 0) {
        std::lock_guard lock(watchers_mu);
        watchers[pid] = w;
    }
    PipedChild child;
    child.pid = pid;
    child.command_fd = cmd[1];
    child.reply_fd = reply[0];
    child.output_fd = out[0];
    return child;
}

}  // namespace

PipedChild spawn_with_pipes(const std::filesystem::path& exe, const std::vector<std::string>& args,
                            const std::vector<std::string>& env) {
    if (!is_executable(exe)) throw PlatformError("not an executable file: " + exe.string());
    return Spawner::instance().run([&] { return fork_child(exe, args, env); });
}

bool wait_exited(long pid, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // A process descriptor turns readable when the process exits: the wait sleeps until
    // then instead of asking again and again. Kernels without one (before 5.3) are asked
    // every 20 ms.
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0U));
    for (;;) {
        siginfo_t info{};
        int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (rc != 0 || info.si_pid == pid) {  // exited, or not our child any more (reaped)
            if (fd >= 0) ::close(fd);
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            if (fd >= 0) ::close(fd);
            return false;
        }
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count() + 1, 60000)));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(20)));
        }
    }
}

void kill_group(long pid) {
    if (pid <= 0) return;
    ::kill(-static_cast<pid_t>(pid), SIGKILL);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
}

void reap(long pid) {
    if (pid <= 0) return;
    int status = 0;
    while (::waitpid(static_cast<pid_t>(pid), &status, 0) < 0 && errno == EINTR) {
    }
    end_watcher(pid);
}

void kill_process(long pid) {
    if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

long current_pid() {
    return static_cast<long>(::getpid());
}

std::vector<ProcessEntry> list_processes() {
    std::vector<ProcessEntry> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process that ends while /proc is scanned makes the read of its cmdline fail
        // (ESRCH), which the stream reports by throwing: it is simply gone from the list.
        std::string raw;
        try {
            std::ifstream in(entry.path() / "cmdline", std::ios::binary);
            raw.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } catch (const std::exception&) {
            continue;
        }
        if (raw.empty()) continue;
        while (!raw.empty() && raw.back() == '\0') raw.pop_back();
        for (char& c : raw)
            if (c == '\0') c = ' ';
        out.push_back({std::stol(name), std::move(raw)});
    }
    return out;
}

long read_some(int fd, char* buf, std::size_t n) {
    for (;;) {
        ssize_t r = ::read(fd, buf, n);
        if (r < 0 && errno == EINTR) continue;
        return static_cast<long>(r);
    }
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t w = ::write(fd, data.data(), data.size());
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(w));
    }
    return true;
}

bool wait_readable(int fd, std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        int n = ::poll(&p, 1, static_cast<int>(timeout.count()));
        if (n < 0 && errno == EINTR) continue;
        return n > 0;
    }
}

void close_fd(int fd) {
    if (fd >= 0) ::close(fd);
}

bool is_executable(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> find_on_path(std::string_view name) {
    auto path = env("PATH");
    if (!path) return std::nullopt;
    std::string_view rest = *path;
    while (true) {
        auto colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        if (!dir.empty()) {
            auto candidate = std::filesystem::path(std::string(dir)) / std::string(name);
            if (is_executable(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

}  // namespace platform
