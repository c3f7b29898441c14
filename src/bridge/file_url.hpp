// file:// addresses of local paths, written the way Chrome writes them back (its frame URL
// is compared with ours to tell our own page from any other).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace bridge {

// How an absolute path is written: "/home/a b" or "C:\Program Files", "\\server\share".
enum class PathStyle { posix, windows };

// The file:// address of an absolute path given as UTF-8 text in that style:
// "/home/a b" -> "file:///home/a%20b", "C:\Program Files" -> "file:///C:/Program%20Files",
// "\\server\share\x" -> "file://server/share/x". Every byte but letters, digits, "-._~"
// and the separators is percent-encoded (UTF-8 bytes one by one); a drive letter is
// upper-case and a server name lower-case, as Chrome writes them.
std::string file_url_of(std::string_view absolute, PathStyle style);

// The file:// address of a path on this system (made absolute first).
std::string file_url(const std::filesystem::path& p);

}  // namespace bridge
