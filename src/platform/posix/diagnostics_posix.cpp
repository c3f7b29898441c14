/*
 * Small helpers for logs and fault reports: thread-safe local time, two ways of writing a file,
 * and the calling thread's stack as text. The file writers report failure through their return
 * value instead of throwing, and files they create are readable by their owner alone.
 */
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/diagnostics.hpp"

namespace platform {

std::tm local_tm(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

bool append_to_file(const std::filesystem::path& file, std::string_view bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // A short write is reported as false and not continued, since a second write could land behind
    // another writer's line.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    ::close(fd);
    return n == static_cast<ssize_t>(bytes.size());
}

bool write_new_file(const std::filesystem::path& file, std::string_view bytes, std::string& why) {
    why.clear();
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const bool written = done == bytes.size();
    if (!written) why = std::strerror(errno ? errno : EIO);
    // A failed close counts as a failed write, but does not replace an earlier reason. From here
    // on a non-empty why is the mark of failure.
    if (::close(fd) != 0 && written) why = std::strerror(errno);
    if (!why.empty()) {
        ::unlink(file.c_str());
        return false;
    }
    return true;
}

std::vector<std::string> stack_frames(int skip) {
    void* frames[48];
    const int n = ::backtrace(frames, 48);
    std::vector<std::string> out;
    std::unique_ptr<char*, void (*)(void*)> syms(::backtrace_symbols(frames, n), std::free);
    // Frame 0 is this function, hence the + 1: with skip 1 and 10 frames, frames 2 to 9 are given.
    // When the symbols cannot be allocated, the list stays empty.
    for (int i = skip + 1; i < n && syms; ++i) out.emplace_back(syms.get()[i]);
    return out;
}

}  // namespace platform
