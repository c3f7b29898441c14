// A whole posting run through the real program, the real browser and the practice site:
// `quintvale run-once` on a data folder prepared by the test.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "app/config.hpp"
#include "app/paths.hpp"
#include "browser/cdp/browser.hpp"
#include "browser/launch.hpp"
#include "platform/process.hpp"
#include "sandbox/drive_site.hpp"
#include "sandbox/practice_site.hpp"
#include "sandbox/sample_media.hpp"
#include "support/smtp_standin.hpp"
#include "support/test_support.hpp"
#include "unit/net/loopback.hpp"

using app::Json;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
namespace fs = std::filesystem;

namespace {

// Starts the built program as a child process and judges it by exit status, printed output, the
// site's records, the history file and the media folders. SetUp starts a practice site, points the
// program's origins at it through environment variables the child inherits, logs a profile in and
// builds a config in memory. Each test edits that config and the media folder, then calls
// run_program, which writes the config to disk before the program starts. State a run stored in
// config.json therefore survives into the next run only if the test loads it back into the member
// first.
constexpr const char* USER = "100001";

// googletest makes a new fixture object per test, so the site, the temporary folder and the config
// start fresh each time. The environment variables belong to the process and are set again by
// SetUp.
class RunOnce : public ::testing::Test {
  protected:
    void SetUp() override {
        // Port 0 lets the system pick a free one. The origins below contain that port, so the site
        // has to be running before they are set.
        site.start(0);
        data = tmp / "Quintvale";
        setenv("LOCALAPPDATA", tmp.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (tmp / "xdg").c_str(), 1);
        setenv("QUINT_WWW_ORIGIN", site.origin().c_str(), 1);
        setenv("QUINT_BUSINESS_ORIGIN", site.business_origin().c_str(), 1);
        setenv("QUINT_DRIVE_ORIGIN", (site.origin() + "/drive").c_str(), 1);
        setenv("QUINT_DRIVE_DOWNLOAD_URL", (site.origin() + "/drive/download").c_str(), 1);
        // The program's connectivity probe goes to the practice site, so a run needs no outside
        // network.
        setenv("QUINT_ONLINE_PROBES", ("127.0.0.1:" + std::to_string(site.port())).c_str(), 1);
        app::set_data_dir(data);
        // Comes after the origins and the data folder are set, because the browser profile is made
        // under them and the program must find the login there.
        log_in_profile();
        // The numbers tell natural order from plain text order: natural gives clip1, clip2,
        // clip10, plain gives clip1, clip10, clip2.
        for (auto name : {"clip10.mp4", "clip2.mp4", "clip1.mp4"})
            write_file(media / name, sandbox::sample_clip_bytes());
        // Shares its stem with clip1.mp4, which makes it that clip's thumbnail: it has to travel
        // with the clip.
        write_file(media / "clip1.jpg", "thumbnail bytes");
        page_id = site.pages_of(USER)[0]["id"].get<std::string>();
        // Two reels per run out of three clips leaves one behind, which shows that the limit
        // holds.
        Json pg = {{"page_id", page_id},
                   {"name", "Practice Page"},
                   {"token", "browser"},
                   {"account_id", USER},
                   {"account_name", "Ayesha"},
                   {"enabled", true},
                   {"reel_enabled", true},
                   {"reel_folder", media.string()},
                   {"reel_per_day", 2},
                   {"reel_mode", "immediate"},
                   {"reel_gap", 0},
                   {"reel_hashtag_mode", "custom"},
                   {"reel_hashtag_text", "#practice"}};
        config = {{"pages", Json::array({pg})},
                  {"accounts", Json::array()},
                  {"theme", "dark"},
                  {"language", "ur"}};
    }
    void TearDown() override { site.stop(); }

    // The account's profile holds a login of the practice site, as after a login by hand.
    void log_in_profile() {
        auto b = browser::_launch(USER, browser::OFFSCREEN());
        b->first_tab()->navigate(site.origin() + "/__login?user=" + USER + "&next=%2F");
        ASSERT_TRUE(browser::_logged_in(*b));
        // Closed before a test starts the program, which opens the same profile.
        b->close();
    }

