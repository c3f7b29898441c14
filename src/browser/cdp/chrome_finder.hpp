// Which browser executable to start: QUINT_CHROME when set, else the usual Chrome and
// Chromium names on PATH, else their standard install paths.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cdp {

// Names searched on PATH, in order.
const std::vector<std::string>& chrome_names();
// Standard install paths tried after PATH, in order.
const std::vector<std::filesystem::path>& chrome_paths();

// The executable to start. Throws BrowserError naming everything that was looked for.
std::filesystem::path find_chrome();

// The browser that QUINT_CHROME names, as a path or as a name on PATH; absent when it is
// unset or empty. Throws BrowserError when it names no executable browser.
std::optional<std::filesystem::path> chrome_override();

}  // namespace cdp
