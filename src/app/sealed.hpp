// Sealed mode: the program reaches this machine's loopback and nothing else. Tests, the
// benchmarks and the practice site run sealed, so a missing address override fails at once
// with a reason instead of a packet leaving the machine.
//
// On when QUINT_SEALED is "1"; off when it is "0"; otherwise on by itself when every site
// origin the program was given (QUINT_WWW_ORIGIN, QUINT_BUSINESS_ORIGIN) is on loopback. In
// sealed mode every outside address that was not given defaults to SEALED_ORIGIN, the HTTP
// client and the connectivity probe refuse any host that is not loopback, and Chrome starts
// with host resolution pinned to loopback and its background services off.
#pragma once

#include <string>
#include <string_view>

namespace app {

// Whether the program is sealed, decided from the environment as above (read on each call:
// tests change the variables while they run).
bool sealed();

// A loopback address on a port where nothing listens: a connection is refused at once.
inline constexpr std::string_view SEALED_HOST = "127.0.0.1";
inline constexpr int SEALED_PORT = 9;
inline constexpr std::string_view SEALED_ORIGIN = "http://127.0.0.1:9";

// `real` normally; in sealed mode `loopback` (SEALED_ORIGIN when not given).
std::string outside_default(std::string_view real, std::string_view loopback = SEALED_ORIGIN);

// True for "localhost", an IPv4 address of 127.0.0.0/8 in dotted form and "::1" (with or
// without brackets), in any case. Any other name is not: telling would take a DNS query.
bool is_loopback_host(std::string_view host);
// The host of an address "scheme://[user@]host[:port][/...]" (brackets of an IPv6 address
// removed), also of a scheme-relative "//host/..."; the text up to a port or path when it
// has no scheme.
std::string url_host(std::string_view url);

// In sealed mode and for a host that is not loopback, the refusal:
// "sealed: refusing to reach HOST (not loopback)"; empty otherwise.
std::string sealed_refusal(std::string_view host);

}  // namespace app
