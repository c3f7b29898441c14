/*
 * Serves fixture pages over loopback HTTP from a background thread, and polls conditions for the
 * browser tests.
 */
#include "browser_support.hpp"

#include <httplib.h>

namespace browser_tests {

FixtureServer::FixtureServer(const std::filesystem::path& folder)
    : server_(std::make_unique<httplib::Server>()) {
    server_->set_mount_point("/", folder.string());
    port_ = server_->bind_to_any_port("127.0.0.1");
    // The port is bound before the thread starts, so url() is usable once the constructor returns.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

FixtureServer::~FixtureServer() {
    // Stopping first ends the listening loop; join would otherwise wait forever.
    server_->stop();
    thread_.join();
}

std::string FixtureServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::filesystem::path fixtures() {
    return std::filesystem::path(QUINT_SOURCE_DIR) / "tests" / "fixtures" / "cdp";
}

bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (pred()) return true;
        // A last look catches a condition that turned true since the check above.
        if (std::chrono::steady_clock::now() >= deadline) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace browser_tests
