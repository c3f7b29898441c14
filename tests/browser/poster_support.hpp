// Helpers of the Poster tests: one practice site per test program with the program's
// origins pointed at it, a data folder of its own, log capture, and the Chrome processes
// left on a profile.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/clock.hpp"
#include "app/json.hpp"
#include "browser/publish/poster.hpp"
#include "sandbox/practice_site.hpp"

namespace poster_tests {

// The practice site of this program, started (with QUINT_WWW_ORIGIN,
// QUINT_BUSINESS_ORIGIN, QUINT_SPEED=0.02 unless set, and a temporary data folder) on
// the first call.
sandbox::PracticeSite& site();
// Stops the site; while stopped, every navigation to it fails.
void stop_site();
// Starts a fresh site on the same port (switches at their defaults).
void restart_site();

// A small file standing for a video, in a temporary folder; its path.
std::string video_file(const std::string& name);

// Log lines of a Poster, kept for the checks.
class LogLines {
  public:
    app::LogFn fn();
    std::vector<std::string> lines() const;
    bool has(const std::string& part) const;
    // Every line, one per row (for failure messages).
    std::string text() const;
    void clear();

  private:
    mutable std::mutex mu_;  // guards lines_
    std::vector<std::string> lines_;
};

// The local time `minutes` from now, on the whole minute.
app::LocalDateTime minutes_from_now(long long minutes);
// "YYYY-MM-DD HH:MM", the form of the site's publication record.
std::string stamp(const app::LocalDateTime& t);
// The one publication the site recorded (a failed expectation when there is not exactly one).
app::Json only_publication();

// Logs the Poster's browser in as a practice account (sets its c_user cookie).
void login(browser::Poster& poster, const std::string& user_id);
// The first standing page of a practice account.
std::string first_page_of(const std::string& user_id);

// How many processes still have the profile folder on their command line.
int chromes_on(const std::string& profile_name);
// Waits (up to 10 s) until no process holds the profile; true when none does.
bool no_chrome_left(const std::string& profile_name);

}  // namespace poster_tests