    // Runs the program with `args` (after the `env` command `env_prefix`, when given);
    // returns its exit status and fills `output`.
    int run_program(const std::string& env_prefix = "", const std::string& args = "run-once") {
        // Overwrites config.json on every call, including what the previous run stored there.
        app::save_config(config, data / "config.json");
        // The prefix is joined directly to the program path, so it must end in a space. The line
        // goes through a shell, so both "env NAME=value " and a bare "NAME=value " work and affect
        // just the child.
        std::string cmd =
            env_prefix + std::string(QUINT_BINARY_DIR) + "/quintvale " + args + " 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        std::array<char, 4096> buf{};
        output.clear();
        while (fgets(buf.data(), buf.size(), p)) output += buf.data();
        int st = pclose(p);
        // pclose gives a wait status, not the exit code, so it has to be unpacked; -1 stands for
        // an end by a signal.
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    // The first row is the header, so one post gives two rows. Rows end in CRLF, and a tail
    // without it is left out; a file that does not exist yet gives an empty list.
    std::vector<std::string> history_rows() {
        std::string text =
            fs::exists(data / "post_history.csv") ? read_file(data / "post_history.csv") : "";
        std::vector<std::string> rows;
        for (size_t s = 0, e; (e = text.find("\r\n", s)) != std::string::npos; s = e + 2)
            rows.push_back(text.substr(s, e - s));
        return rows;
    }

    TempDir tmp;
    fs::path data;
    // Built from tmp in its initializer, so tmp has to be declared above it.
    fs::path media = tmp / "reels";
    sandbox::PracticeSite site;
    std::string page_id;
    Json config;
    std::string output;
};

}  // namespace

TEST_F(RunOnce, PublishesTheFirstTwoReelsInNaturalOrderAndMovesThem) {
    ASSERT_EQ(run_program(), 0) << output;
    EXPECT_NE(output.find("■ Done.  Summary: 2 posted, 0 failed."), std::string::npos) << output;
    Json pub = site.published();
    ASSERT_EQ(pub.size(), 2u) << pub.dump(1) << output;
    EXPECT_EQ(pub[0]["file"], "clip1.mp4");
    EXPECT_EQ(pub[1]["file"], "clip2.mp4");
    EXPECT_EQ(pub[0]["page_id"], page_id);
    EXPECT_EQ(pub[0]["kind"], "reel");
    EXPECT_EQ(pub[0]["schedule"], "now");
    EXPECT_NE(pub[0]["caption"].get<std::string>().find("clip1"), std::string::npos);
    EXPECT_NE(pub[0]["caption"].get<std::string>().find("#practice"), std::string::npos);
    EXPECT_TRUE(fs::exists(media / "_uploaded" / "clip1.mp4"));
    // The thumbnail moves together with its clip.
    EXPECT_TRUE(fs::exists(media / "_uploaded" / "clip1.jpg"));
    EXPECT_TRUE(fs::exists(media / "_uploaded" / "clip2.mp4"));
    EXPECT_TRUE(fs::exists(media / "clip10.mp4"));
    auto rows = history_rows();
    ASSERT_EQ(rows.size(), 3u);
    // Ends in a comma because the reason field of a plain success is empty.
    EXPECT_TRUE(rows[1].ends_with(",success,"));
    EXPECT_NE(rows[2].find(",reel,clip2.mp4,immediate,"), std::string::npos);
}

TEST_F(RunOnce, PostsWithoutADisplayOnAPrivateVirtualOneThatEndsWithTheRun) {
    config["pages"][0]["reel_per_day"] = 1;
    // A runtime folder of its own makes leftovers recognisable: a display folder inside it, or a
    // process with this path on its command line, can only come from this run.
    fs::path runtime = tmp / "runtime";
    fs::create_directories(runtime);
    ASSERT_EQ(
        run_program("env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR=" + runtime.string() + " "),
        0)
        << output;
    EXPECT_NE(output.find("■ Done.  Summary: 1 posted, 0 failed."), std::string::npos) << output;
    ASSERT_EQ(site.published().size(), 1u) << output;
    for (const auto& e : fs::directory_iterator(runtime))
        EXPECT_FALSE(e.path().filename().string().starts_with("quintvale-display"))
            << "the display's key folder is removed: " << e.path();
    // Looks through the processes of the whole machine, since a display server left behind need
    // not be a child of this test.
    for (const auto& p : platform::list_processes())
        EXPECT_EQ(p.command_line.find(runtime.string()), std::string::npos) << p.command_line;
}

TEST_F(RunOnce, RefusedSharesAreRetriedThenLeaveFailedRowsAndExitStatus2) {
    site.set("refuse", "1");
    // With one clip left, the retries, rows and summary all concern the same file.
    fs::remove(media / "clip2.mp4");
    fs::remove(media / "clip10.mp4");
    // One retry on top of the first attempt makes two presses, both refused, yet a single failed
    // row.
    config["retry_max"] = 1;
    config["retry_cycles"] = 1;
    ASSERT_EQ(run_program(), 2) << output;
    EXPECT_EQ(site.published().size(), 0u);
    for (auto name : {"clip1.mp4", "clip1.jpg"}) EXPECT_TRUE(fs::exists(media / name)) << name;
    EXPECT_FALSE(fs::exists(media / "_uploaded" / "clip1.mp4"));
    EXPECT_NE(output.find("  retry 1/1 — reel NOT confirmed"), std::string::npos) << output;
    auto rows = history_rows();
    ASSERT_EQ(rows.size(), 2u) << output;
    EXPECT_NE(rows[1].find(",reel,clip1.mp4,immediate,"), std::string::npos) << rows[1];
    EXPECT_TRUE(
        rows[1].ends_with(",failed,reel NOT confirmed — marking FAILED (video likely not "
                          "posted). (the page said: Something went wrong. Please try "
                          "again later.)"))
        << rows[1];
    EXPECT_EQ(output.find("  retry 2/"), std::string::npos) << "1 + 1 attempts: " << output;
    EXPECT_NE(output.find("■ Done.  Summary: 0 posted, 1 failed."), std::string::npos) << output;
    EXPECT_NE(output.find("      • Practice Page / clip1.mp4  [file]  reel NOT confirmed"),
              std::string::npos)
        << output;
    // A refusal is a known outcome, so the file must not be put on the list of posts that may
    // still show up.
    Json stored = app::load_config(data / "config.json").doc["pages"][0];
    EXPECT_FALSE(stored.contains("reel_unconfirmed")) << "a refusal is no unconfirmed post";
}

TEST_F(RunOnce, SharesThatGoOutUnconfirmedAreFoundOnThePageAndSettledInTheSameRun) {
    // The site records the post but its confirmation does not arrive, so the program has to look
    // for it on the Page.
    site.set("confirm_lost", "1");
    fs::remove(media / "clip10.mp4");
    ASSERT_EQ(run_program(), 0) << output;
    EXPECT_EQ(site.published().size(), 2u) << "each once: " << output;
    EXPECT_NE(output.find("■ Done.  Summary: 2 posted, 0 failed."), std::string::npos) << output;
    // A retry here would publish a second copy of a post that is already out.
    EXPECT_EQ(output.find("  retry 1/"), std::string::npos) << "no retry: " << output;
    EXPECT_NE(output.find("  ✓ Found on the Page — the post went out; settled as posted."),
              std::string::npos)
        << output;
    Json stored = app::load_config(data / "config.json").doc["pages"][0];
    // The default covers both outcomes that count as settled: the key is absent or its list is
    // empty.
    EXPECT_TRUE(stored.value("reel_unconfirmed", Json::array()).empty()) << stored.dump();
    for (auto name : {"clip1.mp4", "clip2.mp4"})
        EXPECT_TRUE(fs::exists(media / "_uploaded" / name)) << name;
    auto rows = history_rows();
    ASSERT_EQ(rows.size(), 3u) << output;
    // Starts at 1 to pass over the header. The reason tells these rows from a directly confirmed
    // success, whose reason is empty.
    for (size_t i = 1; i < 3; ++i)
        EXPECT_TRUE(rows[i].ends_with(",success,confirmed on the Page")) << rows[i];
}

TEST_F(RunOnce, AStoryThatGoesOutUnconfirmedIsFoundInTheStoriesListAndSettledInTheSameRun) {
    site.set("confirm_lost", "1");
    const fs::path stories = tmp / "stories";
    fs::create_directories(stories);
    sandbox::make_png(stories / "story1.png", 1080, 1350);
    Json& pg = config["pages"][0];
    // Reels are switched off because their folder still holds clips that would be posted as well.
    pg["reel_enabled"] = false;
    pg["story_enabled"] = true;
    pg["story_folder"] = stories.string();
    pg["story_per_day"] = 1;
    pg["story_gap"] = 0;
    ASSERT_EQ(run_program(), 0) << output;
    ASSERT_EQ(site.published().size(), 1u) << "once: " << output;
    EXPECT_EQ(site.published()[0]["kind"], "story");
    EXPECT_NE(output.find("■ Done.  Summary: 1 posted, 0 failed."), std::string::npos) << output;
    EXPECT_NE(output.find("  ✓ Found on the Page — the post went out; settled as posted."),
              std::string::npos)
        << output;
    Json stored = app::load_config(data / "config.json").doc["pages"][0];
    // Stories keep a held list of their own, separate from the one for reels.
    EXPECT_TRUE(stored.value("story_unconfirmed", Json::array()).empty()) << stored.dump();
    EXPECT_TRUE(fs::exists(stories / "_uploaded" / "story1.png"));
    auto rows = history_rows();
    ASSERT_EQ(rows.size(), 2u) << output;
    EXPECT_NE(rows[1].find(",story,story1.png,"), std::string::npos) << rows[1];
    EXPECT_TRUE(rows[1].ends_with(",success,confirmed on the Page")) << rows[1];
}

TEST_F(RunOnce, AShareThatNeverWentOutIsGivenBackAfterTheGracePeriodAndGoesOutOnce) {
    site.set("confirm", "0");  // pressed, never recorded, never confirmed
    fs::remove(media / "clip2.mp4");
    fs::remove(media / "clip10.mp4");
    ASSERT_EQ(run_program(), 2) << output;
    EXPECT_EQ(site.published().size(), 0u);
    EXPECT_NE(output.find("■ Done.  Summary: 0 posted, 1 failed (1 unconfirmed)."),
              std::string::npos)
        << output;
    Json stored = app::load_config(data / "config.json").doc["pages"][0];
    // The file name on this list is what the next run uses to look for the post again.
    EXPECT_EQ(stored["reel_unconfirmed"], Json({"clip1.mp4"}));
    EXPECT_TRUE(fs::exists(media / "clip1.mp4")) << "held while it may still show up";

    // The grace period has passed (0 minutes here): the next run gives it back and posts it.
    site.set("confirm", "1");
    // Without loading the stored config back, run_program would write the old one over it and the
    // held clip would be lost from the list.
    config = app::load_config(data / "config.json").doc;
    // At 0 minutes the waiting time is over at once, so the test needs no delay.
    config["page_proof_grace_min"] = 0;
    ASSERT_EQ(run_program(), 0) << output;
    ASSERT_EQ(site.published().size(), 1u) << output;
    EXPECT_NE(output.find("  ↻ [Practice Page] reel clip1.mp4: not on the Page after 0 min; "
                          "posting it again."),
              std::string::npos)
        << output;
    EXPECT_TRUE(fs::exists(media / "_uploaded" / "clip1.mp4"));
    auto rows = history_rows();
    // The history is added to by both runs: header, then the unconfirmed row of the first, then
    // the failed row that gives the file back and the success of the second.
    ASSERT_EQ(rows.size(), 4u) << output;
    EXPECT_NE(rows[1].find(",unconfirmed,"), std::string::npos) << rows[1];
    EXPECT_TRUE(rows[2].ends_with(",failed,not on the Page after 0 min; posting it again"))
        << rows[2];
    EXPECT_TRUE(rows[3].ends_with(",success,")) << rows[3];
}

TEST_F(RunOnce, ADriveFedKindPostsFromTheCacheDeletesPostedFilesAndNeverFetchesThemAgain) {
    const std::string folder = "qvE2eDriveFolder0001";
    site.drive().add_folder(folder, "Reels to post");
    const char* names[] = {"ep1.mp4", "ep2.mp4", "ep3.mp4"};
    for (int i = 0; i < 3; ++i)
        site.drive().add_file(folder, "qvE2eDriveFile000" + std::to_string(i + 1), names[i],
                              sandbox::sample_clip_bytes());
    // Without a local folder the reels come from the Drive link alone.
    config["pages"][0]["reel_folder"] = "";
    // The folder id has to be picked out of a full share link, with the query after it ignored.
    // SetUp has pointed the Drive addresses at the practice site, so the host in the link is not
    // contacted.
    config["pages"][0]["reel_drive"] =
        "https://drive.google.com/drive/folders/" + folder + "?usp=sharing";

    ASSERT_EQ(run_program(), 0) << output;
    Json pub = site.published();
    ASSERT_EQ(pub.size(), 2u) << output;
    EXPECT_EQ(pub[0]["file"], "ep1.mp4");
    EXPECT_EQ(pub[1]["file"], "ep2.mp4");
    fs::path cache = data / "drive_cache" / page_id / "reel";
    EXPECT_FALSE(fs::exists(cache / "ep1.mp4")) << "posted Drive files are deleted";
    // A local clip is moved to _uploaded after posting, while a Drive file is a cached copy and is
    // deleted.
    EXPECT_FALSE(fs::exists(cache / "_uploaded"));
    Json stored = app::load_config(data / "config.json").doc["pages"][0];
    // Files are remembered by id, not by name, so a deleted cache file is still known as done.
    EXPECT_EQ(stored["reel_drive_done"], (Json{"qvE2eDriveFile0001", "qvE2eDriveFile0002"}));
    // A baseline taken after the first run; the difference later on counts just the downloads of
    // the second.
    int downloads = site.drive().download_requests();

    // The next run keeps the stored list and fetches only the file not yet done.
    config["pages"][0] = stored;
    ASSERT_EQ(run_program(), 0) << output;
    pub = site.published();
    ASSERT_EQ(pub.size(), 3u) << output;
    EXPECT_EQ(pub[2]["file"], "ep3.mp4");
    EXPECT_EQ(site.drive().download_requests() - downloads, 1);
    EXPECT_EQ(app::load_config(data / "config.json").doc["pages"][0]["reel_drive_done"].size(), 3u);
}

TEST_F(RunOnce, ABlockedReelStaysInItsFolderAndOnlyTheGoodOneIsPosted) {
    fs::remove(media / "clip2.mp4");
    fs::remove(media / "clip10.mp4");
    // Tiny but 95 s long: over the reel limit.
    sandbox::make_clip(media / "clip0.mp4", {.width = 64, .height = 112, .seconds = 95, .fps = 2});
    // One good post does not hide the blocked file: the status is 2 as soon as a file was not
    // posted.
    ASSERT_EQ(run_program(), 2) << "a file was not posted: " << output;
    Json pub = site.published();
    ASSERT_EQ(pub.size(), 1u) << pub.dump(1) << output;
    EXPECT_EQ(pub[0]["file"], "clip1.mp4");
    EXPECT_TRUE(fs::exists(media / "clip0.mp4"));
    EXPECT_NE(output.find("  ⚠ File issue (reel is 95.0 s; reels are 3–90 s) — is file ko is run "
                          "me chhoda (kahin move nahi ki), baaki files jari."),
              std::string::npos)
        << output;
    // The blocked file is named only by its header and caption lines and in the failure
    // list: no composer step.
    size_t mentions = 0;
    // Each search starts one character after the last hit, so the loop counts the occurrences of
    // the name and ends at npos.
    for (size_t at = output.find("clip0"); at != std::string::npos;
         at = output.find("clip0", at + 1))
        ++mentions;
    EXPECT_EQ(mentions, 3u) << output;
    EXPECT_NE(output.find("■ Done.  Summary: 1 posted, 1 failed."), std::string::npos);
    EXPECT_NE(output.find("      • Practice Page / clip0.mp4  [file]  reel is 95.0 s; reels are "
                          "3–90 s"),
              std::string::npos);
}

TEST_F(RunOnce, ThePreviewShowsTheFilesCaptionsAndSlotsOfTheRunThatFollows) {
    const fs::path titles = tmp / "titles.txt";
    // Holds an empty line between the second and third title and one title more than there are
    // reels, to check how each is treated.
    const std::string titles_text = "Morning reel\nNoon reel\n\nEvening reel\nSpare title\n";
    write_file(titles, titles_text);
    // A fixed future day, so the preview and the run share their first slot.
    auto t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() +
                                                  std::chrono::hours(72));
    std::tm tm{};
    localtime_r(&t, &tm);
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &tm);
    Json& pg = config["pages"][0];
    pg["reel_per_day"] = 3;
    pg["reel_mode"] = "schedule";
    pg["reel_sched_date"] = day;
    pg["reel_sched_time"] = "09:30";
    pg["reel_sched_gap"] = 45;
    pg["reel_caption_mode"] = "titlesfile";
    pg["reel_titles_file"] = titles.string();

    ASSERT_EQ(run_program("", "preview " + page_id), 0) << output;
    // The output ends in a newline, so the search for the one before it starts at the second last
    // character. For "log\n{}\n" that yields "{}\n"; if there is no earlier newline, npos + 1
    // wraps to 0 and the whole output is taken.
    std::string last = output.substr(output.rfind('\n', output.size() - 2) + 1);
    // Parsing without exceptions turns bad JSON into a discarded value, which the is_object check
    // then reports together with the output.
    Json pv = Json::parse(last, nullptr, false);
    ASSERT_TRUE(pv.is_object()) << output;
    EXPECT_EQ(read_file(titles), titles_text) << "the preview consumes no title";
    EXPECT_TRUE(site.published().empty()) << "the preview opens no browser";
    ASSERT_EQ(pv["pages"].size(), 1u) << output;
    const Json& items = pv["pages"][0]["kinds"][0]["items"];
    ASSERT_EQ(items.size(), 3u) << output;

    ASSERT_EQ(run_program(), 0) << output;
    Json pub = site.published();
    ASSERT_EQ(pub.size(), 3u) << output;
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Links preview and run item by item, so the order has to agree as well as the contents.
        EXPECT_EQ(pub[i]["file"], items[i]["file"]);
        // The site records the caption as typed, line breaks included.
        EXPECT_EQ(pub[i]["caption"], items[i]["caption"]);
        EXPECT_EQ(items[i]["verdict"], "ok");
        std::string at = pub[i]["schedule"].get<std::string>();
        // The slot may fall a little after its planned time, up to at_latest. Comparing text is
        // enough: "YYYY-MM-DD HH:MM" has a fixed width and sorts in time order.
        EXPECT_GE(at, items[i]["at"].get<std::string>());
        EXPECT_LE(at, items[i]["at_latest"].get<std::string>());
    }
    EXPECT_EQ(items[0]["caption"], "Morning reel\n\n#practice");
    // The third slot is two gaps after the start: 09:30 plus 2 times 45 minutes is 11:00.
    EXPECT_EQ(items[2]["at"], std::string(day) + " 11:00");
    EXPECT_EQ(items[0]["thumbnail"], (media / "clip1.jpg").string());
    // The run takes the three titles it used out of the file. The empty line was passed over, not
    // used as a caption, so it stays in front of the spare title.
    EXPECT_EQ(read_file(titles), "\nSpare title\n");
}

