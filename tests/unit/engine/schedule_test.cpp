/*
 * Checks how a time text, with or without a start date, becomes a local moment to schedule for.
 * The current moment is passed in, so no clock is needed. _next_time takes today or else tomorrow,
 * and _sched_base prefers the given date but falls back to the same rule when that date is of no
 * use. Text that is no time means 10:00, whereas numbers out of range throw.
 */
#include "engine/schedule.hpp"

#include <gtest/gtest.h>

using app::LocalDateTime;

namespace {
LocalDateTime at(int y, int mo, int d, int h, int mi) {
    return {y, mo, d, h, mi, 0};
}
}  // namespace

TEST(Schedule, NextOccurrenceNeedsMoreThanTwentyMinutes) {
    struct Case {
        const char* hhmm;
        LocalDateTime now, expected;
    };
    const Case cases[] = {
        {"10:00", at(2026, 3, 9, 9, 45), at(2026, 3, 10, 10, 0)},   // 15 minutes ahead: tomorrow
        {"10:00", at(2026, 3, 9, 9, 39), at(2026, 3, 9, 10, 0)},    // 21 minutes ahead: today
        {"10:00", at(2026, 3, 9, 9, 40), at(2026, 3, 10, 10, 0)},   // exactly 20: not later
        {"7:5", at(2026, 12, 31, 22, 0), at(2027, 1, 1, 7, 5)},     // across the year end
        {"bad", at(2026, 3, 9, 8, 0), at(2026, 3, 9, 10, 0)},       // unparsable: 10:00
        {"10:00:00", at(2026, 3, 9, 8, 0), at(2026, 3, 9, 10, 0)},  // three parts: 10:00
        {" 18 : 30 ", at(2026, 3, 9, 8, 0), at(2026, 3, 9, 18, 30)},
    };
    for (const auto& c : cases) EXPECT_EQ(engine::_next_time(c.hhmm, c.now), c.expected) << c.hhmm;
}

// A past, empty, impossible (30 February) or unreadable date is ignored, not reported, and the
// next occurrence is used.
TEST(Schedule, BaseUsesAFutureDateOtherwiseTheNextOccurrence) {
    auto now = at(2026, 3, 9, 9, 45);
    EXPECT_EQ(engine::_sched_base("10:00", "2026-04-01", now), at(2026, 4, 1, 10, 0));
    EXPECT_EQ(engine::_sched_base("10:00", "2026-03-01", now), at(2026, 3, 10, 10, 0));
    EXPECT_EQ(engine::_sched_base("10:00", "", now), at(2026, 3, 10, 10, 0));
    EXPECT_EQ(engine::_sched_base("10:00", "2026-02-30", now), at(2026, 3, 10, 10, 0));
    EXPECT_EQ(engine::_sched_base("10:00", "tomorrow", now), at(2026, 3, 10, 10, 0));
    EXPECT_EQ(engine::_sched_base("09:50", "2026-03-09", now), at(2026, 3, 10, 9, 50))
        << "less than 20 minutes ahead";
}

TEST(Schedule, OutOfRangeTimesRaiseInsteadOfFallingBack) {
    auto now = at(2026, 3, 9, 9, 45);
    // "-1:00" reads as a number, so it counts as out of range and does not fall back to 10:00.
    for (const char* bad : {"24:00", "10:60", "-1:00"}) {
        EXPECT_THROW(engine::_next_time(bad, now), engine::ScheduleError) << bad;
        EXPECT_THROW(engine::_sched_base(bad, "2026-04-01", now), engine::ScheduleError) << bad;
    }
    try {
        engine::_next_time("25:00", now);
    } catch (const engine::ScheduleError& e) {
        // The message quotes the text as it was given.
        EXPECT_NE(std::string(e.what()).find("\"25:00\""), std::string::npos);
    }
}
