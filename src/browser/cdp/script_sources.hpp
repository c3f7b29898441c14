// In-page scripts kept as .js files in the source tree and embedded at build time.
#pragma once

#include <string_view>

namespace cdp {

// locator.js: evaluates to the lookup and action library (see that file).
std::string_view locator_script();

}  // namespace cdp
