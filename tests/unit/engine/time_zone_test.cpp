// Pages in their own time zones: slots are the Page's wall time, days are the Page's days,
// and what the browser types (and the preview's `at`) is the computer's time.
#include "app/time_zone.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <map>

#include "engine/calendar.hpp"
#include "engine/preview.hpp"
#include "engine/schedule.hpp"
#include "fake_host.hpp"
#include "reel_folder.hpp"
#include "support/test_support.hpp"

using app::Json;
using app::LocalDateTime;
using testing_support::write_file;

namespace {

// The computer's zone for one test (the local-time functions read TZ again at tzset()).
class ComputerZone {
  public:
    explicit ComputerZone(const char* tz) : guard_("TZ", std::string(tz)) { tzset(); }

  private:
    // Destroyed last, after the guard has put TZ back.
    struct Reread {
        ~Reread() { tzset(); }
    } reread_;
    testing_support::EnvGuard guard_;
};

std::string stamp(const LocalDateTime& t) {
    return app::format_local(t, "%Y-%m-%d %H:%M");
}

class PageZones : public engine_test::ReelFolderTest {
  protected:
    void SetUp() override {
        engine_test::ReelFolderTest::SetUp();
        if (!app::zones_supported()) GTEST_SKIP() << "this build knows no time zones";
    }
};

}  // namespace

TEST_F(PageZones, SlotsKeepThePagesClockAcrossDaylightSavingChangesInTwoZones) {
    ComputerZone utc("UTC");
    struct Case {
        const char* zone;
        const char* first_day;
        std::vector<std::string> utc_slots;  // 10:00 on three days, as the computer shows it
    };
    const std::vector<Case> cases = {
        // New York moves to summer time in the night to Sunday 8 March 2026.
        {"America/New_York",
         "2026-03-07",
         {"2026-03-07 15:00", "2026-03-08 14:00", "2026-03-09 14:00"}},
        // Berlin in the night to Sunday 29 March 2026.
        {"Europe/Berlin",
         "2026-03-28",
         {"2026-03-28 09:00", "2026-03-29 08:00", "2026-03-30 08:00"}},
    };
    for (const auto& c : cases) {
        Json pg = page({{"timezone", c.zone},
                        {"reel_mode", "schedule"},
                        {"reel_per_day", 1},
                        {"reel_sched_days", 3},
                        {"reel_sched_time", "10:00"},
                        {"reel_sched_date", c.first_day}});
        auto plan = engine::plan_kind(pg, app::PostKind::reel, LocalDateTime{2026, 3, 1, 12, 0, 0});
        std::vector<std::string> got;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(stamp(engine::slot_time(plan, i, 0)).substr(11), "10:00") << c.zone;
            got.push_back(stamp(engine::computer_time(plan, engine::slot_time(plan, i, 0))));
        }
        EXPECT_EQ(got, c.utc_slots) << c.zone;
    }
    // A time the change skips lands after it; a time that comes twice takes the first.
    EXPECT_EQ(
        stamp(app::to_zone(app::from_zone({2026, 3, 8, 2, 30, 0}, "America/New_York"), "UTC")),
        "2026-03-08 07:30");
    EXPECT_EQ(
        stamp(app::to_zone(app::from_zone({2026, 11, 1, 1, 30, 0}, "America/New_York"), "UTC")),
        "2026-11-01 05:30");
    EXPECT_TRUE(app::is_known_zone("Asia/Karachi"));
    EXPECT_TRUE(app::is_known_zone(""));
    EXPECT_FALSE(app::is_known_zone("Mars/Olympus"));
}

TEST_F(PageZones, PreviewGivesTheComputersTimeAndThePagesAndTheRunTypesTheComputers) {
    ComputerZone utc("UTC");
    write_file(media / "a.mp4", "x");
    Json pg =
        page({{"timezone", "Asia/Tokyo"}, {"reel_mode", "schedule"}, {"reel_sched_time", "10:00"}});
    Json doc = {{"pages", Json::array({pg})}, {"accounts", Json::array()}};
    // 09:45 in UTC is 18:45 in Tokyo: the Page's next 10:00 is tomorrow's, 01:00 UTC.
    Json pv =
        engine::preview_run(doc, std::string("100"), engine_test::NOW, engine_test::block_bad);
    const Json& item = pv["pages"][0]["kinds"][0]["items"][0];
    EXPECT_EQ(item["at"], "2026-03-10 01:00") << pv.dump(1);
    EXPECT_EQ(item["at_page"], "2026-03-10 10:00");
    EXPECT_EQ(pv["pages"][0]["kinds"][0]["timezone"], "Asia/Tokyo");

    engine_test::FakeHost host;
    host.set_config(doc);
    engine_test::PosterScript script;
    app::FakeClock clock{app::from_local(engine_test::NOW)};
    engine::Engine eng(host, engine_test::scripted_deps(clock, script, data / "post_history.csv"));
    eng.run_posting();
    ASSERT_EQ(script.posts.size(), 1u);
    ASSERT_TRUE(script.posts[0].schedule_dt);
    EXPECT_EQ(stamp(*script.posts[0].schedule_dt).substr(0, 15), "2026-03-10 01:0")
        << "the browser's fields get the computer's time of the Page's 10:00";
}