TEST_F(RunOnce, TwoRunsOfADayScheduleNoMoreThanPerDayOnTheSite) {
    // Makes six clips with the three of SetUp, more than the four that fit into two days of two,
    // so it is the daily limit that stops the run and not a lack of files.
    for (auto name : {"clip3.mp4", "clip4.mp4", "clip5.mp4"})
        write_file(media / name, sandbox::sample_clip_bytes());
    auto t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() +
                                                  std::chrono::hours(72));
    std::tm tm{};
    localtime_r(&t, &tm);
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &tm);
    Json& pg = config["pages"][0];
    pg["reel_per_day"] = 2;
    pg["reel_mode"] = "schedule";
    pg["reel_sched_date"] = day;
    pg["reel_sched_days"] = 2;
    pg["reel_sched_time"] = "09:00";
    pg["reel_sched_gap"] = 120;

    ASSERT_EQ(run_program(), 0) << output;
    ASSERT_EQ(site.published().size(), 4u) << output;
    // The second run of the day finds both days full: the queue offers nothing, the run
    // schedules nothing.
    ASSERT_EQ(run_program("", "preview " + page_id), 0) << output;
    Json pv = Json::parse(output.substr(output.rfind('\n', output.size() - 2) + 1), nullptr, false);
    ASSERT_TRUE(pv.is_object()) << output;
    EXPECT_TRUE(pv["pages"][0]["kinds"][0]["items"].empty()) << output;
    // run_program has written the test's own config back, so the second run must know the full
    // days from something other than config.json. Scheduling nothing still ends with status 0.
    ASSERT_EQ(run_program(), 0) << output;
    Json pub = site.published();
    std::map<std::string, int> per_day;
    std::set<std::string> slots;
    for (const auto& p : pub) {
        std::string at = p["schedule"].get<std::string>();
        ++per_day[at.substr(0, 10)];
        // The first 13 characters are the date and the hour, so a second post in the same hour of
        // a day fails the insert. The planned slots, 09:00 and 11:00, lie two hours apart.
        EXPECT_TRUE(slots.insert(at.substr(0, 13)).second) << at;
    }
    EXPECT_EQ(pub.size(), 4u) << output;
    for (const auto& [d, n] : per_day) EXPECT_LE(n, 2) << d;
    // Four clips were used in natural order, clip1 to clip4, so clip5 has to be still in the
    // folder.
    EXPECT_TRUE(fs::exists(media / "clip5.mp4"));
}

