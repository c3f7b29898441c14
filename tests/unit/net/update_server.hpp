// Loopback servers for the updater: a plain web server ("/version.json", "/build") and a
// Drive download endpoint ("/uc"), each on its own port, with switches to drop a transfer,
// ignore Range, or answer with Drive's confirmation form first.
#pragma once

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "unit/net/loopback.hpp"

namespace net_test {

// `n` bytes that start with `magic`, then a pattern.
inline std::string build_bytes(std::size_t n, const std::string& magic =
                                                  "\x7f"
                                                  "ELF") {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) % 251);
    s.replace(0, magic.size(), magic);
    return s;
}

class UpdateServers {
  public:
    UpdateServers() {
        plain.server.Get("/version.json", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mu);
            res.set_content(manifest, "application/json");
        });
        plain.server.Get("/build", [this](const httplib::Request& req, httplib::Response& res) {
            serve(req, res);
        });
        plain.server.Get("/moved", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mu);
            res.set_redirect(redirect_to);
        });
        drive.server.Get("/uc", [this](const httplib::Request& req, httplib::Response& res) {
            std::string q;
            for (const auto& [k, v] : req.params) q += (q.empty() ? "" : "&") + k + "=" + v;
            {
                std::lock_guard lock(mu);
                drive_queries.push_back(q);
            }
            if (form_first && req.get_param_value("confirm") == "t") {
                res.set_content(
                    "<!DOCTYPE html><html><body><form action=\"/uc\"><input type=\"hidden\" "
                    "name=\"confirm\" "
                    "value=\"old\"><input type=\"hidden\" name=\"confirm\" value=\"abc\"><input "
                    "type=\"hidden\" "
                    "name=\"uuid\" value=\"u-1\"></form></body></html>",
                    "text/html; charset=utf-8");
                return;
            }
            std::lock_guard lock(mu);
            res.set_content(content, "application/octet-stream");
        });
        plain.start();
        drive.start();
        setenv("QUINT_DRIVE_DOWNLOAD_URL", (drive.base() + "/uc").c_str(), 1);
    }
    ~UpdateServers() { unsetenv("QUINT_DRIVE_DOWNLOAD_URL"); }

    std::string build_url() const { return plain.base() + "/build"; }
    std::string moved_url() const { return plain.base() + "/moved"; }
    std::string manifest_url() const { return plain.base() + "/version.json"; }

    std::mutex mu;  // guards the members below that handlers read
    std::string manifest = "{}";
    std::string content;
    std::string content_type = "application/octet-stream";
    long long drop_after = -1;  // the first plain answer breaks off after this many bytes
    bool drop_always = false;   // every plain answer does
    std::string redirect_to;    // where "/moved" sends
    bool ignore_range = false;
    bool form_first = false;
    std::atomic<int> fail_status{0};  // every plain answer is this error status when set
    std::vector<std::string> ranges;  // the Range header of every plain request
    std::vector<std::string> drive_queries;

    Loopback plain;
    Loopback drive;

  private:
    void serve(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mu);
        ranges.push_back(req.get_header_value("Range"));
        if (fail_status) {
            res.status = fail_status;
            res.set_content("busy", "text/plain");
            return;
        }
        std::string body = content;
        const std::string range = req.get_header_value("Range");
        // This handler answers Range itself (or ignores it); the server library must not
        // slice the body a second time. The request object is the server's own, not const.
        const_cast<httplib::Request&>(req).ranges.clear();
        if (!range.empty() && !ignore_range) {
            const long long from = std::stoll(range.substr(6));
            body = content.substr(static_cast<std::size_t>(from));
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                std::to_string(content.size() - 1) + "/" +
                                                std::to_string(content.size()));
        } else {
            res.status = 200;
        }
        if (drop_after < 0) {
            res.set_content(body, content_type);
            return;
        }
        const auto limit = static_cast<std::size_t>(drop_after);
        if (!drop_always) drop_after = -1;
        auto shared = std::make_shared<std::string>(std::move(body));
        res.set_content_provider(
            shared->size(), content_type,
            [shared, limit](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                if (offset >= limit) return false;
                sink.write(shared->data() + offset, std::min(length, limit - offset));
                return true;
            });
    }
};

}  // namespace net_test
