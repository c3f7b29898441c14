#include "engine/calendar.hpp"

#include <gtest/gtest.h>

#include "app/paths.hpp"
#include "engine/preview.hpp"
#include "engine/schedule.hpp"
#include "fake_host.hpp"
#include "fake_poster.hpp"
#include "reel_folder.hpp"
#include "support/test_support.hpp"

using app::Json;
using engine_test::block_bad;
using engine_test::NOW;
using testing_support::TempDir;
using testing_support::write_file;
namespace fs = std::filesystem;

namespace {

class Calendar : public ::testing::Test {
  protected:
    void SetUp() override {
        app::set_data_dir(data.path());
        for (auto n : {"r1.mp4", "r2.mp4", "r3bad.mp4", "r4.mp4", "r5.mp4", "r6.mp4", "r7.mp4"})
            write_file(data / "reels" / n, "x");
        for (auto n : {"v1.mp4", "v2.mp4"}) write_file(data / "videos" / n, "x");
    }
    // A scheduled reel kind (2 a day over 3 days at 10:00 and 12:00) and videos at once.
    Json doc() {
        Json a = {{"page_id", "1"},
                  {"name", "Alpha"},
                  {"account_id", "acc"},
                  {"account_name", "Acc"},
                  {"reel_enabled", true},
                  {"reel_folder", (data / "reels").string()},
                  {"reel_per_day", 2},
                  {"reel_mode", "schedule"},
                  {"reel_sched_days", 3},
                  {"reel_sched_gap", 120},
                  {"reel_sched_time", "10:00"},
                  {"video_enabled", true},
                  {"video_folder", (data / "videos").string()},
                  {"video_per_day", 1}};
        Json b = {{"page_id", "2"},
                  {"name", "Beta"},
                  {"account_id", "gone"},
                  {"reel_enabled", true},
                  {"reel_folder", (data / "reels").string()}};
        return {{"pages", {a, b}}, {"account_status", {{"gone", "logout"}}}};
    }
    TempDir data;
};

}  // namespace

TEST_F(Calendar, PlacesThePreviewsItemsOnTheDaysOfTheirSlots) {
    engine::LastStatus statuses = {
        {engine::history_key("Alpha", "reel", "r2.mp4"), "failed"},
        {engine::history_key("Alpha", "video", "v1.mp4"), "unconfirmed"}};
    Json cal = engine::calendar_run(doc(), "2026-03-09", "2026-03-11", std::nullopt, NOW, block_bad,
                                    statuses);
    ASSERT_EQ(cal["ok"], true) << cal.dump(1);
    ASSERT_EQ(cal["days"].size(), 3u);
    auto files = [&](const Json& items) {
        std::vector<std::string> out;
        for (const auto& it : items)
            out.push_back(it["file"].get<std::string>() + "@" +
                          (it["at"].is_string() ? it["at"].get<std::string>().substr(5) : "-"));
        return out;
    };
    // 10:00 today is within 20 minutes of 09:45: the first slot is tomorrow.
    EXPECT_EQ(cal["days"][0]["date"], "2026-03-09");
    EXPECT_EQ(cal["days"][0]["items"], Json::array());
    EXPECT_EQ(files(cal["days"][1]["items"]),
              (std::vector<std::string>{"r1.mp4@03-10 10:00", "r2.mp4@03-10 12:00"}));
    EXPECT_EQ(files(cal["days"][2]["items"]),
              (std::vector<std::string>{"r4.mp4@03-11 10:00", "r5.mp4@03-11 12:00"}));
    EXPECT_EQ(cal["later"], 2) << "the third day lies after the range";
    // Videos publish when the run reaches the page; the blocked reel takes no slot.
    EXPECT_EQ(files(cal["next_run"]), (std::vector<std::string>{"r3bad.mp4@-", "v1.mp4@-"}));
    EXPECT_EQ(cal["next_run"][0]["verdict"], "blocked");
    EXPECT_EQ(cal["days"][1]["items"][1]["last_status"], "failed");
    EXPECT_EQ(cal["next_run"][1]["last_status"], "unconfirmed");
    EXPECT_TRUE(cal["days"][1]["items"][0]["last_status"].is_null());
    const Json& first = cal["days"][1]["items"][0];
    EXPECT_EQ(first["page"], "Alpha");
    EXPECT_EQ(first["kind"], "reel");
    EXPECT_EQ(first["caption"], "r1");
    EXPECT_EQ(first["verdict"], "ok");
    EXPECT_EQ(cal["skipped"][0]["page"], "Beta");

    // Every scheduled item of the preview is on the day and at the time the preview gives it.
    Json pv = engine::preview_run(doc(), std::string("1"), NOW, block_bad);
    std::vector<std::string> scheduled;
    for (const auto& it : pv["pages"][0]["kinds"][0]["items"])
        if (it["at"].is_string())
            scheduled.push_back(it["file"].get<std::string>() + "@" +
                                it["at"].get<std::string>().substr(5));
    Json wide = engine::calendar_run(doc(), "2026-03-01", "2026-03-31", std::string("1"), NOW,
                                     block_bad, {});
    std::vector<std::string> placed;
    for (const auto& day : wide["days"])
        for (const auto& it : day["items"]) {
            EXPECT_EQ(it["at"].get<std::string>().substr(0, 10), day["date"]);
            placed.push_back(it["file"].get<std::string>() + "@" +
                             it["at"].get<std::string>().substr(5));
        }
    EXPECT_EQ(placed, scheduled);
    EXPECT_EQ(placed.size(), 6u);
    EXPECT_EQ(wide["later"], 0);
    EXPECT_TRUE(wide["skipped"].empty()) << "one page only";

    // The slots are the engine's own.
    auto plan = engine::plan_kind(doc()["pages"][0], "reel", NOW);
    EXPECT_EQ(app::format_local(engine::slot_time(plan, 5, 0), "%m-%d %H:%M"), "03-12 12:00");
    EXPECT_EQ(placed.back(), "r7.mp4@03-12 12:00");
}

