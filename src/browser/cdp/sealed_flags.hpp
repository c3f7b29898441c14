// What every Chrome gets in sealed mode (app/sealed.hpp): host names resolve only to
// loopback, and the services that reach the network by themselves are off.
#pragma once

#include <string>
#include <vector>

namespace cdp {

// Every name except localhost fails to resolve, inside Chrome, before any DNS query (an
// address literal such as 127.0.0.1 is never looked up).
inline constexpr const char* SEALED_HOST_RULES =
    "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost";

// SEALED_HOST_RULES and the switches and disabled features of Chrome's own network traffic:
// component and Safe Browsing updates, phishing models, network time, metrics and crash
// reports, domain reliability and hyperlink pings, Translate, DNS prefetch and the
// DNS-over-HTTPS upgrade, sync, default apps, the optimization guide, media-router device
// discovery, Certificate Transparency lists and autofill's server queries.
const std::vector<std::string>& SEALED_FLAGS();

// SEALED_FLAGS() in sealed mode, else nothing.
std::vector<std::string> sealed_flags();

}  // namespace cdp
