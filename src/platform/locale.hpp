// The user's locale (locale_posix.cpp, locale_windows.cpp).
#pragma once

#include <string>

namespace platform {

// The user's locale name as the system gives it ("ur_PK.UTF-8" on Linux from LC_ALL,
// LC_MESSAGES or LANG, the first one set; "ur-PK" on Windows); empty when none is known.
std::string system_locale();

}  // namespace platform
