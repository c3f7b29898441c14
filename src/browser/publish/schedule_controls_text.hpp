// The texts the schedule controls type and log, from a local date and time: English month
// names and the 12-hour clock regardless of the system's locale.
#pragma once

#include <string>
#include <string_view>

#include "app/clock.hpp"

namespace browser {

// strftime-like text with %b (Jan..Dec), %d, %m, %Y, %H, %I (01..12), %M and %p (AM/PM).
std::string format_when(const app::LocalDateTime& dt, std::string_view fmt);
// The reel date field's text: "Jul 4, 2026" (the day without a leading zero).
std::string reel_date_text(const app::LocalDateTime& dt);
// The hour on a 12-hour clock, 1..12 (midnight and noon are 12).
int hour12(int hour24);
// "PM" from 12:00 on, else "AM".
std::string meridiem_of(int hour24);
// Two digits, zero-padded.
std::string two_digits(int n);

// Classification of a reel composer input by the value it shows.
bool time_like(std::string_view value);
bool date_like(std::string_view value);

// The post composer's date text in the order its placeholder asks for: day first when the
// placeholder (lower-cased, blanks removed) begins with "dd" or holds "dd/mm".
std::string post_date_text(const app::LocalDateTime& dt, std::string_view placeholder_format);

// Seconds-precision ordering of two local times of the same calendar.
long long civil_seconds(const app::LocalDateTime& dt);

}  // namespace browser
