#include <windows.h>

#include "platform/locale.hpp"
#include "platform/windows/win_util.hpp"

namespace platform {

std::string system_locale() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    int n = GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
    if (n <= 1) return "";
    return win::narrow(std::wstring_view(name, static_cast<std::size_t>(n - 1)));
}

}  // namespace platform
