// The self-updater's Windows batch files "_update.bat" (no third-party headers: the
// Windows tests build this file on its own).
#pragma once

#include <string>

namespace net {

// The two Windows batch files, CR LF line ends. The installer one runs the setup program
// with its silent switch into the running program's folder. Every "%" of a path is doubled
// and the one unquoted path escapes cmd's operators, so no character of a folder name can
// change a command.
std::string installer_batch(const std::string& fresh, const std::string& current);
std::string exe_batch(const std::string& fresh, const std::string& current);

}  // namespace net
