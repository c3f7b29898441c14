// Page time zones on Windows, which has no zone database of its own: the program reads the
// IANA data in "tzdata" beside it (as the installer puts it), and converts on both sides of
// daylight-saving changes.
#include "app/time_zone.hpp"

#include <gtest/gtest.h>

namespace {

std::string stamp(const app::LocalDateTime& t) {
    return app::format_local(t, "%Y-%m-%d %H:%M");
}

TEST(TimeZones, ThePagesZoneComesFromTheDataBesideTheProgram) {
    ASSERT_TRUE(app::zones_supported()) << "no zone data in tzdata beside the program";
    EXPECT_TRUE(app::is_known_zone("Asia/Tokyo"));
    EXPECT_FALSE(app::is_known_zone("Mars/Olympus"));
    struct Case {
        const char* zone;
        app::LocalDateTime wall;  // the Page's 10:00
        const char* utc;
    };
    const std::vector<Case> cases = {
        {"Asia/Tokyo", {2026, 3, 10, 10, 0, 0}, "2026-03-10 01:00"},
        // New York's spring change in the night to Sunday 8 March 2026, its autumn one in the
        // night to Sunday 1 November.
        {"America/New_York", {2026, 3, 7, 10, 0, 0}, "2026-03-07 15:00"},
        {"America/New_York", {2026, 3, 8, 10, 0, 0}, "2026-03-08 14:00"},
        {"America/New_York", {2026, 10, 31, 10, 0, 0}, "2026-10-31 14:00"},
        {"America/New_York", {2026, 11, 1, 10, 0, 0}, "2026-11-01 15:00"},
        // A time the change skips lands after it.
        {"America/New_York", {2026, 3, 8, 2, 30, 0}, "2026-03-08 07:30"},
    };
    for (const auto& c : cases) {
        const auto moment = app::from_zone(c.wall, c.zone);
        EXPECT_EQ(stamp(app::to_zone(moment, "UTC")), c.utc) << c.zone << " " << stamp(c.wall);
        if (c.wall.hour == 10) {
            EXPECT_EQ(stamp(app::to_zone(moment, c.zone)), stamp(c.wall)) << c.zone;
        }
    }
}

}  // namespace
