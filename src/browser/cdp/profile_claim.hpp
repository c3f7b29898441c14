// The process-wide registry of profile folders that a browser of this program has open:
// one user-data folder is never opened by two of our browsers at once. A holder may offer
// to hand its folder over (the dashboard's refresh, between two pages): a claim that meets
// such a holder asks for the folder and waits for it instead of failing.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace cdp {

class ProfileClaim {
  public:
    // How long a claim waits for a holder that offered to hand its folder over.
    static constexpr std::chrono::minutes HAND_OVER_LIMIT{5};

    // Claims the folder. When its holder offered to hand it over, asks for it (the holder's
    // callback runs on this thread) and waits up to HAND_OVER_LIMIT. Throws BrowserError
    // when another browser of this program holds it (still, after that wait).
    explicit ProfileClaim(const std::filesystem::path& user_data_dir);
    ~ProfileClaim();
    ProfileClaim(const ProfileClaim&) = delete;
    ProfileClaim& operator=(const ProfileClaim&) = delete;

    // True when a browser of this program has that folder open.
    static bool is_claimed(const std::filesystem::path& user_data_dir);
    // The holder of a claimed folder offers to hand it over: `on_request` is called once
    // when another claim asks for it (on the asking thread, no lock held). The offer ends
    // with the claim. Nothing happens for a folder not claimed.
    static void offer_hand_over(const std::filesystem::path& user_data_dir,
                                std::function<void()> on_request);
    // True when another claim waits for that folder: its holder should close soon.
    static bool is_requested(const std::filesystem::path& user_data_dir);

  private:
    std::string key_;
};

}  // namespace cdp
