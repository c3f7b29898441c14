// Libraries loaded at run time (shared_library_posix.cpp, shared_library_windows.cpp).
#pragma once

#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform {

// A shared library loaded at run time (libraries the program can do without until a
// feature first needs them). Stays loaded until the process ends: the addresses it gives
// out never dangle.
class SharedLibrary {
  public:
    // Loads the library by file name through the system's search path. Throws
    // PlatformError naming the library and the loader's reason when it cannot be loaded.
    explicit SharedLibrary(const std::string& file_name);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    // The address of an exported function or variable. Throws PlatformError naming the
    // symbol and the library when it has no such export.
    void* symbol(const char* name) const;
    const std::string& file_name() const { return file_name_; }
    // Lets go of the library (the system unloads it once no other load holds it); nothing
    // found through symbol() may be used after. Without it the library stays loaded.
    void close() noexcept;

  private:
    std::string file_name_;
    void* handle_ = nullptr;
};

// The file name of a library with a major version on this system:
// ("avformat", 59) -> "libavformat.so.59" on Linux, "avformat-59.dll" on Windows.
std::string shared_library_name(std::string_view base, int major);

}  // namespace platform