TEST_F(Calendar, RefusesBadRangesAndDefaultsToAWeek) {
    struct Case {
        const char* from;
        const char* to;
        const char* reason;
    };
    const Case cases[] = {
        {"2026-02-30", "", "The first day \"2026-02-30\" is not a date (YYYY-MM-DD)."},
        {"2026-03-09", "tomorrow", "The last day \"tomorrow\" is not a date (YYYY-MM-DD)."},
        {"2026-03-09", "2026-03-08", "The last day comes before the first."},
        {"2026-01-01", "2026-03-31", "Show at most 62 days at once."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            engine::calendar_run(doc(), c.from, c.to, std::nullopt, NOW, block_bad, {})["reason"],
            c.reason)
            << c.from << " " << c.to;
    Json week = engine::calendar_run(doc(), "", "", std::nullopt, NOW, block_bad, {});
    EXPECT_EQ(week["from"], "2026-03-09");
    EXPECT_EQ(week["to"], "2026-03-15");
    EXPECT_EQ(week["days"].size(), 7u);
    EXPECT_EQ(engine::calendar_run(doc(), "", "", std::string("9"), NOW, block_bad, {})["ok"],
              false);
}

TEST_F(Calendar, LastStatusComesFromTheLatestHistoryRowOfTheFile) {
    write_file(data / "h.csv",
               "datetime,account,page,kind,file,scheduled_for,caption,status,reason\r\n"
               "2026-03-08 10:00:00,Acc,Alpha,reel,r1.mp4,,c,failed,x\r\n"
               "2026-03-08 11:00:00,Acc,Alpha,reel,r1.mp4,,c,success,\r\n"
               "2026-03-08 12:00:00,Acc,Alpha,reel,r2.mp4,,c,failed,\"a, b\"\r\n"
               "2026-03-08 12:00:00,Acc,Alpha,text,,,c,failed,x\r\n");
    auto st = engine::last_status_by_file(data / "h.csv");
    EXPECT_EQ(st.size(), 2u);
    EXPECT_EQ(st[engine::history_key("Alpha", "reel", "r1.mp4")], "success");
    EXPECT_EQ(st[engine::history_key("Alpha", "reel", "r2.mp4")], "failed");
    EXPECT_TRUE(engine::last_status_by_file(data / "missing.csv").empty());
}

TEST_F(Calendar, HeldBackFilesWaitAndPostNextFilesGoFirstInThePreviewAndTheRun) {
    Json d = doc();
    Json& pg = d["pages"][0];
    pg["video_enabled"] = false;
    pg["reel_mode"] = "immediate";
    pg["reel_per_day"] = 4;
    pg["reel_gap"] = 0;
    pg["reel_skip"] = {"r2.mp4", "gone.mp4"};
    pg["reel_next"] = {"r6.mp4", "r4.mp4", "r2.mp4"};
    d["pages"].erase(1);

    Json pv = engine::preview_run(d, std::nullopt, NOW, block_bad);
    std::vector<std::string> shown;
    for (const auto& it : pv["pages"][0]["kinds"][0]["items"]) shown.push_back(it["file"]);
    EXPECT_EQ(shown,
              (std::vector<std::string>{"r6.mp4", "r4.mp4", "r1.mp4", "r3bad.mp4", "r5.mp4"}))
        << "held-back r2 is not offered even though it is also in the next list";
    Json cal = engine::calendar_run(d, "", "", std::nullopt, NOW, block_bad, {});
    EXPECT_EQ(cal["held"],
              Json::parse(R"([{"page_id": "1", "page": "Alpha", "kind": "reel", "file": "r2.mp4",
                                             "why": "skipped"}])"));
    Json skipped = Json::array();
    skipped.push_back({{"file", "r2.mp4"}, {"path", (data / "reels" / "r2.mp4").string()}});
    EXPECT_EQ(pv["pages"][0]["kinds"][0]["skipped_files"], skipped);

    engine_test::FakeHost host;
    host.set_config(d);
    engine_test::PosterScript script;
    app::FakeClock clock{app::from_local(NOW)};
    engine::EngineDeps deps;
    deps.clock = &clock;
    deps.online = [] { return true; };
    deps.poster_factory = engine_test::factory_for(script);
    deps.preflight = block_bad;
    deps.history_file = data / "post_history.csv";
    engine::Engine(host, deps).run_posting();
    std::vector<std::string> posted;
    for (const auto& p : script.posts)
        posted.push_back(fs::path(*p.video_path).filename().string());
    EXPECT_EQ(posted, (std::vector<std::string>{"r6.mp4", "r4.mp4", "r1.mp4", "r5.mp4"}));
    EXPECT_TRUE(fs::exists(data / "reels" / "r2.mp4")) << "the held-back file stays in its folder";
}
