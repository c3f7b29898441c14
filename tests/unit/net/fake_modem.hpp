// A pseudo-terminal pair whose far end behaves like a modem: it answers each command with
// a fixed result code and records the commands it received.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace net_test {

class FakeModem {
  public:
    // `reply` is the result code sent back to every command ("OK", "ERROR").
    explicit FakeModem(std::string reply) : reply_(std::move(reply)) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        name_ = ptsname(master_);
        // Kept open so the far end never sees a hang-up between the program's opens; raw, so
        // the line discipline neither echoes nor edits what passes.
        hold_ = open(name_.c_str(), O_RDWR | O_NOCTTY);
        termios t{};
        tcgetattr(hold_, &t);
        cfmakeraw(&t);
        tcsetattr(hold_, TCSANOW, &t);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeModem() {
        done_ = true;
        thread_.join();
        close(hold_);
        close(master_);
    }
    FakeModem(const FakeModem&) = delete;
    FakeModem& operator=(const FakeModem&) = delete;

    const std::string& port() const { return name_; }
    std::vector<std::string> commands() const {
        std::lock_guard lock(mu_);
        return commands_;
    }
    // The commands once at least `count` have arrived. Commands the program only writes (it
    // reads no answer to them) reach this end after the program has moved on, later still
    // on a busy machine; the bound is only there so that a missing command fails the test
    // instead of hanging it.
    std::vector<std::string> commands(std::size_t count) const {
        std::unique_lock lock(mu_);
        arrived_.wait_for(lock, std::chrono::seconds(30),
                          [&] { return commands_.size() >= count; });
        return commands_;
    }

  private:
    void serve() {
        std::string line;
        while (!done_) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) continue;
            char buf[256];
            const ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) continue;
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] != '\r') {
                    line += buf[i];
                    continue;
                }
                {
                    std::lock_guard lock(mu_);
                    commands_.push_back(line);
                }
                arrived_.notify_all();
                line.clear();
                const std::string answer = "\r\n" + reply_ + "\r\n";
                (void)!write(master_, answer.data(), answer.size());
            }
        }
    }

    std::string reply_;
    int master_ = -1;
    int hold_ = -1;
    std::string name_;
    std::atomic<bool> done_{false};
    mutable std::mutex mu_;  // guards commands_
    mutable std::condition_variable arrived_;
    std::vector<std::string> commands_;
    std::thread thread_;
};

}  // namespace net_test