TEST_F(RunOnce, AnUnconfirmedPostIsToldOnceByWebhookTelegramAndEmail) {
    net_test::Loopback stand_in_site;
    httplib::Server& stand_in = stand_in_site.server;
    // The handlers run on the server's threads while the test thread reads the lists at the end.
    std::mutex mu;
    std::vector<Json> hooks, telegrams;
    const std::string token = "123456:E2E-token_secret";
    stand_in.Post("/hook/e2e", [&](const httplib::Request& req, httplib::Response&) {
        std::lock_guard l(mu);
        hooks.push_back(Json::parse(req.body));
    });
    stand_in.Post("/bot" + token + "/sendMessage",
                  [&](const httplib::Request& req, httplib::Response& res) {
                      std::lock_guard l(mu);
                      telegrams.push_back(Json::parse(req.body));
                      res.set_content(R"({"ok":true})", "application/json");
                  });
    stand_in_site.start();
    const std::string base = stand_in_site.base();
    testing_support::SmtpStandIn smtp(tmp / "mail", "bot@example.com", "e2e-mail-pass");
    const std::string origin = base;
    // Leaves the three channels under test and keeps the run from showing a desktop notice.
    config["desktop_notify"] = false;
    config["notices"] = {{"webhook", origin + "/hook/e2e"},
                         {"telegram", {{"token", token}, {"chat_id", "77"}}}};
    if (smtp.running())
        config["notices"]["email"] = {{"server", "127.0.0.1"},     {"port", smtp.port()},
                                      {"user", "bot@example.com"}, {"password", "e2e-mail-pass"},
                                      {"from", "bot@example.com"}, {"to", {"owner@example.com"}}};
    // Pressed, never recorded and never confirmed: the post is not on the Page either, so
    // the file stays held as unconfirmed (a lost confirmation of a post that went out is
    // found on the Page and settled, and needs no notice).
    site.set("confirm", "0");
    fs::remove(media / "clip2.mp4");
    fs::remove(media / "clip10.mp4");
    // Sent as a prefix, so the Telegram address applies to this run and does not stay in the
    // test's environment.
    ASSERT_EQ(run_program("QUINT_TELEGRAM_ORIGIN=" + origin + " "), 2) << output;
    ASSERT_EQ(site.published().size(), 0u) << output;
    std::lock_guard l(mu);
    ASSERT_EQ(hooks.size(), 1u) << output;
    EXPECT_EQ(hooks[0]["pages"], Json{"Practice Page"});
    EXPECT_EQ(hooks[0]["items"][0]["file"], "clip1.mp4");
    EXPECT_EQ(hooks[0]["items"][0]["status"], "unconfirmed");
    EXPECT_NE(hooks[0]["text"].get<std::string>().find("Practice Page · reel · clip1.mp4"),
              std::string::npos);
    ASSERT_EQ(telegrams.size(), 1u) << output;
    EXPECT_NE(telegrams[0]["text"].get<std::string>().find("clip1.mp4"), std::string::npos);
    // Stands after the webhook and Telegram checks, so those count even where the mail library is
    // absent.
    if (smtp.missing()) GTEST_SKIP() << "python3-aiosmtpd is not installed: e-mail not checked";
    auto mail = smtp.messages();
    ASSERT_EQ(mail.size(), 1u) << output;
    EXPECT_NE(mail[0].find("To: owner@example.com"), std::string::npos);
    // The output is searched for the token and the mail password, because the notice code handles
    // both during the run.
    EXPECT_EQ(output.find(token), std::string::npos) << "no secret in the log";
    EXPECT_EQ(output.find("e2e-mail-pass"), std::string::npos);
}

