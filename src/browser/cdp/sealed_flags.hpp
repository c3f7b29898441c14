// What every Chrome gets in sealed mode (app/sealed.hpp): host names resolve only to
// loopback, and the services that reach the network by themselves are off.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace cdp {

// Every name except localhost and the loopback addresses fails to resolve, inside Chrome,
// before any DNS query. (The rules apply to address literals too, so 127.0.0.1 and [::1]
// are named.)
inline constexpr const char* SEALED_HOST_RULES =
    "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1, EXCLUDE [::1]";

// SEALED_HOST_RULES and the switches and disabled features of Chrome's own network traffic:
// component and Safe Browsing updates, phishing models, network time, metrics and crash
// reports, domain reliability and hyperlink pings, Translate, DNS prefetch and the
// DNS-over-HTTPS upgrade, sync, default apps, the optimization guide, media-router device
// discovery, Certificate Transparency lists and autofill's server queries.
const std::vector<std::string>& sealed_mode_flags();

// sealed_mode_flags() in sealed mode, else nothing.
std::vector<std::string> sealed_flags();

// In sealed mode, switches off in the profile's preferences what no switch turns off: the
// error page of a name that did not resolve asks the system's and a public DNS server
// whether DNS works, past the host rules ("alternate_error_pages.enabled"). Other
// preferences are kept; a file that cannot be read or written is left as it is.
void seal_profile(const std::filesystem::path& user_data_dir);

}  // namespace cdp
