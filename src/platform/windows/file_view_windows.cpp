#include <algorithm>

#include "platform/error.hpp"
#include "platform/file_view.hpp"
#include "platform/path_text.hpp"
#include "platform/windows/win_util.hpp"

namespace platform {

FileView::FileView(const std::filesystem::path& file) {
    // Others may still read, write, rename or delete the file while it is mapped.
    win::Handle h(CreateFileW(file.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) throw PlatformError("cannot open " + path_text(file) + ": " + win::last_error_text());
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h.get(), &size))
        throw PlatformError("cannot read the size of " + path_text(file) + ": " +
                            win::last_error_text());
    size_ = static_cast<std::size_t>(size.QuadPart);
    // Windows refuses to map an empty file, so one ends here as a valid view of size 0 with
    // nothing mapped.
    if (size_ == 0) return;
    win::Handle mapping(CreateFileMappingW(h.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping)
        throw PlatformError("cannot map " + path_text(file) + ": " + win::last_error_text());
    // The view keeps the mapping alive by itself, so both handles may close when the constructor
    // returns; only the view is left for the destructor to release.
    data_ = MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
    if (!data_)
        throw PlatformError("cannot map " + path_text(file) + ": " + win::last_error_text());
}

void FileView::release_before(std::size_t offset) const noexcept {
    // Unlocking pages that are not locked takes them out of the working set.
    const std::size_t n = std::min(offset, size_) / 4096 * 4096;
    if (data_ && n > 0) VirtualUnlock(const_cast<void*>(data_), n);
}

FileView::~FileView() {
    if (data_) UnmapViewOfFile(data_);
}

}  // namespace platform
