/*
 * Decides from environment variables whether outside addresses are off limits, and supplies the
 * host checks that go with it. An address is reduced to its bare lower-case host, which is then
 * compared as text with the loopback forms, without a DNS lookup. The decision itself uses these
 * same checks on the configured origins.
 */
#include "app/sealed.hpp"

#include <cctype>

#include "app/json_util.hpp"
#include "platform/system.hpp"

namespace app {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool is_loopback_ipv4(std::string_view s) {
    int parts = 0;
    int first = -1;
    std::size_t at = 0;
    // The bound includes s.size(), so a trailing dot yields an empty part and is rejected. "127.1"
    // ends with two parts and is rejected too.
    while (at <= s.size()) {
        std::size_t dot = s.find('.', at);
        if (dot == std::string_view::npos) dot = s.size();
        std::string_view part = s.substr(at, dot - at);
        // Three digits at most keep value below 1000, so it cannot overflow.
        if (part.empty() || part.size() > 3) return false;
        int value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        if (value > 255) return false;
        if (parts == 0) first = value;
        ++parts;
        at = dot + 1;
    }
    return parts == 4 && first == 127;
}

}  // namespace

bool sealed() {
    const std::string forced = trim(platform::env("QUINT_SEALED").value_or(""));
    if (forced == "1") return true;
    if (forced == "0") return false;
    bool given = false;
    for (const char* name : {"QUINT_WWW_ORIGIN", "QUINT_BUSINESS_ORIGIN"}) {
        const std::string origin = trim(platform::env(name).value_or(""));
        if (origin.empty()) continue;
        // One origin elsewhere settles it as not sealed; with no origin set, given stays false and
        // the result is the same.
        if (!is_loopback_host(url_host(origin))) return false;
        given = true;
    }
    return given;
}

std::string outside_default(std::string_view real, std::string_view loopback) {
    return std::string(sealed() ? loopback : real);
}

bool is_loopback_host(std::string_view host) {
    std::string h = lower(host);
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    return h == "localhost" || h == "::1" || is_loopback_ipv4(h);
}

std::string url_host(std::string_view url) {
    const std::string text = trim(url);
    std::string_view rest = text;
    if (auto scheme = rest.find("://"); scheme != std::string_view::npos)
        rest.remove_prefix(scheme + 3);
    else if (rest.starts_with("//"))
        rest.remove_prefix(2);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    // Brackets come before the port cut below, which would stop at the first colon inside an IPv6
    // address.
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        return lower(rest.substr(1, close == std::string_view::npos ? rest.size() - 1 : close - 1));
    }
    return lower(rest.substr(0, rest.find(':')));
}

std::string sealed_refusal(std::string_view host) {
    // An empty result means the host may be reached.
    if (!sealed() || is_loopback_host(host)) return "";
    return "sealed: refusing to reach " + std::string(host) + " (not loopback)";
}

}  // namespace app
