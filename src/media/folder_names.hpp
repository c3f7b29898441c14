// Page names as folder names: the key a page and a folder are matched by, and a folder name
// made from a page name that every file system can hold.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace media {

// The matching key of a name: ASCII letters lower-cased, blanks (ASCII white space and the
// no-break space) and the characters a file name cannot hold (< > : " / \ | ? * and control
// characters) left out, trailing dots dropped. "Daily News: Lahore" and "daily news lahore"
// have the same key.
std::string folder_match_key(std::string_view name);

// A folder name for a page name: the characters a file name cannot hold left out, blanks and
// leading blanks and trailing blanks and dots trimmed (Windows drops trailing ones), so the
// folder's key equals the page's. Absent when nothing usable remains or the name is one Windows
// reserves for a device (CON, NUL, COM1, ...).
std::optional<std::string> safe_folder_name(std::string_view name);

}  // namespace media
