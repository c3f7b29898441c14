// The named pipe that stands for a local socket path on Windows.
#pragma once

#include <filesystem>
#include <string>

namespace platform::win {

// "\\.\pipe\quintvale-" and a hash of the absolute, lower-cased path.
std::wstring pipe_name(const std::filesystem::path& path);

// The pipe's security descriptor: "D:P(A;;GA;;;<this user's SID>)", a protected access
// list whose only entry gives this user full access. Throws PlatformError when the SID
// cannot be read.
std::wstring user_only_sddl();

}  // namespace platform::win
