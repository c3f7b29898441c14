// Changing the public IP address through a 4G modem before an account's turn: the modem
// is found on a serial port by its "OK" to "AT", its radio is switched off and on with the
// standard functionality-level commands, and the public address is watched until it changes.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/clock.hpp"
#include "app/json.hpp"

namespace net {

// The public-IP echo endpoints, tried in order (QUINT_IP_ECHO_URLS, comma-separated, when set).
std::vector<std::string> IP_ECHO_URLS();
// The origin of the IP geolocation service (QUINT_IP_INFO_URL when set).
std::string IP_INFO_URL();

// The public address (absent when no echo endpoint gave one) and its geolocation record
// (empty when there is no address or the lookup failed).
struct CurrentIp {
    std::optional<std::string> ip;
    app::Json info = app::Json::object();
};

// Where rotation finds its ports and how it waits; each member left empty is the real one.
struct RotationDeps {
    app::Clock* clock = nullptr;                           // real clock when null
    std::function<std::vector<std::string>()> list_ports;  // the system's serial ports when empty
};

struct RotateResult {
    bool changed = false;
    std::optional<std::string> ip;  // the address now seen (the old one when unchanged)
};

// Asks each echo endpoint in turn; the first that answers with an IP address gives it,
// then its location is looked up.
CurrentIp current_ip();

// The device name of the first serial port that answers "OK" to "AT", or absent.
std::optional<std::string> find_modem(const RotationDeps& deps = {});

// Switches the modem's radio off and, 4 s later, on again. True when both commands were
// written; false after logging the error.
bool rotate_modem(const std::string& port, const app::LogFn& log, const RotationDeps& deps = {});

// Opens the port, writes the command and a carriage return, waits `gap`, closes the port.
// Errors other than on closing reach the caller.
void _send(const std::string& port, std::string_view cmd, app::Duration gap, app::Clock& clock);

// Rotates the public address through the modem and logs every step; never throws.
RotateResult rotate(const app::LogFn& log, const RotationDeps& deps = {});

}  // namespace net
