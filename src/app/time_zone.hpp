// Time zones of Pages: a Page may post in its own zone (an IANA name such as
// "Asia/Karachi"), while the browser, and so Business Suite's schedule fields, show the
// computer's. The rules come from the IANA time-zone database through the date/tz library:
// the system's tzdata on Linux, the text files in "tzdata" beside the program on Windows.
// A build or an installation without them knows no zone but the computer's: every Page
// then schedules in the computer's time.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/clock.hpp"

namespace app {

// True when this build can convert between zones.
bool zones_supported();
// True when `name` is a zone of the database ("" is the computer's own and is valid too).
bool is_known_zone(const std::string& name);
// The computer's own zone's name ("" when it cannot be told).
std::string computer_zone_name();
// Every zone name of the database, sorted; empty when zones are not supported.
std::vector<std::string> zone_names();

// The wall time of moment `t` in `zone` ("" or an unknown zone: the computer's).
LocalDateTime to_zone(TimePoint t, const std::string& zone);
// The moment at which `zone`'s clocks show `wall`. A time that a daylight-saving change
// skips (02:30 on a spring-forward night) is read with the offset before the change, so it
// lands as far after the change as it was after the hour (03:30); a time that happens twice
// takes the first.
TimePoint from_zone(const LocalDateTime& wall, const std::string& zone);
// `zone`'s wall time as the computer's clock shows that moment.
LocalDateTime zone_to_local(const LocalDateTime& wall, const std::string& zone);

}  // namespace app
