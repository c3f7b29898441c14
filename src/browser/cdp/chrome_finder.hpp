// Which browser executable to start: QUINT_CHROME when set, else the usual Chrome and
// Chromium names on PATH, else their standard install paths.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace cdp {

// Names searched on PATH, in order.
const std::vector<std::string>& CHROME_NAMES();
// Standard install paths tried after PATH, in order.
const std::vector<std::filesystem::path>& CHROME_PATHS();

// The executable to start. Throws BrowserError naming everything that was looked for.
std::filesystem::path find_chrome();

}  // namespace cdp
