// A loopback HTTP server on a port of its own for the network tests; routes are added to
// `server` before start().
#pragma once

#include <httplib.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace net_test {

class Loopback {
  public:
    Loopback() = default;
    ~Loopback() {
        if (!thread_.joinable()) return;
        server.stop();
        thread_.join();
    }
    Loopback(const Loopback&) = delete;
    Loopback& operator=(const Loopback&) = delete;

    void start() {
        port_ = server.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("no loopback port");
        thread_ = std::thread([this] { server.listen_after_bind(); });
        // stop() is lost on a server that has not started listening yet.
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

    httplib::Server server;

  private:
    int port_ = 0;
    std::thread thread_;
};

// An address on which nothing listens (the port of a server started and stopped at once).
inline std::string refused_url() {
    Loopback gone;
    gone.start();
    return gone.base() + "/";
}

}  // namespace net_test
