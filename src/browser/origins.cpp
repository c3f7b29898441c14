#include "browser/origins.hpp"

#include "app/json_util.hpp"
#include "platform/platform.hpp"

namespace browser {

namespace {

// The variable's value without a trailing "/", or the default when it is unset or blank.
// Read on every call, so that a test can point a fresh browser operation elsewhere.
std::string origin_from(const char* variable, const char* fallback) {
    std::string v = app::trim(platform::env(variable).value_or(""));
    while (!v.empty() && v.back() == '/') v.pop_back();
    return v.empty() ? fallback : v;
}

}  // namespace

std::string WWW_ORIGIN() { return origin_from("QUINT_WWW_ORIGIN", "https://www.facebook.com"); }

std::string BUSINESS_ORIGIN() { return origin_from("QUINT_BUSINESS_ORIGIN", "https://business.facebook.com"); }

}  // namespace browser
