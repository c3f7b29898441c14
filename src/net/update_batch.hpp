// The self-updater's Windows batch files "_update.bat" (no third-party headers: the
// Windows tests build this file on its own).
#pragma once

#include <string>

namespace net {

// The two Windows batch files, CR LF line ends. Every "%" of a path is doubled, so no
// character of a folder name can change a command.
std::string installer_batch(const std::string& fresh, const std::string& current);
std::string exe_batch(const std::string& fresh, const std::string& current);

}  // namespace net
