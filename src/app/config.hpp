// The configuration document "config.json" and the page-record helpers.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/json.hpp"

namespace app {

// A configuration file that could not be written.
class ConfigError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct LoadResult {
    Json doc;
    // Set when an unreadable or invalid file was set aside: one line for the log.
    std::optional<std::string> note;
};

// A name for a copy of `file` set aside: the file's name with `suffix` appended, and "-2",
// "-3"... after it when that name is taken, so no earlier copy is overwritten.
std::filesystem::path set_aside_name(const std::filesystem::path& file, const std::string& suffix);

// Reads the document, adding `pages`, `accounts` and `theme` when missing. A missing file
// gives the empty document silently; an unreadable or invalid one is renamed to
// "config.json.corrupt-YYYYmmdd-HHMMSS" first (with "-2", "-3"... when a copy of the same
// second is there), so a later save cannot erase it.
// Protected tokens are turned back into their plain values in memory.
LoadResult load_config(const std::filesystem::path& file);

// Rewrites the file whole through a temporary file and a rename: two-space indentation,
// the document's key order, pure ASCII (\u escapes), CR LF line ends. Page tokens other
// than "browser" are written protected. Throws ConfigError on failure.
void save_config(const Json& cfg, const std::filesystem::path& file);

// Distinct (id, display name) pairs: owners of pages in page order, then the registry.
std::vector<std::pair<std::string, std::string>> accounts_list(const Json& cfg);

// Kind -> setting -> the page's value or the default, for every kind.
Json page_settings(const Json& pg);

// Writes editor settings (kind -> setting -> value) onto the page in place; returns it.
Json& apply_page_settings(Json& pg, const Json& settings);

}  // namespace app