TEST_F(PageZones, ADayIsThePagesDayFromItsOwnMidnight) {
    ComputerZone utc("UTC");
    for (auto n : {"a.mp4", "b.mp4", "c.mp4", "d.mp4", "e.mp4"}) write_file(media / n, "x");
    // 06:00 and 18:00 in Tokyo are 21:00 the evening before and 09:00 in UTC: by the
    // computer's days the posts would fall 1, 2, 1; by the Page's they are 2 a day.
    Json pg = page({{"timezone", "Asia/Tokyo"},
                    {"reel_mode", "schedule"},
                    {"reel_per_day", 2},
                    {"reel_sched_days", 2},
                    {"reel_sched_time", "06:00"},
                    {"reel_sched_gap", 720}});
    Json doc = {{"pages", Json::array({pg})}, {"accounts", Json::array()}};
    const LocalDateTime now{2026, 3, 9, 16, 30, 0};  // 01:30 on the 10th in Tokyo
    Json pv = engine::preview_run(doc, std::string("100"), now, engine_test::block_bad);
    const Json& items = pv["pages"][0]["kinds"][0]["items"];
    std::vector<std::string> at, at_page;
    for (const auto& it : items)
        if (it["at"].is_string()) {
            at.push_back(it["at"]);
            at_page.push_back(it["at_page"]);
        }
    EXPECT_EQ(at_page, (std::vector<std::string>{"2026-03-10 06:00", "2026-03-10 18:00",
                                                 "2026-03-11 06:00", "2026-03-11 18:00"}));
    EXPECT_EQ(at, (std::vector<std::string>{"2026-03-09 21:00", "2026-03-10 09:00",
                                            "2026-03-10 21:00", "2026-03-11 09:00"}));
    Json cal = engine::calendar_run(doc, "2026-03-09", "2026-03-12", std::string("100"), now,
                                    engine_test::block_bad, {});
    ASSERT_TRUE(cal["ok"]) << cal.dump(1);
    std::map<std::string, std::size_t> per_day;
    for (const auto& d : cal["days"]) per_day[d["date"]] = d["items"].size();
    EXPECT_EQ(per_day,
              (std::map<std::string, std::size_t>{
                  {"2026-03-09", 0}, {"2026-03-10", 2}, {"2026-03-11", 2}, {"2026-03-12", 0}}))
        << "the calendar counts each Page's day from its own midnight";
    EXPECT_EQ(cal["days"][1]["items"][0]["timezone"], "Asia/Tokyo");
}

TEST_F(PageZones, ASecondRunCountsTheSlotsHeldOnThePagesOwnDays) {
    ComputerZone utc("UTC");
    for (int i = 0; i < 8; ++i) write_file(media / ("v" + std::to_string(i) + ".mp4"), "x");
    Json pg = page({{"timezone", "Asia/Tokyo"},
                    {"reel_mode", "schedule"},
                    {"reel_per_day", 2},
                    {"reel_sched_days", 3},
                    {"reel_sched_time", "06:00"},
                    {"reel_sched_gap", 720}});
    engine_test::FakeHost host;
    host.set_config({{"pages", Json::array({pg})}, {"accounts", Json::array()}});
    engine_test::PosterScript script;
    // 16:30 UTC: 01:30 on the 10th in Tokyo. The first run fills the 10th, 11th and 12th.
    app::FakeClock clock{app::from_local({2026, 3, 9, 16, 30, 0})};
    const auto history = data / "post_history.csv";
    engine::Engine eng(host, engine_test::scripted_deps(clock, script, history));
    EXPECT_EQ(eng.run_posting().first, 6);
    // Half an hour on (02:00 in Tokyo, before the 10th's first slot): nothing is free.
    clock.advance(std::chrono::minutes(30));
    EXPECT_EQ(eng.run_posting().first, 0) << "every Page day already holds its 2";
    // At 01:00 on the 11th in Tokyo (16:00 UTC on the 10th) the run fills the 11th to the
    // 13th: only the 13th is free, at its 06:00 and 18:00.
    clock.advance(std::chrono::minutes(23 * 60 - 30));
    EXPECT_EQ(eng.run_posting().first, 2);
    std::map<std::string, int> per_page_day;
    for (const auto& p : script.posts)
        ++per_page_day[stamp(app::to_zone(app::from_local(*p.schedule_dt), "Asia/Tokyo"))
                           .substr(0, 10)];
    EXPECT_EQ(per_page_day,
              (std::map<std::string, int>{
                  {"2026-03-10", 2}, {"2026-03-11", 2}, {"2026-03-12", 2}, {"2026-03-13", 2}}));
}
