/*
 * Finds the browser executable by trying the override, then names on PATH, then fixed install
 * paths, and throws if all of them fail.
 */
#include "browser/cdp/browser_error.hpp"
#include "browser/cdp/chrome_finder.hpp"
#include "platform/process.hpp"

namespace cdp {

const std::vector<std::string>& chrome_names() {
    static const std::vector<std::string> names{"google-chrome", "google-chrome-stable", "chromium",
                                                "chromium-browser", "chrome"};
    return names;
}

const std::vector<std::filesystem::path>& chrome_paths() {
    static const std::vector<std::filesystem::path> paths{
        "/opt/google/chrome/chrome", "/usr/bin/google-chrome",    "/usr/bin/google-chrome-stable",
        "/usr/bin/chromium",         "/usr/bin/chromium-browser", "/usr/lib/chromium/chromium",
        "/snap/bin/chromium",
    };
    return paths;
}

std::filesystem::path find_chrome() {
    // An override that names no executable browser throws inside chrome_override(), so it never
    // falls back to another browser.
    if (auto forced = chrome_override()) return *forced;
    // The order of names outranks the order of PATH folders: chromium is taken only when neither
    // google-chrome name is found.
    for (const auto& name : chrome_names())
        if (auto p = platform::find_on_path(name)) return *p;
    for (const auto& p : chrome_paths())
        if (platform::is_executable(p)) return p;
    // Reached only when chrome_override() returned nothing, which includes a variable that is set
    // but empty.
    std::string looked = "QUINT_CHROME (unset)";
    for (const auto& name : chrome_names()) looked += ", " + name + " on PATH";
    for (const auto& p : chrome_paths()) looked += ", " + p.string();
    throw BrowserError("no Chrome or Chromium browser found; looked for " + looked);
}

}  // namespace cdp
