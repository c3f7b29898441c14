#include "net/tcp_probe.hpp"

#include <charconv>

namespace net {

std::vector<std::pair<std::string, int>> parse_host_ports(const std::string& text) {
    std::vector<std::pair<std::string, int>> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        while (!item.empty() && item.front() == ' ') item.erase(0, 1);
        while (!item.empty() && item.back() == ' ') item.pop_back();
        auto colon = item.rfind(':');
        if (colon != std::string::npos && colon > 0) {
            int port = 0;
            auto [p, ec] =
                std::from_chars(item.data() + colon + 1, item.data() + item.size(), port);
            if (ec == std::errc() && p == item.data() + item.size() && port > 0 && port < 65536)
                out.emplace_back(item.substr(0, colon), port);
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

}  // namespace net
