#include <winsock2.h>
#include <ws2tcpip.h>

#include "app/sealed.hpp"
#include "net/tcp_probe.hpp"

namespace net {

namespace {

// Winsock is started once for the process and left running (the HTTP client uses it too).
bool winsock_ready() {
    static const bool ready = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

bool connect_one(const addrinfo* ai, int timeout_ms) {
    SOCKET s = ::socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
    if (s == INVALID_SOCKET) return false;
    u_long non_blocking = 1;
    bool ok = false;
    if (ioctlsocket(s, FIONBIO, &non_blocking) == 0) {
        if (::connect(s, ai->ai_addr, static_cast<int>(ai->ai_addrlen)) == 0) {
            ok = true;
        } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
            WSAPOLLFD p{};
            p.fd = s;
            p.events = POLLWRNORM;
            if (WSAPoll(&p, 1, timeout_ms) == 1 && (p.revents & (POLLERR | POLLHUP)) == 0) {
                int err = 0;
                int len = sizeof err;
                ok = ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) ==
                         0 &&
                     err == 0;
            }
        }
    }
    ::closesocket(s);
    return ok;
}

}  // namespace

bool tcp_probe(const std::string& host, int port, std::chrono::milliseconds timeout) {
    if (!winsock_ready()) return false;
    // Sealed: a host that is not loopback is not even looked up.
    if (!app::sealed_refusal(host).empty()) return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0) return false;
    bool ok = false;
    for (auto* ai = res; ai && !ok; ai = ai->ai_next)
        ok = connect_one(ai, static_cast<int>(timeout.count()));
    ::freeaddrinfo(res);
    return ok;
}

bool is_ip_address(const std::string& s) {
    if (!winsock_ready()) return false;
    unsigned char buf[16];
    return inet_pton(AF_INET, s.c_str(), buf) == 1 || inet_pton(AF_INET6, s.c_str(), buf) == 1;
}

}  // namespace net
