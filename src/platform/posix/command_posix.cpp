/*
 * Runs a program directly, without a shell, passing text to its input and gathering its output and
 * errors as one text. Two pipes join parent and child, and a single poll loop serves both until
 * the output ends; only then is the child reaped and its exit status taken. A separate lookup
 * finds the running executable through /proc.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/command.hpp"
#include "platform/system.hpp"

extern char** environ;

namespace platform {

// Blocks without a time limit until the output closes and the child exits. An empty argv, a failed
// pipe or a failed spawn gives back the result as constructed.
CommandResult run_command(const std::vector<std::string>& argv, const std::string& input) {
    CommandResult result;
    if (argv.empty()) return result;
    // A helper that ends without reading its input must give an error, not end the program
    // (the browser spawner ignores the signal too).
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    // Close-on-exec keeps the parent's pipe ends out of the child: if it held in[1] itself, it
    // would never see the end of its input. The copies dup2 makes on 0, 1 and 2 lack the flag and
    // survive.
    if (::pipe2(in, O_CLOEXEC) != 0) return result;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return result;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, out[1], 2);
    // posix_spawnp wants writable char pointers, so args points into this copy, which must stay
    // unchanged until the spawn returns.
    std::vector<std::string> copy = argv;
    std::vector<char*> args;
    for (auto& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        return result;
    }
    // Feed the input and collect the output together, so that neither pipe can fill up
    // while the other side waits.
    std::size_t written = 0;
    if (input.empty()) {
        ::close(in[1]);
        // -1 marks the input end as closed: poll then watches the output alone and the end is not
        // closed twice.
        in[1] = -1;
    } else {
        ::fcntl(in[1], F_SETFL, O_NONBLOCK);
    }
    for (;;) {
        pollfd fds[2] = {{out[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
        if (::poll(fds, in[1] >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (in[1] >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            // A write may take only part: of 100000 bytes, if 65536 go in, the next round starts
            // there with 34464 left.
            ssize_t n = ::write(in[1], input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            // A real failure, such as EPIPE from a child that stopped reading, counts the input as
            // finished, while its output is still collected.
            if (n < 0 && errno != EAGAIN && errno != EINTR) written = input.size();
            if (written >= input.size()) {
                ::close(in[1]);
                in[1] = -1;
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[4096];
            ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            result.output.append(buf, static_cast<std::size_t>(n));
        }
    }
    if (in[1] >= 0) ::close(in[1]);
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit code, so status keeps its initial value.
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

std::filesystem::path executable_path() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? executable_dir() / "quintvale" : p;
}

}  // namespace platform
