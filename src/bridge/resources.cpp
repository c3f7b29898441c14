#include "bridge/resources.hpp"

#include "platform/platform.hpp"

namespace bridge {

std::filesystem::path resource_dir() {
    std::error_code ec;
    auto exe_dir = platform::executable_dir();
    for (auto dir : {exe_dir, exe_dir.parent_path()})
        if (std::filesystem::exists(dir / "web" / "index.html", ec)) return dir;
    return platform::u8path(QUINT_SOURCE_DIR);
}

std::filesystem::path resource(std::initializer_list<std::string_view> parts) {
    auto p = resource_dir();
    for (auto part : parts) p /= platform::u8path(part);
    return p;
}

}  // namespace bridge
