// page_times: the newest successful post of each asked-for page from the history file, and
// the next post worked out as the queue preview works it out, on a fake clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/clock.hpp"
#include "bridge/api.hpp"
#include "engine/history.hpp"
#include "support/test_support.hpp"

using app::Json;
using testing_support::TempDir;
using testing_support::write_file;

namespace fs = std::filesystem;

namespace {

// Asks the page_times command about pages set up in a temporary folder and compares its answer
// with the history file and with the preview command. A test writes the media folders and the
// config, opens the API on a clock fixed at 2026-03-09 09:45, and may write a history file before
// it asks. Files pass or fail by their name alone, and a counter of these checks shows how much
// work an answer took.
const std::string HEADER =
    "datetime,account,page,kind,file,scheduled_for,caption,status,reason\r\n";

// Fixture that owns the data folder, the clock and the API. open() has to come before times() or
// times_of(), which use the API it makes.
class PageTimes : public ::testing::Test {
  protected:
    // Points the settings folder into the temporary directory before any API exists, so the tests
    // stay away from the user's own settings.
    void SetUp() override { setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1); }
    // Waits for background work before the variable goes away. api is null when a test ended
    // before open().
    void TearDown() override {
        if (api) api->wait_idle();
        unsetenv("XDG_CONFIG_HOME");
    }
    // Writes config.json first, because the API is built on that folder right after. Keys in extra
    // are added at the top level beside "pages" and replace a key of the same name.
    void open(const Json& pages, Json extra = Json::object()) {
        Json config = {{"pages", pages}};
        config.update(extra);
        write_file(dir / "data" / "config.json", config.dump());
        bridge::ApiOptions o;
        o.data_dir = dir / "data";
        o.auto_analytics_loop = false;
        o.engine_deps.clock = &clock;
        // Files whose name holds "bad" do not pass; every probe is counted.
        o.engine_deps.preflight = [this](app::PostKind, const std::string& path) {
            ++probes;
            // A verdict left as it is made counts as a pass; a file is refused only by the blocked
            // level set below.
            media::Verdict v;
            if (fs::path(path).filename().string().find("bad") != std::string::npos) {
                v.level = media::Level::blocked;
                v.findings.push_back({media::Level::blocked, "reel is 94.2 s; reels are 3–90 s"});
            }
            return v;
        };
        api = std::make_unique<bridge::Api>(std::move(o));
    }
    // Replaces the whole file, header included; a test that wants to add a row has to append to it
    // itself.
    void history(const std::string& rows) {
        write_file(dir / "data" / "post_history.csv", HEADER + rows);
    }
    // Wraps ids once more, as the command's single argument: a list ["1"] is sent as [["1"]].
    Json times(const Json& ids) { return api->call("page_times", Json::array({ids})).value; }
    Json times_of(const std::string& id) { return times(Json::array({id}))["pages"][id]; }
    fs::path folder(const std::string& name, std::initializer_list<const char*> files) {
        for (auto f : files) write_file(dir / name / f, "x");
        return dir / name;
    }

    TempDir dir;
    // The expected times below rest on this moment: a slot at 18:30 is still ahead today, one at
    // 08:00 has passed.
    app::FakeClock clock{app::from_local({2026, 3, 9, 9, 45, 0})};
    // Counts calls of the file check. It is never reset by the fixture, so a test sets it to 0
    // before the question it measures.
    int probes = 0;
    // Declared last so that it is destroyed first: the API holds a pointer to clock, and its file
    // check writes to probes through this object.
    std::unique_ptr<bridge::Api> api;
};

// Uses one word as both the account's id and its name, so the same value matches the account
// column of the history and the keys of account_status.
Json page(const std::string& id, const std::string& name, const std::string& account) {
    return {{"page_id", id}, {"name", name}, {"account_id", account}, {"account_name", account}};
}

}  // namespace

