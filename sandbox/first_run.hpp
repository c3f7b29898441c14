// The guided first run of the practice site (`./run --sandbox`): a data folder of its own,
// prepared once with one practice account logged in and one page with a few sample files,
// and a record of what was published that outlives the site.
#pragma once

#include <filesystem>

#include "sandbox/practice_site.hpp"

namespace sandbox {

// The practice account the first run logs in.
inline constexpr const char* FIRST_RUN_USER = "100001";
inline constexpr const char* FIRST_RUN_USER_NAME = "Ayesha Khan";
// Files of the practice data folder `root` (the app's LOCALAPPDATA).
inline constexpr const char* RECORD_FILE = "practice-site-published.json";
inline constexpr const char* SAMPLE_FOLDER = "sample-reels";

// When root/Quintvale holds no config.json yet: logs FIRST_RUN_USER into its browser profile
// on `site` (a real browser), writes a few sample files under root/SAMPLE_FOLDER and a
// configuration with that account and its first page, whose reels come from those files.
// Returns false when the folder was prepared before (nothing is touched). Errors of the
// browser reach the caller.
bool prepare_first_run(const std::filesystem::path& root, const PracticeSite& site);

// Appends the site's publications to root/RECORD_FILE (a JSON array, oldest first), keeping
// those of earlier sessions. Returns the file.
std::filesystem::path keep_record(const std::filesystem::path& root, const PracticeSite& site);

}  // namespace sandbox
