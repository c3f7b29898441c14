// Small helpers shared by the media module's own sources (not used outside it).
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/json.hpp"
#include "platform/path_text.hpp"

namespace media::detail {

// A copy of `s` with ASCII capitals made small (other bytes unchanged).
inline std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// True when the (lower-case) name ends with one of the (lower-case) extensions.
inline bool ends_with_any(const std::string& lower_name, const std::vector<std::string>& exts) {
    return std::ranges::any_of(exts, [&](const std::string& e) { return lower_name.ends_with(e); });
}

// True when something exists at the path; an empty path or an error is false.
inline bool path_exists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(platform::u8path(path), ec);
}

// Passes a line to the log callback when there is one.
inline void say(const app::LogFn& log, const std::string& line) {
    if (log) log(line);
}

}  // namespace media::detail
