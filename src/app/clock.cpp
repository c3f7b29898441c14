#include "app/clock.hpp"

#include <ctime>
#include <numeric>
#include <thread>

namespace app {

LocalDateTime to_local(TimePoint t) {
    std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

TimePoint from_local(const LocalDateTime& lt) {
    std::tm tm{};
    tm.tm_year = lt.year - 1900;
    tm.tm_mon = lt.month - 1;
    tm.tm_mday = lt.day;
    tm.tm_hour = lt.hour;
    tm.tm_min = lt.minute;
    tm.tm_sec = lt.second;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

TimePoint RealClock::now() { return std::chrono::system_clock::now(); }

void RealClock::sleep_for(Duration d, Event* wake) {
    if (d <= Duration::zero()) return;
    if (wake)
        wake->wait_for(d);
    else
        std::this_thread::sleep_for(d);
}

Clock& real_clock() {
    static RealClock clock;
    return clock;
}

FakeClock::FakeClock(TimePoint start) : now_(start) {}

TimePoint FakeClock::now() {
    std::lock_guard lock(mu_);
    return now_;
}

void FakeClock::sleep_for(Duration d, Event*) {
    std::function<void(TimePoint)> hook;
    TimePoint t;
    {
        std::lock_guard lock(mu_);
        if (d > Duration::zero()) now_ += d;
        sleeps_.push_back(d);
        hook = hook_;
        t = now_;
    }
    if (hook) hook(t);
}

void FakeClock::advance(Duration d) {
    std::lock_guard lock(mu_);
    now_ += d;
}

std::vector<Duration> FakeClock::sleeps() const {
    std::lock_guard lock(mu_);
    return sleeps_;
}

Duration FakeClock::slept() const {
    std::lock_guard lock(mu_);
    return std::accumulate(sleeps_.begin(), sleeps_.end(), Duration::zero());
}

void FakeClock::on_sleep(std::function<void(TimePoint)> hook) {
    std::lock_guard lock(mu_);
    hook_ = std::move(hook);
}

}  // namespace app
