// The program's own files (the "web" folder, the README).
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string_view>

namespace bridge {

// The folder the program reads its own files from: next to the executable when "web" is
// installed there, else the source tree it was built from.
std::filesystem::path resource_dir();

// resource_dir() joined with the given parts.
std::filesystem::path resource(std::initializer_list<std::string_view> parts);

}  // namespace bridge
