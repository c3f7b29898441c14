// Helpers of the browser tests: a loopback server for the fixture pages and polling.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace browser_tests {

// Serves a folder on 127.0.0.1 at a free port, from its own thread, until destroyed.
class FixtureServer {
  public:
    explicit FixtureServer(const std::filesystem::path& folder);
    ~FixtureServer();
    // "http://127.0.0.1:PORT" + path.
    std::string url(const std::string& path) const;
    int port() const { return port_; }

  private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

// The fixture folder of these tests.
std::filesystem::path fixtures();

// Polls `pred` every 20 ms until it holds or the time passes; its last value.
bool wait_until(const std::function<bool()>& pred,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace browser_tests
