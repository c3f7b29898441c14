// A whole file mapped read-only (file_view_posix.cpp, file_view_windows.cpp).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform {

// The bytes of a whole file, mapped read-only rather than copied into fresh memory (a
// config.json of several MiB is read once per start; copying it costs a page fault per
// 4 KiB of buffer). Throws PlatformError when the file cannot be opened or mapped.
class FileView {
  public:
    explicit FileView(const std::filesystem::path& file);
    ~FileView();
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;

    std::string_view text() const { return {static_cast<const char*>(data_), size_}; }
    // Lets the system take the pages of the first `offset` bytes out of this process's
    // memory (a reader done with them); looked at again, they are read from the file.
    void release_before(std::size_t offset) const noexcept;

  private:
    const void* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace platform
