// UTF-8 text and filesystem paths.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// UTF-8 text <-> filesystem path. The only place where that conversion happens, so that
// non-ASCII names behave the same on both systems.
std::filesystem::path u8path(std::string_view utf8);
std::string path_text(const std::filesystem::path& p);

}  // namespace platform
