// How every benchmark starts: `--help` prints its use and starts nothing; otherwise it runs
// sealed (QUINT_SEALED=1: nothing but loopback is reached, and its browsers resolve no other
// name), its browsers on a private virtual display of its own, and its files in a
// temporary folder of its own.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace bench {

// True (after printing `usage`) when the arguments ask for help: the bench then returns 0.
// Otherwise the process is sealed and its browsers go to a virtual display of their own
// (the program starts one when no display is set).
inline bool help_asked(int argc, char** argv, const char* usage) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("%s", usage);
            return true;
        }
    ::setenv("QUINT_SEALED", "1", 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    return false;
}

// A new folder under the temporary folder ($TMPDIR, else /tmp), named `stem` and six random
// characters, only this user may enter; removed with what it holds when this ends.
class TempFolder {
  public:
    explicit TempFolder(const std::string& stem) {
        std::string tmpl = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a folder " + tmpl);
        path_ = tmpl;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// A new empty file under the temporary folder, named `stem`, six random characters and
// `suffix`, kept when the bench ends (a run's log to read afterwards).
inline std::filesystem::path kept_file(const std::string& stem, const std::string& suffix) {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / (stem + "-XXXXXX" + suffix)).string();
    const int fd = ::mkstemps(tmpl.data(), static_cast<int>(suffix.size()));
    if (fd < 0) throw std::runtime_error("cannot make a file " + tmpl);
    ::close(fd);
    return tmpl;
}

}  // namespace bench
