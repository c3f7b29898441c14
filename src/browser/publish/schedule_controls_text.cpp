#include "browser/publish/schedule_controls_text.hpp"

#include <array>

namespace browser {

namespace {

constexpr std::array<const char*, 12> MONTHS{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool has(std::string_view s, std::string_view part) {
    return s.find(part) != std::string_view::npos;
}

}  // namespace

std::string two_digits(int n) {
    return (n >= 0 && n < 10 ? "0" : "") + std::to_string(n);
}

int hour12(int hour24) {
    int h = hour24 % 12;
    return h == 0 ? 12 : h;
}

std::string meridiem_of(int hour24) {
    return hour24 >= 12 ? "PM" : "AM";
}

std::string format_when(const app::LocalDateTime& dt, std::string_view fmt) {
    std::string out;
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%' || i + 1 == fmt.size()) {
            out += fmt[i];
            continue;
        }
        switch (fmt[++i]) {
            case 'b':
                out += (dt.month >= 1 && dt.month <= 12) ? MONTHS[dt.month - 1] : "???";
                break;
            case 'd':
                out += two_digits(dt.day);
                break;
            case 'm':
                out += two_digits(dt.month);
                break;
            case 'Y':
                out += std::to_string(dt.year);
                break;
            case 'H':
                out += two_digits(dt.hour);
                break;
            case 'I':
                out += two_digits(hour12(dt.hour));
                break;
            case 'M':
                out += two_digits(dt.minute);
                break;
            case 'p':
                out += meridiem_of(dt.hour);
                break;
            case '%':
                out += '%';
                break;
            default:
                out += '%';
                out += fmt[i];
        }
    }
    return out;
}

std::string reel_date_text(const app::LocalDateTime& dt) {
    return format_when(dt, "%b ") + std::to_string(dt.day) + ", " + std::to_string(dt.year);
}

bool time_like(std::string_view value) {
    return has(value, "AM") || has(value, "PM") || (has(value, ":") && value.size() <= 8);
}

bool date_like(std::string_view value) {
    if (time_like(value)) return false;
    if (has(value, ",") || has(value, "20")) return true;
    for (const char* m : MONTHS)
        if (has(value, m)) return true;
    return false;
}

std::string post_date_text(const app::LocalDateTime& dt, std::string_view placeholder_format) {
    bool day_first = placeholder_format.rfind("dd", 0) == 0 || has(placeholder_format, "dd/mm");
    return format_when(dt, day_first ? "%d/%m/%Y" : "%m/%d/%Y");
}

long long civil_seconds(const app::LocalDateTime& dt) {
    return app::civil_minutes(dt) * 60 + dt.second;
}

}  // namespace browser
