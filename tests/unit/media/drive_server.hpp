// The practice Drive on a loopback port of its own, for the Drive client and top-up tests.
#pragma once

#include <httplib.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "media/drive_client.hpp"
#include "sandbox/drive_site.hpp"

namespace drive_test {

class DriveServer {
  public:
    DriveServer() {
        sandbox::add_drive_site(server_, site);
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("no loopback port");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() is lost on a server that has not started listening yet.
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~DriveServer() {
        server_.stop();
        thread_.join();
    }
    DriveServer(const DriveServer&) = delete;
    DriveServer& operator=(const DriveServer&) = delete;

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string folder_link(const std::string& id) const {
        return base() + "/drive/folders/" + id + "?usp=sharing";
    }

    // Client settings aimed at this server, with short time-outs.
    media::DriveClientOptions options() const {
        media::DriveClientOptions o;
        o.origin = base();
        o.download_url = base() + "/download";
        o.connect_timeout = std::chrono::seconds(5);
        o.page_timeout = std::chrono::seconds(10);
        o.download_timeout = std::chrono::seconds(20);
        o.stall_timeout = std::chrono::seconds(5);
        return o;
    }

    sandbox::DriveSite site;

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace drive_test