TEST_F(PageTimes, LastPostedIsTheNewestSuccessNeverAFailedOrUnconfirmedRow) {
    // Names and accounts are chosen to separate two rules. A row whose account and page name both
    // fit belongs to that page; a row under another account's name counts only if a single page
    // has the name. So "Renamed" gets Bilal's row, while the row of "Old Name" goes to neither
    // "Same Name" page.
    open(Json::array({page("1", "Chai Corner", "Ayesha"), page("2", "Only Failures", "Ayesha"),
                      page("3", "Nothing Yet", "Ayesha"), page("4", "Renamed", "Bilal Two"),
                      page("5", "Same Name", "Ayesha"), page("6", "Same Name", "Bilal"),
                      page("7", "Twin", "Ayesha"), page("8", "Twin", "Bilal")}));
    // The rows for pages 4 and 8 stand after the broken one, so they are found only if reading
    // goes on past it. "immediate" in scheduled_for comes back as null, a real time as it is
    // written.
    history(
        "2026-03-08 09:00:00,Ayesha,Chai Corner,reel,a.mp4,immediate,cap,success,\r\n"
        "2026-03-08 10:00:00,Ayesha,Chai Corner,video,v.mp4,2026-03-09 14:07,cap,success,\r\n"
        // A broken row between them is left out, not the end of the reading.
        "2026-03-08 10:30:00,Ayesha,Chai Corner,reel,\"never closed,success,\r\n"
        "2026-03-08 11:00:00,Ayesha,Chai Corner,reel,b.mp4,immediate,cap,failed,upload failed\r\n"
        "2026-03-08 12:00:00,Ayesha,Chai Corner,reel,c.mp4,immediate,cap,unconfirmed,reel NOT "
        "confirmed\r\n"
        "2026-03-08 12:30:00,Ayesha,Only Failures,reel,d.mp4,immediate,cap,failed,x\r\n"
        "2026-03-08 12:40:00,Ayesha,Only Failures,reel,e.mp4,immediate,cap,unconfirmed,x\r\n"
        "2026-03-08 13:00:00,Bilal,Renamed,image,i.jpg,immediate,cap,success,\r\n"
        "2026-03-08 14:00:00,Old Name,Same Name,reel,s.mp4,immediate,cap,success,\r\n"
        "2026-03-08 15:00:00,Bilal,Twin,story,t.mp4,immediate,cap,success,\r\n");
    struct Case {
        const char* id;
        Json last;
        const char* why;
    };
    const Case cases[] = {
        {"1",
         {{"time", "2026-03-08 10:00:00"},
          {"kind", "video"},
          {"file", "v.mp4"},
          {"scheduled_for", "2026-03-09 14:07"}},
         "the newest success; failed and unconfirmed rows after it are no posts"},
        {"2", nullptr, "only failed and unconfirmed rows"},
        {"3", nullptr, "no row at all"},
        {"4",
         {{"time", "2026-03-08 13:00:00"},
          {"kind", "image"},
          {"file", "i.jpg"},
          {"scheduled_for", nullptr}},
         "rows written before the account was renamed"},
        {"5", nullptr, "two pages have the name and neither account wrote the row"},
        {"7", nullptr, "the row is the other account's page of the same name"},
        {"8",
         {{"time", "2026-03-08 15:00:00"},
          {"kind", "story"},
          {"file", "t.mp4"},
          {"scheduled_for", nullptr}},
         "its own account's row"},
    };
    const Json all = times(Json::array({"1", "2", "3", "4", "5", "7", "8"}));
    ASSERT_EQ(all["ok"], true) << all.dump();
    for (const auto& c : cases)
        EXPECT_EQ(all["pages"][c.id]["last_posted"], c.last) << c.id << ": " << c.why;

    // A new row is seen by the next question (the reading is kept only while the file is the same).
    std::ofstream(dir / "data" / "post_history.csv", std::ios::app)
        << "2026-03-09 09:40:00,Ayesha,Nothing Yet,text,(text post),immediate,hello,success,\r\n";
    // The stream above is a temporary, closed at the end of its statement, so the row is on disk
    // before this question. Page 3 had no post a moment ago; page 1 must keep its answer.
    EXPECT_EQ(times_of("3")["last_posted"]["file"], "(text post)");
    EXPECT_EQ(times_of("1")["last_posted"]["file"], "v.mp4");
}

