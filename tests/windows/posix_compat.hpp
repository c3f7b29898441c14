// The few POSIX calls the shared unit tests make, for their Windows build (included ahead
// of every source of those suites): environment changes, a fresh temporary folder, and a
// named pipe that Windows cannot make.
#pragma once

#include <errno.h>
#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && std::getenv(name)) return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

// A path's own characters (std::filesystem::path::c_str() is UTF-16 on Windows).
inline int setenv(const char* name, const wchar_t* value, int overwrite) {
    const std::wstring wide_name = std::filesystem::path(name).wstring();
    if (!overwrite && _wgetenv(wide_name.c_str())) return 0;
    return _wputenv_s(wide_name.c_str(), value) == 0 ? 0 : -1;
}

// An empty value removes the variable on Windows.
inline int unsetenv(const char* name) {
    return _putenv_s(name, "") == 0 ? 0 : -1;
}

// Replaces the trailing "XXXXXX" of `tmpl` and makes that folder; null when it cannot.
inline char* mkdtemp(char* tmpl) {
    std::string t(tmpl);
    if (t.size() < 6 || t.compare(t.size() - 6, 6, "XXXXXX") != 0) return nullptr;
    static std::mt19937_64 rng{std::random_device{}()};
    static const char ALNUM[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (std::size_t i = t.size() - 6; i < t.size(); ++i) t[i] = ALNUM[rng() % 36];
        std::error_code ec;
        if (std::filesystem::create_directory(std::filesystem::path(t), ec)) {
            t.copy(tmpl, t.size());
            return tmpl;
        }
    }
    return nullptr;
}

// Windows has no named pipes in the file system: this always fails, and the tests that make
// one are left out of the Windows suites (tests/windows/CMakeLists.txt).
template <class Char>
inline int mkfifo(const Char*, unsigned) {
    errno = ENOSYS;
    return -1;
}
