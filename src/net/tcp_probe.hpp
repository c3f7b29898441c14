// A TCP connection attempt with a time-out (the connectivity probe), and address texts.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace net {

// True when a TCP connection to host:port opens within the time-out (then closed at once).
// In sealed mode a host that is not loopback is refused at once (false).
bool tcp_probe(const std::string& host, int port, std::chrono::milliseconds timeout);

// True when `s` is an IPv4 or IPv6 address in text form.
bool is_ip_address(const std::string& s);

// "host:port,host:port" -> pairs; entries without a valid port are skipped.
std::vector<std::pair<std::string, int>> parse_host_ports(const std::string& text);

}  // namespace net
