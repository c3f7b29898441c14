// The Chrome profile folders of the accounts: where they live, the one-time copy of an
// older profiles folder, the preference seeding before each launch, and the cleanup of a
// leftover Chrome that still holds a profile.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace browser {

// The data folder's "profiles". The first call also copies an older "profiles" folder
// from the program's own folder when this one does not exist yet.
std::filesystem::path PROFILES_DIR();

// Why a name cannot be a profile folder (it would leave the profiles folder: separators,
// "." and ".."); absent for a good name. Commands refuse such a name before they start.
std::optional<std::string> profile_name_problem(const std::string& name);

// PROFILES_DIR + name ("default" for an empty name), created when missing. Throws
// cdp::BrowserError for a name with a problem.
std::filesystem::path _profile_dir(const std::string& name);

// Turns off the password bubble, auto sign-in and the leak check in the profile's
// "Default/Preferences", keeping every other setting. Never fails.
void _seed_prefs(const std::filesystem::path& profile_dir);

// Ends every Chrome whose command line holds the profile folder followed by a blank,
// then removes the profile's lock entries. Never fails.
void _kill_stale_chrome(const std::filesystem::path& profile_dir);

// The match rule of the cleanup, on one command line.
bool holds_profile(const std::string& command_line, const std::filesystem::path& profile_dir);

// The copy of an older profiles folder (exposed for tests): copies `old_dir` to
// `new_dir` when `old_dir` exists, `new_dir` does not, and they differ. Never fails.
void copy_old_profiles(const std::filesystem::path& old_dir, const std::filesystem::path& new_dir);

}  // namespace browser
