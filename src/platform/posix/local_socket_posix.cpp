/*
 * Lets processes of one user on one machine hold a lock file and talk over a stream socket. The
 * server binds a socket file, waits for a client or a wake-up, and hands out accepted connections
 * as LocalStream objects; local_connect builds the same kind of stream on the client side. Both
 * sides get their address from socket_address and must keep the folder descriptor it may open
 * until the address has been used. Failing to set up the lock or the server throws, while a failed
 * connect gives a null pointer.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error.hpp"
#include "platform/local_socket.hpp"
#include "platform/path_text.hpp"
#include "platform/process.hpp"

namespace platform {

namespace {

std::string errno_text() {
    return std::strerror(errno);
}

// A socket address for `path`. Paths longer than sun_path are reached through the folder's
// descriptor (/proc/self/fd/N/name), which `dir_fd` keeps open for the caller.
bool socket_address(const std::filesystem::path& path, sockaddr_un& addr, int& dir_fd) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::string text = path.string();
    dir_fd = -1;
    // The closing zero byte must fit too, hence >=: with the 108 bytes Linux gives sun_path, 107
    // characters fit as they are and 108 go through the folder.
    if (text.size() >= sizeof addr.sun_path) {
        dir_fd = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir_fd < 0) return false;
        text = "/proc/self/fd/" + std::to_string(dir_fd) + "/" + path.filename().string();
        if (text.size() >= sizeof addr.sun_path) return false;
    }
    std::memcpy(addr.sun_path, text.c_str(), text.size());
    return true;
}

void close_dir(int dir_fd) {
    if (dir_fd >= 0) ::close(dir_fd);
}

}  // namespace

std::unique_ptr<FileLock> FileLock::try_take(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw PlatformError("cannot open " + path_text(file) + ": " + errno_text());
    // LOCK_NB makes a lock held elsewhere fail at once. That case alone returns null; other
    // failures throw. errno is saved because close may change it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return nullptr;
        errno = err;
        throw PlatformError("cannot lock " + path_text(file) + ": " + errno_text());
    }
    // Written only once the lock is held, so a process that loses the race does not wipe the
    // holder's pid. A failed write is ignored, since the lock and not the text decides who owns
    // the file.
    std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] auto n = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
    return std::unique_ptr<FileLock>(new FileLock(fd));
}

// The file stays on disk: removing it could let one process lock the old file while another locks
// a new one of the same name.
FileLock::~FileLock() {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
}

LocalStream::~LocalStream() {
    ::close(fd_);
}

long LocalStream::send_some(const char* data, std::size_t size) {
    for (;;) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. The count may
        // be less than size, so sending the rest is up to the caller.
        ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

// An empty result with timed_out false means that the peer closed or the read failed. Zero means
// that a signal interrupted the read and the caller can try again.
std::optional<std::size_t> LocalStream::receive_some(char* buf, std::size_t size,
                                                     std::chrono::milliseconds timeout,
                                                     bool& timed_out) {
    timed_out = false;
    if (!wait_readable(fd_, timeout)) {
        timed_out = true;
        return std::nullopt;
    }
    ssize_t n = ::recv(fd_, buf, size, 0);
    if (n < 0 && errno == EINTR) return 0;
    if (n <= 0) return std::nullopt;
    return static_cast<std::size_t>(n);
}

// Whatever file is at the path is unlinked before bind, which would fail on an existing name. The
// caller must therefore know that no live server is using the path.
std::unique_ptr<LocalServer> LocalServer::listen(const std::filesystem::path& path) {
    sockaddr_un addr{};
    int dir_fd = -1;
    if (!socket_address(path, addr, dir_fd))
        throw PlatformError("cannot name a socket at " + path_text(path));
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        close_dir(dir_fd);
        throw PlatformError("cannot make a socket: " + errno_text());
    }
    ::unlink(addr.sun_path);
    // The file gets mode 0600 right after bind; the peer-uid check on every connection
    // covers the moment in between.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::chmod(addr.sun_path, 0600) != 0 || ::listen(fd, 16) != 0) {
        std::string why = errno_text();
        ::close(fd);
        close_dir(dir_fd);
        throw PlatformError("cannot listen at " + path_text(path) + ": " + why);
    }
    // bind and chmod both reach the socket file through this descriptor when the path is long, so
    // it can close only now.
    close_dir(dir_fd);
    int wake[2];
    // O_NONBLOCK lets wake return at once even if the pipe is full; the bytes already in it keep
    // it readable.
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::string why = errno_text();
        ::close(fd);
        throw PlatformError("cannot make a pipe: " + why);
    }
    return std::unique_ptr<LocalServer>(new LocalServer(fd, path, wake[0], wake[1]));
}

LocalServer::~LocalServer() {
    unlink();
    ::close(fd_);
    ::close(wake_read_);
    ::close(wake_write_);
}

void LocalServer::wake() {
    [[maybe_unused]] auto n = ::write(wake_write_, "w", 1);
}

// Clearing linked_ makes the removal happen once: a second call, such as the destructor's, cannot
// delete a socket that a newer server has since made at the same path.
void LocalServer::unlink() {
    if (!linked_) return;
    linked_ = false;
    std::error_code ec;
    std::filesystem::remove(path_, ec);
}

// The byte written by wake is not read here, so the pipe stays readable: from then on, calls hand
// out waiting connections and return null without blocking when none is left.
std::unique_ptr<LocalStream> LocalServer::accept(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Being less than a millisecond past the deadline truncates to 0, not below it, so a zero
        // timeout normally still gets one poll.
        if (left.count() < 0) return nullptr;
        pollfd p[2] = {{fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
        int n = ::poll(p, 2, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return nullptr;
        // A waiting connection goes first, so that a woken server still drains them.
        if (!(p[0].revents & POLLIN)) return nullptr;
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        // The kernel supplies these credentials, not the client. After a mismatch the loop goes on
        // waiting with the time that is left.
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid())
            return std::make_unique<LocalStream>(c);
        ::close(c);  // another user: no answer
    }
}

std::unique_ptr<LocalStream> local_connect(const std::filesystem::path& path) {
    sockaddr_un addr{};
    int dir_fd = -1;
    if (!socket_address(path, addr, dir_fd)) return nullptr;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        close_dir(dir_fd);
        return nullptr;
    }
    int rc;
    do rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    while (rc != 0 && errno == EINTR);
    close_dir(dir_fd);
    if (rc != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<LocalStream>(fd);
}

}  // namespace platform
