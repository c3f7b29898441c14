#include "browser/origins.hpp"

#include "app/json_util.hpp"
#include "app/sealed.hpp"
#include "platform/system.hpp"

namespace browser {

std::string origin_from(const char* env_name, const std::string& fallback) {
    std::string v = app::trim(platform::env(env_name).value_or(""));
    while (!v.empty() && v.back() == '/') v.pop_back();
    // An override of slashes alone, such as "//", is empty by now and also gives the fallback,
    // which is returned unstripped.
    return v.empty() ? fallback : v;
}

const std::string& WWW_ORIGIN() {
    static const std::string origin =
        origin_from("QUINT_WWW_ORIGIN", app::outside_default("https://www.facebook.com"));
    return origin;
}

const std::string& BUSINESS_ORIGIN() {
    static const std::string origin =
        origin_from("QUINT_BUSINESS_ORIGIN", app::outside_default("https://business.facebook.com"));
    return origin;
}

}  // namespace browser
