// Where the program keeps its data.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace app {

// Folder holding the executable.
std::filesystem::path APP_DIR();

// The per-user data folder "Quintvale" (created on first use). Falls back to
// APP_DIR/"Quintvale", then APP_DIR itself, when a folder cannot be created.
std::filesystem::path DATA_DIR();

// Tests and the sandbox launcher point the data folder elsewhere before first use.
void set_data_dir(const std::filesystem::path& dir);

std::filesystem::path CONFIG_FILE();   // "config.json"
std::filesystem::path HISTORY_FILE();  // "post_history.csv"
std::filesystem::path LOG_FILE();      // "app.log"
std::filesystem::path ERROR_LOG();     // "errors.log"

// folder/name when `name` (a stored value: a page id, a kind name) names one entry inside
// `folder`; absent when it would leave it or name the folder itself (empty, ".", "..",
// separators, a drive or root, a NUL).
std::optional<std::filesystem::path> child_path(const std::filesystem::path& folder,
                                                std::string_view name);

// Resolves the data folder from the environment, as at start-up (no caching).
std::filesystem::path resolve_data_dir();

}  // namespace app
