#include "browser/cdp/profile_claim.hpp"

#include <condition_variable>
#include <map>
#include <mutex>

#include "browser/cdp/browser_error.hpp"

namespace cdp {

namespace {

struct Holder {
    std::function<void()> on_request;  // set by offer_hand_over
    int waiting = 0;                   // claims waiting for the folder
};

std::mutex registry_mu;                       // guards open_profiles
std::condition_variable released;             // a folder left open_profiles
std::map<std::string, Holder> open_profiles;  // by canonical folder path

std::string key_of(const std::filesystem::path& dir) {
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(dir, ec), ec);
    return (ec ? dir : canonical).lexically_normal().string();
}

}  // namespace

ProfileClaim::ProfileClaim(const std::filesystem::path& user_data_dir)
    : key_(key_of(user_data_dir)) {
    std::unique_lock lock(registry_mu);
    auto held = open_profiles.find(key_);
    if (held != open_profiles.end() && held->second.on_request) {
        // The holder hands the folder over at its next step: ask, then wait for it.
        auto ask = held->second.on_request;
        ++held->second.waiting;
        lock.unlock();
        ask();
        lock.lock();
        released.wait_for(lock, HAND_OVER_LIMIT, [&] { return !open_profiles.count(key_); });
        if (auto still = open_profiles.find(key_); still != open_profiles.end())
            --still->second.waiting;
    }
    // The wording must not look like Chrome's own lock messages: those start the
    // stale-browser cleanup, which would end our own browser.
    if (!open_profiles.try_emplace(key_).second)
        throw BrowserError("profile folder is open in another browser of this program: " + key_);
}

ProfileClaim::~ProfileClaim() {
    {
        std::lock_guard lock(registry_mu);
        open_profiles.erase(key_);
    }
    released.notify_all();
}

bool ProfileClaim::is_claimed(const std::filesystem::path& user_data_dir) {
    std::lock_guard lock(registry_mu);
    return open_profiles.count(key_of(user_data_dir)) > 0;
}

void ProfileClaim::offer_hand_over(const std::filesystem::path& user_data_dir,
                                   std::function<void()> on_request) {
    std::lock_guard lock(registry_mu);
    if (auto it = open_profiles.find(key_of(user_data_dir)); it != open_profiles.end())
        it->second.on_request = std::move(on_request);
}

bool ProfileClaim::is_requested(const std::filesystem::path& user_data_dir) {
    std::lock_guard lock(registry_mu);
    auto it = open_profiles.find(key_of(user_data_dir));
    return it != open_profiles.end() && it->second.waiting > 0;
}

}  // namespace cdp
