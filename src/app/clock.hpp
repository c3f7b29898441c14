// Time as the engine and the media code see it. Tests use FakeClock, so an hour's gap or
// a 900 s cap runs in microseconds and what was waited can be checked.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/event.hpp"

namespace app {

using Duration = std::chrono::milliseconds;
using TimePoint = std::chrono::system_clock::time_point;

// A local date and time to the minute (schedule slots are local times).
struct LocalDateTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

// Local calendar time of a moment, and back (mktime rules for out-of-range fields, so
// day 32 is the first of the next month).
LocalDateTime to_local(TimePoint t);
TimePoint from_local(const LocalDateTime& lt);

// Wall-clock arithmetic on calendar fields (no time-zone shifts): adding a day keeps the
// time of day.
LocalDateTime add_minutes(const LocalDateTime& lt, long long minutes);
LocalDateTime add_days(const LocalDateTime& lt, long long days);
// Minutes since 1970-01-01 00:00 of the same calendar (for ordering and differences).
long long civil_minutes(const LocalDateTime& lt);
// True when year-month-day names a real date and the time fields are in range.
bool valid_local(const LocalDateTime& lt);
// "YYYY-MM-DD HH:MM", with ":SS" or nothing after it (the history's stamps), as a local
// time; absent for anything else.
std::optional<LocalDateTime> parse_local_stamp(std::string_view s);
// strftime-style text of the fields ("%Y-%m-%d %H:%M" and the like; %Y %m %d %H %M %S only).
std::string format_local(const LocalDateTime& lt, std::string_view fmt);

class Clock {
  public:
    virtual ~Clock() = default;
    // Wall-clock now (local dates and schedule slots are derived from it).
    virtual TimePoint now() = 0;
    // Sleeps for d, waking early when `wake` (if given) is set.
    virtual void sleep_for(Duration d, Event* wake) = 0;
};

class RealClock : public Clock {
  public:
    TimePoint now() override;
    void sleep_for(Duration d, Event* wake) override;
};

// The process-wide real clock.
Clock& real_clock();

// A clock that moves only when something sleeps on it. Thread-safe.
class FakeClock : public Clock {
  public:
    explicit FakeClock(TimePoint start = TimePoint{} + std::chrono::hours(24 * 365 * 50));
    TimePoint now() override;
    void sleep_for(Duration d, Event* wake) override;

    void advance(Duration d);
    // Every sleep, in order.
    std::vector<Duration> sleeps() const;
    // Sum of every sleep.
    Duration slept() const;
    // Called after each sleep with the new time (outside the clock's lock), so a test can
    // change the world at a given moment (set Stop, bring the network back).
    void on_sleep(std::function<void(TimePoint)> hook);

  private:
    mutable std::mutex mu_;  // guards now_, sleeps_ and hook_
    TimePoint now_;
    std::vector<Duration> sleeps_;
    std::function<void(TimePoint)> hook_;
};

}  // namespace app
