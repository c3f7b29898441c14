// The local stream's line framing, the same on every system: each message is one line of
// text ended by a newline; a read keeps what came after the line for the next one.
#include "platform/local_socket.hpp"

namespace platform {

namespace {

constexpr std::size_t CHUNK = 65536;

}  // namespace

bool LocalStream::send_line(std::string_view text) {
    std::string data(text);
    data += '\n';
    std::size_t off = 0;
    while (off < data.size()) {
        long n = send_some(data.data() + off, data.size() - off);
        if (n <= 0) return false;
        off += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> LocalStream::read_line(std::chrono::milliseconds timeout) {
    timed_out_ = false;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto nl = buf_.find('\n'); nl != std::string::npos) {
            std::string line = buf_.substr(0, nl);
            buf_.erase(0, nl + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() < 0) {
            timed_out_ = true;
            return std::nullopt;
        }
        char chunk[CHUNK];
        bool timed_out = false;
        auto n = receive_some(chunk, sizeof chunk, left, timed_out);
        if (!n) {
            timed_out_ = timed_out;
            return std::nullopt;
        }
        if (*n == 0) continue;
        received_any_ = true;
        buf_.append(chunk, *n);
    }
}

}  // namespace platform
