// A TCP connection attempt with a time-out: the connectivity probe.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace net {

// True when a TCP connection to host:port opens within the time-out (then closed at once).
bool tcp_probe(const std::string& host, int port, std::chrono::milliseconds timeout);

// "host:port,host:port" -> pairs; entries without a valid port are skipped.
std::vector<std::pair<std::string, int>> parse_host_ports(const std::string& text);

}  // namespace net
