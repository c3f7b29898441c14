// Writes that a full disk or a crash never leave half done (durable_file_posix.cpp,
// durable_file_windows.cpp).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Appends `bytes` to `file` (made private when missing) in one write; when the write cannot
// be done whole (a full disk), the file is cut back to its length before it, so no part of
// the bytes stays. Empty on success, else why ("no space left on device", ...).
std::string append_whole(const std::filesystem::path& file, std::string_view bytes);

// Replaces `file` with `bytes` so that it is either the old file or the new one whole, and
// on the disk when this returns: a private file beside it (its name with ".tmp" appended)
// is written, flushed to the device and renamed over it. On failure the temporary file is
// removed and `file` is left as it was. Empty on success, else why ("no space left on
// device", ...).
std::string write_file_through(const std::filesystem::path& file, std::string_view bytes);

}  // namespace platform
