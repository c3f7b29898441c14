#include <cstdlib>

#include "platform/platform.hpp"

namespace platform {

std::filesystem::path u8path(std::string_view utf8) {
    // char8_t keeps the bytes as UTF-8 on every system (Windows converts to UTF-16).
    std::u8string s(utf8.begin(), utf8.end());
    return std::filesystem::path(s);
}

std::string path_text(const std::filesystem::path& p) {
    std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

bool is_protected(std::string_view value) {
    return value.starts_with(PROTECTED_PREFIX);
}

}  // namespace platform
