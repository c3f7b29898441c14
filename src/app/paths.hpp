// Where the program keeps its data.
#pragma once

#include <filesystem>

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

// Resolves the data folder from the environment, as at start-up (no caching).
std::filesystem::path resolve_data_dir();

}  // namespace app
