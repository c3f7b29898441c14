// The process-wide registry of profile folders that a browser of this program has open:
// one user-data folder is never opened by two of our browsers at once.
#pragma once

#include <filesystem>
#include <string>

namespace cdp {

class ProfileClaim {
  public:
    // Claims the folder. Throws BrowserError when another browser of this program holds it.
    explicit ProfileClaim(const std::filesystem::path& user_data_dir);
    ~ProfileClaim();
    ProfileClaim(const ProfileClaim&) = delete;
    ProfileClaim& operator=(const ProfileClaim&) = delete;

    // True when a browser of this program has that folder open.
    static bool is_claimed(const std::filesystem::path& user_data_dir);

  private:
    std::string key_;
};

}  // namespace cdp
