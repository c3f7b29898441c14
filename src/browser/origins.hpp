// The scheme and host of the two web sites the browser operations drive. Each can be
// pointed elsewhere through the environment (the practice site on loopback, for example).
#pragma once

#include <string>

namespace browser {

// The social network's main site: "https://www.facebook.com", or QUINT_WWW_ORIGIN.
std::string WWW_ORIGIN();
// Business Suite: "https://business.facebook.com", or QUINT_BUSINESS_ORIGIN.
std::string BUSINESS_ORIGIN();

}  // namespace browser
