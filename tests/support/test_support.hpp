// Helpers shared by the unit tests.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

// Whether the file system keeps POSIX modes (Windows has access lists instead).
#ifdef _WIN32
inline constexpr bool FILE_MODES = false;
#else
inline constexpr bool FILE_MODES = true;
#endif

// Collects the lines given to the log callback it hands out.
struct Logged {
    std::vector<std::string> lines;
    std::function<void(std::string_view)> fn() {
        return [this](std::string_view l) { lines.emplace_back(l); };
    }
};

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

// Environment changes for one scope: every variable set, removed or kept through it is put
// back as it was when the scope ends.
class EnvGuard {
  public:
    EnvGuard() = default;
    // Keeps `name`: whatever is done to it later, it is restored at the end.
    explicit EnvGuard(const char* name) { keep(name); }
    // Sets `name` to `value`, or removes it when `value` is absent.
    EnvGuard(const char* name, const std::optional<std::string>& value) { set(name, value); }
    ~EnvGuard();
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

    void keep(const char* name);
    void set(const char* name, const std::optional<std::string>& value);

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& content);

}  // namespace testing_support
