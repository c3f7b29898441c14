// The --remote-debugging-pipe transport: we write commands to Chrome's fd 3 and read
// replies and events from its fd 4; every message is one JSON text ended by a NUL byte.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>

#include "browser/cdp/transport.hpp"

namespace cdp {

// Splits a byte stream into NUL-ended messages, keeping the unfinished tail.
class FrameSplitter {
  public:
    void feed(const char* data, std::size_t n);
    // The next complete message, or false when none is complete yet.
    bool next(std::string& out);

  private:
    std::string tail_;
    std::deque<std::string> ready_;
};

class Pipe : public Transport {
  public:
    // Takes ownership of both descriptors.
    Pipe(int write_fd, int read_fd);
    ~Pipe() override;
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    bool send(std::string_view message) override;
    std::optional<std::string> receive() override;
    void close() override;

  private:
    std::mutex write_mu_;  // one whole message per write; guards write_fd_
    int write_fd_;
    int read_fd_;  // only the receiving thread touches it after construction
    std::atomic<bool> closed_{false};
    bool eof_ = false;
    FrameSplitter frames_;
};

}  // namespace cdp
