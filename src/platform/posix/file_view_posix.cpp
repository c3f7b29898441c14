/*
 * Maps a regular file read-only into memory for as long as the view lives, gives back the memory
 * of parts a reader has passed when asked, and unmaps the rest in the destructor.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/error.hpp"
#include "platform/file_view.hpp"
#include "platform/path_text.hpp"

namespace platform {

FileView::FileView(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw PlatformError("cannot open " + path_text(file) + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw PlatformError(path_text(file) + " is not a readable file");
    }
    size_ = static_cast<std::size_t>(st.st_size);
    // mmap rejects a length of zero, so an empty file gets a size of zero and no mapping.
    if (size_ > 0) {
        // MAP_POPULATE maps the pages already in the page cache at once, not one fault each.
        void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (p == MAP_FAILED) {
            int err = errno;
            ::close(fd);
            throw PlatformError("cannot map " + path_text(file) + ": " + std::strerror(err));
        }
        data_ = p;
    }
    ::close(fd);
}

void FileView::release_before(std::size_t offset) const noexcept {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Rounds down to whole pages so that the page holding offset stays: with 4096-byte pages,
    // offset 10000 gives 10000 / 4096 * 4096 = 8192. Released bytes can still be read; they are
    // then loaded from the file again.
    const std::size_t n = page > 0 ? std::min(offset, size_) / page * page : 0;
    if (data_ && n > 0) ::madvise(const_cast<void*>(data_), n, MADV_DONTNEED);
}

FileView::~FileView() {
    if (data_) ::munmap(const_cast<void*>(data_), size_);
}

}  // namespace platform
