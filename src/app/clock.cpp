#include "app/clock.hpp"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <numeric>
#include <thread>

#include "platform/diagnostics.hpp"

namespace app {

LocalDateTime to_local(TimePoint t) {
    std::time_t tt = std::chrono::system_clock::to_time_t(t);
    const std::tm tm = platform::local_tm(tt);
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
    // Lets mktime decide whether summer time applies; zero would declare standard time and shift
    // summer moments in zones that have it.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

TimePoint RealClock::now() {
    return std::chrono::system_clock::now();
}

void RealClock::sleep_for(Duration d, Event* wake) {
    // A zero or negative wait returns at once, without looking at wake.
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

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
long long days_from_civil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last: January and February belong to
    // the year before. 1970-01-01 becomes year 1969, era 4, yoe 369, doy 306 and doe 135080; 4 *
    // 146097 + 135080 - 719468 gives 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Inverse of days_from_civil: splits the day count into 400-year eras of 146097 days, then undoes
// the March-based year, adding one back for January and February.
void civil_from_days(long long z, int& y, int& m, int& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

LocalDateTime from_civil_minutes(long long total, int second) {
    // Rounds down, also below zero, so that rest stays within 0..1439. A total of -1 gives day -1
    // and rest 1439, which is 1969-12-31 23:59.
    long long days = total >= 0 ? total / 1440 : -((-total + 1439) / 1440);
    long long rest = total - days * 1440;
    LocalDateTime out;
    civil_from_days(days, out.year, out.month, out.day);
    out.hour = static_cast<int>(rest / 60);
    out.minute = static_cast<int>(rest % 60);
    out.second = second;
    return out;
}

}  // namespace

long long civil_minutes(const LocalDateTime& lt) {
    return days_from_civil(lt.year, static_cast<unsigned>(lt.month),
                           static_cast<unsigned>(lt.day)) *
               1440 +
           lt.hour * 60 + lt.minute;
}

LocalDateTime add_minutes(const LocalDateTime& lt, long long minutes) {
    return from_civil_minutes(civil_minutes(lt) + minutes, lt.second);
}

LocalDateTime add_days(const LocalDateTime& lt, long long days) {
    return add_minutes(lt, days * 1440);
}

std::optional<LocalDateTime> parse_local_stamp(std::string_view s) {
    if (s.size() < 16 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':')
        return std::nullopt;
    auto num = [&](std::size_t at, std::size_t len) {
        int v = -1;
        auto [p, ec] = std::from_chars(s.data() + at, s.data() + at + len, v);
        return ec == std::errc() && p == s.data() + at + len ? v : -1;
    };
    int second = 0;
    if (s.size() != 16) {
        if (s.size() != 19 || s[16] != ':') return std::nullopt;
        second = num(17, 2);
    }
    LocalDateTime t{num(0, 4), num(5, 2), num(8, 2), num(11, 2), num(14, 2), second};
    if (t.year < 0 || t.month < 0 || t.day < 0 || t.hour < 0 || t.minute < 0 || t.second < 0 ||
        !valid_local(t))
        return std::nullopt;
    return t;
}

bool valid_local(const LocalDateTime& lt) {
    if (lt.month < 1 || lt.month > 12 || lt.day < 1 || lt.day > 31) return false;
    if (lt.hour < 0 || lt.hour > 23 || lt.minute < 0 || lt.minute > 59 || lt.second < 0 ||
        lt.second > 59)
        return false;
    // The round trip normalises a day the month lacks, so the fields no longer match: 2023-02-29
    // comes back as 2023-03-01.
    LocalDateTime round = add_minutes(lt, 0);
    return round.year == lt.year && round.month == lt.month && round.day == lt.day;
}

std::string format_local(const LocalDateTime& lt, std::string_view fmt) {
    std::string out;
    char buf[16];
    for (size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%' || i + 1 == fmt.size()) {
            out += fmt[i];
            continue;
        }
        char c = fmt[++i];
        int v = c == 'Y'   ? lt.year
                : c == 'm' ? lt.month
                : c == 'd' ? lt.day
                : c == 'H' ? lt.hour
                : c == 'M' ? lt.minute
                : c == 'S' ? lt.second
                           : -1;
        // An unknown letter is copied with its percent sign, so "%%" stays "%%"; a lone '%' at the
        // end was already copied above.
        if (v < 0) {
            out += '%';
            out += c;
            continue;
        }
        std::snprintf(buf, sizeof buf, c == 'Y' ? "%04d" : "%02d", v);
        out += buf;
    }
    return out;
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
        // A zero or negative d is still recorded below, but never moves the time back.
        if (d > Duration::zero()) now_ += d;
        sleeps_.push_back(d);
        hook = hook_;
        t = now_;
    }
    // Called on copies after unlocking, since a hook that calls now() or advance() would otherwise
    // deadlock on mu_.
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