TEST_F(PageTimes, WithoutAHistoryFileNoPageHasPosted) {
    // history() is not called, so there is no file at all, and the page has no kind switched on,
    // which gives the reason in "skipped".
    open(Json::array({page("1", "Chai Corner", "Ayesha")}));
    EXPECT_EQ(times(Json::array({"1"})), (Json{{"ok", true},
                                               {"pages",
                                                {{"1",
                                                  {{"next_post", nullptr},
                                                   {"skipped", "no post type ticked with a source"},
                                                   {"last_posted", nullptr}}}}}}));
}

TEST_F(PageTimes, NextPostIsThePreviewsFirstFileForScheduledAndImmediateKinds) {
    // ep1bad.mp4 comes first by name but fails the check, so ep2.mp4 is the first reel that can go
    // out.
    const fs::path reels = folder("reels", {"ep1bad.mp4", "ep2.mp4", "ep3.mp4", "ep4.mp4"});
    const fs::path videos = folder("videos", {"v1.mp4", "v2.mp4"});
    // No reel_mode is given, so the reels go out at once: the answer is "next run" with no latest
    // time.
    Json at_once = page("1", "At Once", "Ayesha");
    at_once.update({{"reel_enabled", true}, {"reel_folder", reels.string()}, {"reel_per_day", 3}});
    Json scheduled = page("2", "Scheduled", "Ayesha");
    scheduled.update({{"video_enabled", true},
                      {"video_folder", videos.string()},
                      {"video_per_day", 2},
                      {"video_mode", "schedule"},
                      {"video_sched_time", "18:30"},
                      {"video_sched_gap", 90}});
    // Both kinds: the reel is scheduled for tomorrow, the video goes out as the run reaches
    // the page, so the video is what the page posts next.
    Json both = page("3", "Both", "Ayesha");
    both.update({{"reel_enabled", true},
                 {"reel_folder", reels.string()},
                 {"reel_mode", "schedule"},
                 {"reel_sched_time", "08:00"},
                 {"video_enabled", true},
                 {"video_folder", videos.string()},
                 {"video_done", {"v1.mp4"}}});
    open(Json::array({at_once, scheduled, both}));

    struct Case {
        const char* id;
        Json next;
        int probes;  // each kind is probed only up to its first file that passes
    };
    // The counts follow from the folders. Page 1 checks ep1bad and ep2, so 2; page 2 checks v1
    // only, so 1; page 3 checks the same two reels and then v2, so 3. The finished v1 is not
    // checked again.
    const Case cases[] = {
        {"1",
         {{"time", "next run"},
          {"time_latest", nullptr},
          {"kind", "reel"},
          {"file", "ep2.mp4"},
          {"label", "ep2.mp4"}},
         2},
        {"2",
         {{"time", "2026-03-09 18:30"},
          {"time_latest", "2026-03-09 18:34"},
          {"kind", "video"},
          {"file", "v1.mp4"},
          {"label", "v1.mp4"}},
         1},
        {"3",
         {{"time", "next run"},
          {"time_latest", nullptr},
          {"kind", "video"},
          {"file", "v2.mp4"},
          {"label", "v2.mp4"}},
         3},
    };
    for (const auto& c : cases) {
        // Starts from 0 for each page, so checks made in the round before, by the preview as well,
        // are not counted.
        probes = 0;
        const Json got = times_of(c.id);
        EXPECT_EQ(got["next_post"], c.next) << c.id << ": " << got.dump();
        EXPECT_EQ(got["skipped"], nullptr) << c.id;
        EXPECT_EQ(probes, c.probes) << c.id;
        // The queue preview's first file that passes, at the same slot.
        const Json pv = api->call("preview", {c.id}).value["pages"][0]["kinds"];
        // Stays false if the preview lacks the kind or has no file that passes, so a missing entry
        // fails the test too.
        bool agrees = false;
        for (const auto& kind : pv) {
            if (kind["kind"] != c.next["kind"]) continue;
            for (const auto& item : kind["items"]) {
                if (item["verdict"] == "blocked") continue;
                // The two commands write an immediate post differently: page_times says "next run"
                // where the preview's "at" is null.
                agrees =
                    item["file"] == c.next["file"] &&
                    item["at"] == (c.next["time"] == "next run" ? Json(nullptr) : c.next["time"]);
                // Only the first file that is not blocked matters; later ones are further down the
                // queue.
                break;
            }
        }
        EXPECT_TRUE(agrees) << c.id << ": the preview says " << pv.dump();
    }

    // The slot moves with the clock as the preview's does: after 18:10 today's slot is gone.
    clock.advance(std::chrono::hours(9));
    EXPECT_EQ(times_of("2")["next_post"]["time"], "2026-03-10 18:30");
}

