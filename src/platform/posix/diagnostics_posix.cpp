/*
 * Converts a time to local fields, appends bytes to a file and lists the current call stack, with
 * no state shared between the three.
 */
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "platform/platform.hpp"

namespace platform {

std::tm local_tm(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// O_APPEND moves each write to the current end of the file. False after a short write still leaves
// the first part in the file.
bool append_to_file(const std::filesystem::path& file, std::string_view bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    ::close(fd);
    return n == static_cast<ssize_t>(bytes.size());
}

std::vector<std::string> stack_frames(int skip) {
    void* frames[48];
    const int n = ::backtrace(frames, 48);
    std::vector<std::string> out;
    std::unique_ptr<char*, void (*)(void*)> syms(::backtrace_symbols(frames, n), std::free);
    // The extra 1 drops this function's own frame, so skip 0 starts at its caller.
    for (int i = skip + 1; i < n && syms; ++i) out.emplace_back(syms.get()[i]);
    return out;
}

}  // namespace platform
