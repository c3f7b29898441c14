/*
 * Runs each step through the error_code overloads of std::filesystem, so a failure comes back as a
 * value the caller can retry or log.
 */
#include "media/file_ops.hpp"

namespace fs = std::filesystem;

namespace media {

std::error_code FileOps::rename(const fs::path& from, const fs::path& to) const {
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec;
}

std::error_code FileOps::copy_file(const fs::path& from, const fs::path& to) const {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    return ec;
}

std::error_code FileOps::remove(const fs::path& p) const {
    std::error_code ec;
    // std::filesystem reports a missing file as false with no error; it becomes an error here, so
    // an empty result means something was really deleted.
    if (!fs::remove(p, ec) && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return ec;
}

std::error_code FileOps::create_directory(const fs::path& p) const {
    std::error_code ec;
    fs::create_directory(p, ec);
    // Creating over an existing folder sets no error, so this check tells such a folder from a
    // plain file of that name.
    if (!ec && !fs::is_directory(p, ec) && !ec)
        ec = std::make_error_code(std::errc::not_a_directory);
    return ec;
}

bool FileOps::in_use(const std::error_code& ec) const {
#ifdef _WIN32
    constexpr int ERROR_SHARING_VIOLATION = 32;
    return ec.category() == std::system_category() && ec.value() == ERROR_SHARING_VIOLATION;
#else
    (void)ec;
    return false;
#endif
}

const FileOps& real_file_ops() {
    static const FileOps ops;
    return ops;
}

}  // namespace media
