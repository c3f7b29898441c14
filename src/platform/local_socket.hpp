// The data-folder owner's OS half: an exclusive lock on a file that the kernel releases
// when the process dies, and a local stream socket that only the same user can reach (a
// Unix-domain socket on Linux, a user-only named pipe on Windows). Nothing listens on a
// network port.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// An exclusive lock on a lock file, held until destroyed (or until the process ends).
class FileLock {
  public:
    // Takes the lock without waiting; absent when another process holds it. Throws
    // PlatformError when the lock file cannot be opened at all.
    static std::unique_ptr<FileLock> try_take(const std::filesystem::path& file);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // The process id written into the lock file by its holder; absent when unknown.
    static std::optional<long> holder_pid(const std::filesystem::path& file);

  private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_;
};

// One connected local stream: newline-ended text messages both ways.
class LocalStream {
  public:
    explicit LocalStream(int fd) : fd_(fd) {}
    ~LocalStream();
    LocalStream(const LocalStream&) = delete;
    LocalStream& operator=(const LocalStream&) = delete;

    // Sends one message followed by a newline; false when the peer is gone.
    bool send_line(std::string_view text);
    // The next message without its newline: absent at the end of the stream, or when
    // nothing complete arrived within `timeout` (timed_out() tells which).
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    bool timed_out() const { return timed_out_; }
    // True once any byte came from the peer.
    bool received_any() const { return received_any_; }

  private:
    // The system's half of the stream; the line framing above is the same everywhere.
    // Sends some of the bytes: how many went out, 0 or less when the peer is gone.
    long send_some(const char* data, std::size_t size);
    // Reads what arrives within `timeout`: the bytes read (0: none this time, ask again),
    // or absent at the end of the stream or on time-out (`timed_out` tells which).
    std::optional<std::size_t> receive_some(char* buf, std::size_t size,
                                            std::chrono::milliseconds timeout, bool& timed_out);

    int fd_;
    std::string buf_;
    bool timed_out_ = false;
    bool received_any_ = false;
};

// A listening local socket at a path; only connections from the same user are accepted.
class LocalServer {
  public:
    // Replaces a leftover socket file at `path` (the caller holds the folder's lock, so
    // it is stale). Throws PlatformError when it cannot listen.
    static std::unique_ptr<LocalServer> listen(const std::filesystem::path& path);
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // The next connection of this user within `timeout`; absent when none came or wake()
    // was called. Connections from another user are closed unanswered.
    std::unique_ptr<LocalStream> accept(std::chrono::milliseconds timeout);
    // Makes a waiting accept() return at once (connections already waiting are still
    // given to the following calls). Safe from any thread.
    void wake();
    // Removes the socket file so that no new connection can arrive; the ones already
    // waiting can still be accepted.
    void unlink();

  private:
    LocalServer(int fd, std::filesystem::path path, int wake_read, int wake_write)
        : fd_(fd), path_(std::move(path)), wake_read_(wake_read), wake_write_(wake_write) {}
    int fd_;
    std::filesystem::path path_;
    int wake_read_, wake_write_;
    bool linked_ = true;
};

// Connects to the local socket at `path`; absent when nothing listens there.
std::unique_ptr<LocalStream> local_connect(const std::filesystem::path& path);

}  // namespace platform
