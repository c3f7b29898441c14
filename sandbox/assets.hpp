// The practice site's pages, scripts and styles, compiled into the program from
// sandbox/pages/.
#pragma once

#include <optional>
#include <string_view>

namespace sandbox {

// The bytes of the file `name` of sandbox/pages/, or nothing when there is no such file.
std::optional<std::string_view> find_asset(std::string_view name);

}  // namespace sandbox
