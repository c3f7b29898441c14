/*
 * Carries NUL-ended messages over two descriptors. receive() hands out frames already split before
 * it reads more, so messages that arrive in one read come out in order over later calls. send()
 * and close() share a mutex, so the write end is not closed in the middle of a message. close()
 * leaves the read end open until the destructor, which must not run while a thread is still in
 * receive().
 */
#include "browser/cdp/pipe.hpp"

#include <chrono>
#include <cstring>

#include "platform/process.hpp"

namespace cdp {

void FrameSplitter::feed(const char* data, std::size_t n) {
    const char* p = data;
    const char* const end = data + n;
    // Feeding "ab", NUL, "c" queues "ab" and leaves "c" in tail_, which the next feed extends.
    while (const void* nul = std::memchr(p, '\0', static_cast<std::size_t>(end - p))) {
        const char* at = static_cast<const char*>(nul);
        tail_.append(p, static_cast<std::size_t>(at - p));
        ready_.push_back(std::move(tail_));
        tail_.clear();
        p = at + 1;
    }
    tail_.append(p, static_cast<std::size_t>(end - p));
}

bool FrameSplitter::next(std::string& out) {
    if (ready_.empty()) return false;
    out = std::move(ready_.front());
    ready_.pop_front();
    return true;
}

Pipe::Pipe(int write_fd, int read_fd) : write_fd_(write_fd), read_fd_(read_fd) {}

Pipe::~Pipe() {
    close();
    platform::close_fd(read_fd_);
}

bool Pipe::send(std::string_view message) {
    std::lock_guard lock(write_mu_);
    if (closed_.load() || write_fd_ < 0) return false;
    std::string framed(message);
    framed.push_back('\0');
    return platform::write_all(write_fd_, framed);
}

std::optional<std::string> Pipe::receive() {
    std::string msg;
    char buf[65536];
    for (;;) {
        if (frames_.next(msg)) return msg;
        if (eof_) return std::nullopt;
        // Poll in short slices so that close() ends a receive even when Chrome keeps
        // its end open (a hung browser before it is killed).
        if (!platform::wait_readable(read_fd_, std::chrono::milliseconds(100))) {
            // Looked at only when nothing is readable, so data already waiting is still delivered
            // after close().
            if (closed_.load()) return std::nullopt;
            continue;
        }
        long n = platform::read_some(read_fd_, buf, sizeof buf);
        if (n <= 0) {
            eof_ = true;
            continue;
        }
        frames_.feed(buf, static_cast<std::size_t>(n));
    }
}

void Pipe::close() {
    std::lock_guard lock(write_mu_);
    // The destructor calls close() again; the exchange lets only the first call close the
    // descriptor.
    if (closed_.exchange(true)) return;
    // Closing our write end is an orderly shutdown request for Chrome.
    platform::close_fd(write_fd_);
    write_fd_ = -1;
}

}  // namespace cdp
