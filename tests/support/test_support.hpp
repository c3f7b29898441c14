// Helpers shared by the unit tests.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// Whether the file system keeps POSIX modes (Windows has access lists instead).
#ifdef _WIN32
inline constexpr bool FILE_MODES = false;
#else
inline constexpr bool FILE_MODES = true;
#endif

// A fresh empty folder under the system's temporary folder, removed when this ends.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& content);

}  // namespace testing_support