TEST_F(RunOnce, AScheduledPostOfAPageInAnotherZoneArrivesAtThePagesTime) {
    // The computer is in UTC, the Page in Tokyo (UTC+9, no summer time): the Page's 10:00
    // is 01:00 on the computer's clock, and that is what Business Suite's fields get.
    auto t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() +
                                                  std::chrono::hours(72));
    std::tm tm{};
    // The day is taken in UTC, unlike in the other scheduling tests, because the program runs with
    // TZ=UTC below. 01:00 UTC and 10:00 in Tokyo fall on the same date, so one day string serves
    // both.
    gmtime_r(&t, &tm);
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &tm);
    Json& pg = config["pages"][0];
    pg["timezone"] = "Asia/Tokyo";
    pg["reel_per_day"] = 1;
    pg["reel_mode"] = "schedule";
    pg["reel_sched_date"] = day;
    pg["reel_sched_time"] = "10:00";

    ASSERT_EQ(run_program("env TZ=UTC ", "preview " + page_id), 0) << output;
    Json pv = Json::parse(output.substr(output.rfind('\n', output.size() - 2) + 1), nullptr, false);
    ASSERT_TRUE(pv.is_object()) << output;
    const Json& item = pv["pages"][0]["kinds"][0]["items"][0];
    // The preview gives both clocks: "at" is the computer's, "at_page" the Page's.
    EXPECT_EQ(item["at"], std::string(day) + " 01:00") << output;
    EXPECT_EQ(item["at_page"], std::string(day) + " 10:00");

    ASSERT_EQ(run_program("env TZ=UTC "), 0) << output;
    Json pub = site.published();
    ASSERT_EQ(pub.size(), 1u) << output;
    const std::string at = pub[0]["schedule"].get<std::string>();
    // The recorded time may be up to four minutes after the slot.
    EXPECT_GE(at, std::string(day) + " 01:00") << output;
    EXPECT_LE(at, std::string(day) + " 01:04");
}

