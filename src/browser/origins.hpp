// The two web sites the browser operations drive: the social network's main site and
// Business Suite. Each is fixed for the program's life; the environment variables
// QUINT_WWW_ORIGIN and QUINT_BUSINESS_ORIGIN point them elsewhere (the practice site); in
// sealed mode (app/sealed.hpp) one not given is a loopback address that refuses.
#pragma once

#include <string>

namespace browser {

// Scheme and host of the main site, without a trailing slash ("https://www.facebook.com").
const std::string& WWW_ORIGIN();
// Scheme and host of Business Suite, without a trailing slash ("https://business.facebook.com").
const std::string& BUSINESS_ORIGIN();

// An origin from an override value (trailing slashes dropped), or the fallback when the
// override is absent or blank.
std::string origin_from(const char* env_name, const std::string& fallback);

}  // namespace browser
