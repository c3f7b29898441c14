#include "browser/cdp/profile_claim.hpp"

#include <mutex>
#include <set>

#include "browser/cdp/browser_error.hpp"

namespace cdp {

namespace {

std::mutex registry_mu;               // guards open_profiles
std::set<std::string> open_profiles;  // canonical folder paths

std::string key_of(const std::filesystem::path& dir) {
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(dir, ec), ec);
    return (ec ? dir : canonical).lexically_normal().string();
}

}  // namespace

ProfileClaim::ProfileClaim(const std::filesystem::path& user_data_dir)
    : key_(key_of(user_data_dir)) {
    std::lock_guard lock(registry_mu);
    // The wording must not look like Chrome's own lock messages: those start the
    // stale-browser cleanup, which would end our own browser.
    if (!open_profiles.insert(key_).second)
        throw BrowserError("profile folder is open in another browser of this program: " + key_);
}

ProfileClaim::~ProfileClaim() {
    std::lock_guard lock(registry_mu);
    open_profiles.erase(key_);
}

bool ProfileClaim::is_claimed(const std::filesystem::path& user_data_dir) {
    std::lock_guard lock(registry_mu);
    return open_profiles.count(key_of(user_data_dir)) > 0;
}

}  // namespace cdp