TEST_F(RunOnce, AFirstCommentAppearsUnderThePostAsThePage) {
    Json& pg = config["pages"][0];
    pg["reel_per_day"] = 1;
    // One of the two words in braces is picked per comment, and "#{group:more}" is replaced as a
    // whole, hash sign included, by the tags of that group.
    pg["reel_first_comment"] = "{Thanks|Cheers} for watching! #{group:more}";
    config["hashtag_groups"] = {{"more", "#daily"}};
    ASSERT_EQ(run_program(), 0) << output;
    Json pub = site.published();
    ASSERT_EQ(pub.size(), 1u) << output;
    Json comments = site.comments();
    ASSERT_EQ(comments.size(), 1u) << comments.dump(1) << output;
    // Ties the comment to this very post by its number, not just to the Page.
    EXPECT_EQ(comments[0]["post_no"], pub[0]["post_no"]);
    EXPECT_EQ(comments[0]["page_id"], page_id);
    EXPECT_EQ(comments[0]["as"], "page") << "commented as the Page, not the person";
    const std::string text = comments[0]["text"].get<std::string>();
    EXPECT_TRUE(text == "Thanks for watching! #daily" || text == "Cheers for watching! #daily")
        << text;
    auto rows = history_rows();
    // A comment that worked adds no row: there is the header and the post.
    ASSERT_EQ(rows.size(), 2u) << output;
    EXPECT_TRUE(rows[1].ends_with(",success,")) << rows[1];

    // The site refuses the comment: a row of its own, the post stays posted.
    site.set("comment_fail", "1");
    // The clip of the first run has moved to _uploaded, so this run takes clip2. A failed comment
    // does not change the exit status, as the post itself went out.
    ASSERT_EQ(run_program(), 0) << output;
    rows = history_rows();
    // Header, the first run's success, the second run's success, then the failed comment in a row
    // after its post.
    ASSERT_EQ(rows.size(), 4u) << output;
    EXPECT_NE(rows[2].find(",success,"), std::string::npos);
    EXPECT_NE(rows[3].find(",comment_failed,first comment failed: the site said: Couldn"),
              std::string::npos)
        << rows[3];
    EXPECT_EQ(site.published().size(), 2u) << "the post itself is not posted again";
    EXPECT_TRUE(fs::exists(media / "_uploaded" / "clip2.mp4"));
}
