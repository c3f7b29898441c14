#include "bridge/resources.hpp"

#include "platform/path_text.hpp"
#include "platform/system.hpp"

namespace bridge {

std::filesystem::path resource_dir_from(const std::filesystem::path& exe_dir) {
    std::error_code ec;
    // Installed: PREFIX/bin/quintvale with PREFIX/share/quintvale; a portable copy keeps
    // "web" beside the executable; a build folder sits inside (or beside) the source tree.
    auto installed = (exe_dir / platform::u8path(QUINT_RESOURCE_FROM_BIN)).lexically_normal();
    for (auto dir : {installed, exe_dir, exe_dir.parent_path()})
        if (std::filesystem::exists(dir / "web" / "index.html", ec)) return dir;
    return platform::u8path(QUINT_SOURCE_DIR);
}

std::filesystem::path resource_dir() {
    return resource_dir_from(platform::executable_dir());
}

std::filesystem::path resource(std::initializer_list<std::string_view> parts) {
    auto p = resource_dir();
    for (auto part : parts) p /= platform::u8path(part);
    return p;
}

}  // namespace bridge
