// QUINT_CHROME, read the same way by the finders of every system.
#include "browser/cdp/browser_error.hpp"
#include "browser/cdp/chrome_finder.hpp"
#include "platform/path_text.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"

namespace cdp {

std::optional<std::filesystem::path> chrome_override() {
    auto forced = platform::env("QUINT_CHROME");
    if (!forced || forced->empty()) return std::nullopt;
    auto p = platform::u8path(*forced);
    if (platform::is_executable(p)) return p;
    if (p.is_relative())
        if (auto on_path = platform::find_on_path(*forced)) return *on_path;
    throw BrowserError("QUINT_CHROME names no executable browser: " + *forced);
}

}  // namespace cdp
