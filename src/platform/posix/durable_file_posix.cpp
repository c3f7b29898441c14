// Whole appends and written-through replacements of small files (the history, the
// configuration, the in-flight marks of a post).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/durable_file.hpp"

namespace platform {

namespace {

std::string why(int err) {
    if (err == ENOSPC) return "no space left on device";
    if (err == EDQUOT) return "no space left on device (disk quota exceeded)";
    return std::strerror(err);
}

// Writes all of `bytes`; the errno of the failure, or 0.
int write_fully(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

std::string append_whole(const std::filesystem::path& file, std::string_view bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return why(errno);
    struct stat st {};
    const off_t before = ::fstat(fd, &st) == 0 ? st.st_size : -1;
    const int err = write_fully(fd, bytes);
    // A part written before the disk filled up is taken back: no torn row is left.
    if (err != 0 && before >= 0 && ::ftruncate(fd, before) != 0) {
        // The tail stays torn; the next start cuts it.
    }
    ::close(fd);
    return err == 0 ? std::string() : why(err);
}

std::string write_file_through(const std::filesystem::path& file, std::string_view bytes) {
    const std::filesystem::path tmp = std::filesystem::path(file.native() + ".tmp");
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return why(errno);
    int err = write_fully(fd, bytes);
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) {
        ::unlink(tmp.c_str());
        return why(err);
    }
    if (::rename(tmp.c_str(), file.c_str()) != 0) {
        err = errno;
        ::unlink(tmp.c_str());
        return "cannot replace it: " + why(err);
    }
    // The rename itself is made durable with the folder that holds it.
    const std::filesystem::path dir = file.parent_path().empty() ? "." : file.parent_path();
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

}  // namespace platform
