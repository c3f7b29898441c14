#include "net/ip_rotation.hpp"

#include <memory>
#include <stdexcept>

#include "app/json_util.hpp"
#include "app/sealed.hpp"
#include "net/http.hpp"
#include "net/serial_port.hpp"
#include "net/tcp_probe.hpp"
#include "platform/system.hpp"

namespace net {

namespace {

using namespace std::chrono_literals;

constexpr int BAUD = 115200;
constexpr auto PROBE_READ_TIMEOUT = 2000ms;
constexpr auto SEND_TIMEOUT = 3000ms;
constexpr auto PROBE_PAUSE = 400ms;
constexpr std::size_t PROBE_READ_BYTES = 128;
constexpr auto HTTP_TIMEOUT = 8s;
constexpr auto CHANGE_WAIT = 75s;
constexpr auto LOOK_PAUSE = 4s;

app::Clock& clock_of(const RotationDeps& deps) {
    return deps.clock ? *deps.clock : app::real_clock();
}

HttpOptions http_options() {
    HttpOptions o;
    o.connect_timeout = HTTP_TIMEOUT;
    o.timeout = HTTP_TIMEOUT;
    return o;
}

// A final result code ends the modem's answer.
bool final_result(std::string_view got) {
    return got.find("OK") != std::string_view::npos || got.find("ERROR") != std::string_view::npos;
}

}  // namespace

std::vector<std::string> IP_ECHO_URLS() {
    auto v = platform::env("QUINT_IP_ECHO_URLS");
    if (!v || app::trim(*v).empty())
        return app::sealed()
                   ? std::vector<std::string>{std::string(app::SEALED_ORIGIN)}
                   : std::vector<std::string>{"https://api.ipify.org", "https://ifconfig.me/ip",
                                              "https://icanhazip.com"};
    std::vector<std::string> urls;
    std::string_view rest = *v;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        std::string url = app::trim(rest.substr(0, comma));
        if (!url.empty()) urls.push_back(std::move(url));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return urls;
}

std::string IP_INFO_URL() {
    auto v = platform::env("QUINT_IP_INFO_URL");
    return v && !v->empty() ? *v : app::outside_default("http://ip-api.com");
}

CurrentIp current_ip() {
    CurrentIp out;
    for (const auto& url : IP_ECHO_URLS()) {
        try {
            const auto r = http_get(url, http_options(), 4096);
            std::string body = app::trim(r.body);
            // Only an address counts: it goes into the lookup's path, and an error page
            // must not count as a new address.
            if (r.head.status >= 200 && r.head.status < 300 && is_ip_address(body)) {
                out.ip = std::move(body);
                break;
            }
        } catch (const HttpError&) {
            // This endpoint is unreachable; the next one is asked.
        }
    }
    if (!out.ip) return out;
    try {
        const auto r = http_get(
            IP_INFO_URL() + "/json/" + *out.ip + "?fields=status,country,city,isp,proxy,hosting",
            http_options(), 64 * 1024);
        auto info = app::Json::parse(r.body);
        if (info.is_object()) out.info = std::move(info);
    } catch (const std::exception&) {
        // No location: the address is still reported.
    }
    return out;
}

std::optional<std::string> find_modem(const RotationDeps& deps) {
    app::Clock& clock = clock_of(deps);
    const auto ports = deps.list_ports ? deps.list_ports() : serial_port_names();
    for (const auto& name : ports) {
        try {
            SerialPort port(name, BAUD);
            port.write("AT\r", PROBE_READ_TIMEOUT);
            clock.sleep_for(PROBE_PAUSE, nullptr);
            const std::string reply = port.read(PROBE_READ_BYTES, PROBE_READ_TIMEOUT, final_result);
            if (reply.find("OK") != std::string::npos) return name;
        } catch (const std::exception&) {
            // A busy, missing or silent port is passed over.
        }
    }
    return std::nullopt;
}

void _send(const std::string& port_name, std::string_view cmd, app::Duration gap,
           app::Clock& clock) {
    SerialPort port(port_name, BAUD);
    port.write(std::string(cmd) + "\r", SEND_TIMEOUT);
    clock.sleep_for(gap, nullptr);
}

bool rotate_modem(const std::string& port, const app::LogFn& log, const RotationDeps& deps) {
    app::Clock& clock = clock_of(deps);
    try {
        _send(port, "AT+CFUN=0", 4s, clock);
        _send(port, "AT+CFUN=1", 2s, clock);
        return true;
    } catch (const std::exception& e) {
        if (log) log(std::string("  modem rotate error: ") + e.what());
        return false;
    }
}

RotateResult rotate(const app::LogFn& log, const RotationDeps& deps) {
    auto say = [&](const std::string& line) {
        if (log) log(line);
    };
    RotateResult result;
    try {
        app::Clock& clock = clock_of(deps);
        const CurrentIp old = current_ip();
        result.ip = old.ip;
        say("  current IP: " + old.ip.value_or("?"));
        const auto port = find_modem(deps);
        if (!port) {
            say("  no 4G modem found — IP rotation needs mobile data (a 4G dongle / USB tether). "
                "On WiFi, use "
                "proxies instead.");
            return result;
        }
        say("  4G modem on " + *port + " — reconnecting data for a new IP...");
        rotate_modem(*port, log, deps);
        const auto deadline = clock.now() + CHANGE_WAIT;
        while (clock.now() < deadline) {
            clock.sleep_for(LOOK_PAUSE, nullptr);
            const CurrentIp now = current_ip();
            if (now.ip && now.ip != old.ip) {
                say("  new IP: " + *now.ip + "  (" + app::get_str(now.info, "city") + ", " +
                    app::get_str(now.info, "country") + ")");
                return {true, now.ip};
            }
        }
        say("  IP did not change yet (still reconnecting, or carrier reused the IP).");
    } catch (const std::exception& e) {
        // Rotation never stops a run; the account goes on with the address it has.
        say(std::string("  IP rotation error: ") + e.what());
    }
    return result;
}

}  // namespace net
