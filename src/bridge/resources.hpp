// The program's own files (the "web" folder, the README).
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string_view>

namespace bridge {

// The folder the program reads its own files from, for an executable in `exe_dir`: the
// first of PREFIX/share/quintvale (when installed in PREFIX/bin), `exe_dir` itself and its parent
// that holds "web/index.html", else the source tree the program was built from.
std::filesystem::path resource_dir_from(const std::filesystem::path& exe_dir);

// resource_dir_from() for the running executable.
std::filesystem::path resource_dir();

// resource_dir() joined with the given parts.
std::filesystem::path resource(std::initializer_list<std::string_view> parts);

}  // namespace bridge