TEST_F(PageTimes, APageTheRunPassesOverHasNoNextPostAndSaysWhy) {
    const fs::path reels = folder("reels", {"ep1.mp4"});
    // The account "gone" is marked as logged out through account_status in the config below; the
    // page itself is set up well.
    Json logged_out = page("1", "Logged Out", "gone");
    logged_out.update({{"reel_enabled", true}, {"reel_folder", reels.string()}});
    Json off = page("2", "Off", "Ayesha");
    off.update({{"enabled", false}, {"reel_enabled", true}, {"reel_folder", reels.string()}});
    Json empty = page("3", "All Posted", "Ayesha");
    empty.update(
        {{"reel_enabled", true}, {"reel_folder", reels.string()}, {"reel_done", {"ep1.mp4"}}});
    open(Json::array({logged_out, off, empty}), {{"account_status", {{"gone", "logout"}}}});
    const Json all = times(Json::array({"1", "2", "3"}))["pages"];
    EXPECT_EQ(all["1"]["next_post"], nullptr);
    EXPECT_EQ(all["1"]["skipped"], "account logged out — log in again before the run");
    EXPECT_EQ(all["2"]["next_post"], nullptr);
    EXPECT_EQ(all["2"]["skipped"], "page is switched off");
    EXPECT_EQ(all["3"]["next_post"], nullptr) << "every file posted: nothing is waiting";
    // No reason here: the page is not passed over, it just has no file left, which sets it apart
    // from the two above.
    EXPECT_EQ(all["3"]["skipped"], nullptr);
}

TEST_F(PageTimes, IdsAreRefusedUnlessEveryOneNamesAPage) {
    open(Json::array({page("1", "Chai Corner", "Ayesha"), page("22", "Second", "Ayesha")}));
    // One unknown id turns the whole question down, although page 1 exists.
    EXPECT_EQ(times(Json::array({"1", "99"})),
              (Json{{"ok", false}, {"reason", "No page with id 99."}}));
    EXPECT_EQ(times(Json::array())["pages"], Json::object());
    EXPECT_EQ(api->call("page_times", Json::array()).value["pages"], Json::object()) << "not given";
    EXPECT_TRUE(times("1")["pages"].contains("1")) << "one id as text";
    EXPECT_TRUE(times(Json::array({22}))["pages"].contains("22")) << "a number is its digits";
    // An entry that is neither text nor a number cannot be an id, so the list is refused with a
    // different reason than an unknown id gets.
    EXPECT_EQ(times(Json::array({"1", Json{{"a", 1}}})),
              (Json{{"ok", false}, {"reason", "page_times takes a list of page ids."}}));
}
