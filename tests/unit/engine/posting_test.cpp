/*
 * Exercises the posting engine through whole runs against a scripted publisher, a fake host and a
 * fake clock, and checks what each run leaves behind. A test puts small files in a real folder,
 * writes pages into the host's config, queues outcomes in the script, builds an engine and calls
 * run_posting(). It then reads the effects back from the requests the publisher received, the
 * host's log and config, the history CSV, the files on disk and the time slept. The fixture's
 * parts are shared by pointer or reference with the engine, so script, config and preflight have
 * to be set up before the run that uses them. Tests that need several independent runs build extra
 * fixtures by hand, one per case. Later tests cover the in-flight marks written before a press and
 * how the next run settles leftovers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <regex>
#include <set>

#include "app/catalog.hpp"
#include "app/config.hpp"
#include "app/paths.hpp"
#include "engine/engine.hpp"
#include "engine/in_flight.hpp"
#include "engine/page_lists.hpp"
#include "engine/preview.hpp"
#include "engine/slot_book.hpp"
#include "fake_host.hpp"
#include "fake_poster.hpp"
#include "reel_folder.hpp"
#include "support/test_support.hpp"

using app::Json;
using app::LocalDateTime;
using engine_test::FakeHost;
using engine_test::Outcome;
using engine_test::PosterScript;
using testing_support::read_file;
using testing_support::write_file;
namespace fs = std::filesystem;

namespace {

// A posting run on one account "a" whose page "P" posts reels from a real folder, with a
// scripted publisher and a fake clock starting at 2026-03-09 09:45 local time.
class Posting : public engine_test::ReelFolderTest {
  public:  // the table test below builds one fixture per case
    // Replaces the host's whole config. The keys of extra are merged last, so they win over the
    // three set here: an extra holding "pages" would replace the pages argument. Global settings
    // such as retry_max go into extra, per-page ones into the page objects.
    void configure(const std::vector<Json>& pages, Json extra = Json::object()) {
        Json doc = {{"pages", Json(pages)}, {"accounts", Json::array()}, {"theme", "dark"}};
        doc.update(extra);
        host.set_config(doc);
    }
    // Builds the engine from the fixture's current state and drops any engine made earlier. The
    // preflight function is copied at this point, so a test that swaps it must do so before
    // calling make(). The clock is handed over as a pointer, and the script's results are read
    // back from the fixture after the run, so both have to outlive the engine.
    engine::Engine& make() {
        engine::EngineDeps d;
        d.clock = &clock;
        d.online = [] { return true; };
        d.poster_factory = engine_test::factory_for(script);
        d.preflight = preflight;
        d.speed = 1.0;
        // A fixed seed for the engine's random choices. The tests still assert ranges for gaps and
        // minutes rather than exact values, so they do not depend on what this number yields.
        d.seed = 11;
        d.history_file = data / "post_history.csv";
        eng = std::make_unique<engine::Engine>(host, d);
        return *eng;
    }
    // One byte is enough, because the default pre-flight accepts a file whatever it holds. A test
    // that wants a file judged swaps the preflight function instead of writing real media.
    void touch(const std::string& name) { write_file(media / name, "x"); }
    // Gives one entry per request the publisher received, failed attempts and retries included, so
    // it shows what was tried and not what succeeded. A request without a video gives "-", which
    // keeps the indexes in step with script.posts.
    std::vector<std::string> posted_files() {
        std::vector<std::string> out;
        for (const auto& r : script.posts)
            out.push_back(r.video_path ? fs::path(*r.video_path).filename().string() : "-");
        return out;
    }
    // Splits the history on CRLF. The header is row 0, so a size of 2 means one recorded outcome.
    // Text after the last CRLF is dropped: "h\r\nr1\r\npart" gives "h" and "r1", which means an
    // unfinished row is not counted.
    std::vector<std::string> history_rows() {
        std::string text = read_file(data / "post_history.csv");
        std::vector<std::string> rows;
        // The condition assigns e before the body or the step reads it. The step then jumps over
        // the two characters of the line ending.
        for (size_t s = 0, e; (e = text.find("\r\n", s)) != std::string::npos; s = e + 2)
            rows.push_back(text.substr(s, e - s));
        return rows;
    }
    // Counts by prefix because many log lines end in details that vary. Tests use it to prove that
    // a line was said exactly once or not at all, which a plain "was it logged" check cannot do.
    size_t count_lines_starting(const std::string& prefix) {
        auto l = host.lines();
        return static_cast<size_t>(std::count_if(
            l.begin(), l.end(), [&](const std::string& s) { return s.starts_with(prefix); }));
    }
    // Returns a copy of the first page as it stands in the host's config now. The engine writes
    // its lists there during a run (reel_done, reel_unconfirmed), so tests call this after
    // run_posting() and not on the page object they configured.
    Json live_page() {
        return host.cfg().read([](const Json& c) { return c["pages"][0]; });
    }

    FakeHost host;
    app::FakeClock clock{app::from_local(engine_test::NOW)};
    PosterScript script;
    engine::PreflightFn preflight = engine_test::accept_any_file;
    // Declared last so that it is destroyed first: members go in reverse order, and the engine
    // refers to the host and the clock above it.
    std::unique_ptr<engine::Engine> eng;
};

// A pre-flight that blocks "bad*" files and warns about "wide*" ones.
media::Verdict scripted_preflight(const std::string&, const std::string& path) {
    // Starts with no findings. A name with neither prefix returns this verdict unchanged, at its
    // default level, so the file passes without a log line.
    media::Verdict v;
    std::string name = fs::path(path).filename().string();
    if (name.starts_with("bad"))
        v.findings.push_back({media::Level::blocked, "reel is 94.2 s; reels are 3–90 s"});
    if (name.starts_with("wide"))
        v.findings.push_back({media::Level::warning, "reel is 1920x1080 (16:9); reels are 9:16"});
    // The findings do not set the verdict's own level, so it is raised here to the highest one
    // found. This relies on the Level values being ordered with blocked above warning.
    for (const auto& f : v.findings) v.level = std::max(v.level, f.level);
    return v;
}

// Every line of a run reads as English in the English log: the catalog knows the lines as
// the engine really puts them together.
void expect_english(const std::vector<std::string>& lines) {
    // Matches whole words, so "karo" inside a longer word is no hit. The list holds the words to
    // watch for in the engine's Roman Urdu log lines; a new line built from other words needs its
    // own words added here to be covered. It is static so that the pattern is compiled once.
    static const std::regex urdu(
        R"(\b(nahi|chhod|chhoda|chhodi|dobara|ruk|ruka|mein|hogi|hoga|hongi|agli|agle|baaki|)"
        R"(gayin|kahin|karo|karein)\b)");
    // Translates each line as it was logged, with its names, reasons and numbers already filled
    // in, and prints the raw line when a listed word survives.
    for (const auto& line : lines)
        EXPECT_FALSE(std::regex_search(app::translate(line, app::Language::en), urdu)) << line;
}

}  // namespace

TEST_F(Posting, ImmediatePostsInNaturalOrderMovesCompanionsAndLeavesTheRest) {
    // Created out of order on purpose, so the order of creation cannot pass for sorting.
    for (auto n : {"clip10.mp4", "clip2.mp4", "clip1.mp4", "clip1.jpg", "notes.doc"}) touch(n);
    // The gap is in minutes: 5 here is the 300 s that the sleep check below is built around.
    configure({page({{"reel_per_day", 2},
                     {"reel_gap", 5},
                     {"reel_hashtag_mode", "custom"},
                     {"reel_hashtag_text", "#a #b"}})});
    auto [posted, failed] = make().run_posting();
    EXPECT_EQ(posted, 2);
    EXPECT_EQ(failed, 0);
    // Plain text order would put clip10 before clip2, since '1' sorts below '2'. Getting clip1 and
    // clip2 shows that the digits are compared as a number.
    ASSERT_EQ(posted_files(), (std::vector<std::string>{"clip1.mp4", "clip2.mp4"}))
        << ::testing::PrintToString(host.lines());
    EXPECT_NE(script.posts[0].caption.find("#a #b"), std::string::npos) << script.posts[0].caption;
    EXPECT_FALSE(script.posts[0].schedule_dt);
    EXPECT_TRUE(fs::exists(media / "_uploaded" / "clip1.mp4"));
    EXPECT_TRUE(fs::exists(media / "_uploaded" / "clip1.jpg"))
        << "the thumbnail travels with its video";
    EXPECT_TRUE(fs::exists(media / "clip10.mp4"));
    // One jittered gap between the two posts, none after the last.
    auto sleeps = clock.slept();
    // The bounds are 300 s less and plus 18 %: 246 and 354. Two gaps would take at least 492 s, so
    // the upper bound also proves that only one was slept.
    EXPECT_GE(sleeps, std::chrono::seconds(246));
    EXPECT_LE(sleeps, std::chrono::seconds(354));
    auto rows = history_rows();
    // The header and one row per post.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "datetime,account,page,kind,file,scheduled_for,caption,status,reason");
    EXPECT_NE(rows[1].find(",Acc,P,reel,clip1.mp4,immediate,"), std::string::npos) << rows[1];
    // The reason is the last column and stays empty on success, hence the trailing comma.
    EXPECT_TRUE(rows[1].ends_with(",success,"));
    EXPECT_TRUE(host.logged("[P] reel now: clip1.mp4"));
    EXPECT_TRUE(host.logged("  OK (native)."));
    // One browser session serves both posts of the account and is closed again at the end.
    EXPECT_EQ(script.opened, 1);
    EXPECT_EQ(script.closed, 1);
}

TEST_F(Posting, ProgressCountsPostsAndSaysWhatAGapWaitsFor) {
    for (auto n : {"clip1.mp4", "clip2.mp4"}) touch(n);
    configure({page({{"reel_per_day", 2}, {"reel_gap", 5}})});
    std::optional<engine::RunProgress> in_gap;
    // The hook runs inside the engine's sleep, so it sees the progress a user would see during the
    // wait. The engine has to publish waiting_until before it sleeps, or nothing is caught. Only
    // the first such record is kept, which is the gap after post one.
    clock.on_sleep([&](app::TimePoint) {
        if (auto p = host.progress(); !in_gap && p.waiting_until) in_gap = p;
    });
    // Read before the run. The expected end of the gap is measured from here, which works because
    // the fake clock has not been moved by a wait when the first post is made.
    const auto start = clock.now();
    make().run_posting();

    ASSERT_TRUE(in_gap) << "no progress record named the gap";
    EXPECT_TRUE(in_gap->running);
    EXPECT_EQ(in_gap->accounts_total, 1);
    // The account's turn is still going on during the gap, so it is current but not yet done. Its
    // one finished post is already counted.
    EXPECT_EQ(in_gap->accounts_done, 0);
    EXPECT_EQ(in_gap->posted, 1);
    EXPECT_EQ(in_gap->current, "Acc");
    EXPECT_EQ(in_gap->waiting_page, "P");
    EXPECT_EQ(in_gap->waiting_kind, "reel");
    // The jittered 5-minute gap, from the moment the first post was made.
    EXPECT_GE(*in_gap->waiting_until - start, std::chrono::seconds(246));
    EXPECT_LE(*in_gap->waiting_until - start, std::chrono::seconds(354));

    const auto end = host.progress();
    EXPECT_FALSE(end.running);
    EXPECT_EQ(end.posted, 2);
    EXPECT_EQ(end.accounts_done, 1);
    EXPECT_FALSE(end.waiting_until) << "the wait is over when the run ends";
}

// A gap of 60 minutes, even shortened by its jitter, is far longer than the 900 s allowed for two
// expected posts. The wait is cut at the cap and b.mp4 is left for another run.
TEST_F(Posting, TheTimeCapEndsTheKindAfterTheGap) {
    touch("a.mp4");
    touch("b.mp4");
    configure({page({{"reel_per_day", 2}, {"reel_gap", 60}})});
    make().run_posting();
    EXPECT_EQ(posted_files(), (std::vector<std::string>{"a.mp4"}));
    EXPECT_EQ(clock.slept(), std::chrono::seconds(900)) << "the gap ends at the 900 s cap";
    EXPECT_EQ(count_lines_starting("  [Acc] time cap reached"), 1u);
    EXPECT_TRUE(fs::exists(media / "b.mp4"));
}

TEST_F(Posting, NoGapIsSleptWhenTheLastPendingFileWasPosted) {
    // One file left, two per run: the kind ends at once instead of waiting out the gap
    // (which the time cap would have cut at 900 s).
    touch("last.mp4");
    configure({page({{"reel_per_day", 2}, {"reel_gap", 60}})});
    auto [posted, failed] = make().run_posting();
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(clock.slept(), std::chrono::seconds(0));
    // The cap line would show that the gap had been started and then cut, so its absence is
    // checked along with the sleep.
    EXPECT_EQ(count_lines_starting("  [Acc] time cap reached"), 0u);
}

// A page id names the folder of that page inside drive_cache. Each id here would lead to some
// folder other than a direct child of it: through "..", through an absolute path or through a
// separator.
TEST_F(Posting, APageIdThatWouldLeaveTheDriveCacheIsRefused) {
    int fetched = 0;
    for (const char* id : {"../../escape", "/tmp/abs", "a/b", ".."}) {
        // The local folder is left empty so that the Drive link is the page's only source. With a
        // folder set, the run could go on without reaching the check.
        configure({page({{"page_id", id},
                         {"reel_folder", ""},
                         {"reel_drive", "https://drive.google.com/drive/folders/x"}})});
        engine::EngineDeps d;
        d.clock = &clock;
        d.online = [] { return true; };
        d.poster_factory = engine_test::factory_for(script);
        // Stands in for the download: it counts the call and returns 0. The count staying at zero
        // shows that the id is refused before a fetch is attempted, not after one failed.
        d.ensure_available = [&](const Json&, const std::string&, const std::string&, int,
                                 const app::LogFn&, const app::StopFn&) { return ++fetched, 0; };
        engine::Engine(host, d).run_posting();
        // The id is part of the line, so a line logged for an earlier case cannot satisfy a later
        // one.
        EXPECT_TRUE(host.logged(std::string("  page id '") + id +
                                "' cannot name a Drive cache folder — Drive skipped."))
            << id;
    }
    EXPECT_EQ(fetched, 0);
    // This is where the first id would have ended up: drive_cache/../../escape, seen from the data
    // folder, is "escape" beside that folder. The line after it looks for the folder that "a/b"
    // would have made.
    EXPECT_FALSE(fs::exists(data.path().parent_path() / "escape"));
    EXPECT_FALSE(fs::exists(data / "drive_cache" / "a"));
}

TEST_F(Posting, ScheduleSlotsFillDaysFromTheBaseWithRandomMinutes) {
    for (int i = 1; i <= 7; ++i) touch("v" + std::to_string(i) + ".mp4");
    // Three a day for two days gives six slots, so the seventh file stays unscheduled. The page
    // sets no start date, so the slots begin at 10:00 on the day after the fake clock's 9 March,
    // and 120 minutes between them gives 10:00, 12:00 and 14:00.
    configure({page({{"reel_per_day", 3},
                     {"reel_mode", "schedule"},
                     {"reel_sched_days", 2},
                     {"reel_sched_gap", 120},
                     {"reel_sched_time", "10:00"},
                     {"reel_gap", 60}})});
    make().run_posting();
    ASSERT_EQ(script.posts.size(), 6u);
    const LocalDateTime slots[] = {{2026, 3, 10, 10, 0}, {2026, 3, 10, 12, 0},
                                   {2026, 3, 10, 14, 0}, {2026, 3, 11, 10, 0},
                                   {2026, 3, 11, 12, 0}, {2026, 3, 11, 14, 0}};
    for (size_t i = 0; i < 6; ++i) {
        ASSERT_TRUE(script.posts[i].schedule_dt);
        // Compares in whole minutes. Each post may fall 0 to 4 minutes after its slot but never
        // before it, so 10:03 passes for the 10:00 slot and 09:59 does not.
        long long d =
            app::civil_minutes(*script.posts[i].schedule_dt) - app::civil_minutes(slots[i]);
        EXPECT_GE(d, 0) << i;
        EXPECT_LE(d, 4) << i;
    }
    EXPECT_EQ(clock.slept(), std::chrono::seconds(0)) << "scheduled kinds post back to back";
    // The prefix stops before the last digit of the minute, because that digit is random. It still
    // fits one slot only, the first day's 10:00.
    EXPECT_EQ(count_lines_starting("[P] reel @ 03-10 10:0"), 1u);
    EXPECT_NE(history_rows()[1].find(",2026-03-10 10:0"), std::string::npos);
}

// Several runs a day in schedule mode: each run counts what the earlier ones scheduled
// (the history's slots), so no day ever holds more than per_day posts of the kind and no
// slot is used twice; the queue preview offers only the slots still free.
TEST(ScheduleAcrossRuns, RunsOfADayNeverExceedPerDayNorReuseASlot) {
    // One planning setup and the times at which its runs start. The cases vary the posts per day,
    // how many days ahead a run plans, and how many runs share a day.
    struct Case {
        int per_day, sched_days;
        std::vector<std::pair<int, int>> run_times;  // (hour, minute) of each run, each day
    };
    const Case cases[] = {
        {2, 1, {{9, 0}, {18, 30}}},
        {2, 2, {{9, 0}, {18, 30}}},
        {3, 2, {{8, 0}, {13, 0}, {20, 0}}},
        {3, 1, {{6, 0}, {7, 0}, {8, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("per_day " + std::to_string(c.per_day) + ", " +
                     std::to_string(c.run_times.size()) + " runs a day");
        // A gtest fixture is abstract until TestBody is defined, so an empty one lets the loop
        // build a Posting itself. Each case then starts with its own folder, host, clock, script
        // and history.
        struct Run : Posting {
            void TestBody() override {}
        } t;
        // gtest calls SetUp only for the objects it creates, so it has to be called by hand here,
        // before the folder is used.
        t.SetUp();
        // One run asks for at most 3 × 2 = 6 files, so the 40 files keep the slots, and not the
        // supply, as the limit. Numbering from 100 gives the names equal length.
        for (int i = 0; i < 40; ++i) t.touch("v" + std::to_string(100 + i) + ".mp4");
        t.configure({t.page({{"reel_per_day", c.per_day},
                             {"reel_mode", "schedule"},
                             {"reel_sched_days", c.sched_days},
                             {"reel_sched_gap", 120},
                             {"reel_sched_time", "10:00"}})});
        t.make();
        const auto start = app::from_local({2026, 3, 9, 0, 0, 0});
        for (int day = 0; day < 3; ++day)
            for (auto [h, m] : c.run_times) {
                auto when = start + std::chrono::hours(24 * day + h) + std::chrono::minutes(m);
                // Moves the clock to the run's time by the difference. For the first run of each
                // case that difference is negative: 09:00 is 45 minutes before the fixture's
                // 09:45.
                t.clock.advance(std::chrono::duration_cast<app::Duration>(when - t.clock.now()));
                t.eng->run_posting();
                // The preview right after a run offers no slot the runs already took.
                const auto now = app::to_local(t.clock.now());
                // Reads the booked slots back from the history file, so the preview depends on
                // what the run recorded there and not on the engine's memory.
                const auto book =
                    engine::slot_book(engine::booked_since(t.data / "post_history.csv", now));
                app::Json pv =
                    engine::preview_run(t.host.cfg().read([](const Json& cfg) { return cfg; }),
                                        std::nullopt, now, engine_test::accept_any_file, &book);
                // Keys each slot by date and hour, leaving out the random minutes. "2026-03-10 10"
                // is 13 characters, which is why the preview's time is cut to 13 below. This works
                // while slots lie at least an hour apart, as the 120-minute gap ensures.
                std::set<std::string> taken;
                for (const auto& p : t.script.posts)
                    taken.insert(app::format_local(*p.schedule_dt, "%Y-%m-%d %H"));
                for (const auto& item : pv["pages"][0]["kinds"][0]["items"])
                    EXPECT_FALSE(taken.count(item["at"].get<std::string>().substr(0, 13)))
                        << item["at"];
            }
        std::map<std::string, int> per_day;
        std::set<std::string> slots;
        // Goes over the posts of all nine, six or so runs of the case together, since a slot could
        // be reused by a run on a later day as well as by one on the same day.
        for (const auto& p : t.script.posts) {
            ASSERT_TRUE(p.schedule_dt);
            ++per_day[app::format_local(*p.schedule_dt, "%Y-%m-%d")];
            // Slots are two hours apart; the random minutes stay inside the hour.
            EXPECT_TRUE(slots.insert(app::format_local(*p.schedule_dt, "%Y-%m-%d %H")).second)
                << "slot used twice: " << app::format_local(*p.schedule_dt, "%Y-%m-%d %H:%M");
        }
        for (const auto& [d, n] : per_day) EXPECT_LE(n, c.per_day) << d;
        // The days the runs reach are filled, not left short.
        EXPECT_EQ(per_day.begin()->second, c.per_day);
    }
}

// Two accounts post at once: every line of a turn, the publisher's own step lines
// included, says which account and page it is about, so interleaved lines stay readable.
TEST_F(Posting, EveryLineOfATurnCarriesItsAccountAndPage) {
    for (auto n : {"a.mp4", "b.mp4"}) touch(n);
    // The long name is there to show how the tag shortens it; the other account has a short one.
    Json second = page({{"page_id", "200"},
                        {"name", "A page with a rather long name"},
                        {"account_id", "b"},
                        {"account_name", "Bilal"}});
    configure({page(), second});
    host.concurrency_ = 2;
    // Built by hand and not through make(), because the poster factory is wrapped below.
    engine::EngineDeps d;
    d.clock = &clock;
    d.online = [] { return true; };
    d.preflight = preflight;
    d.speed = 1.0;
    d.history_file = data / "post_history.csv";
    auto inner = engine_test::factory_for(script);
    // The log function given to the factory already belongs to the account. The extra line is
    // written through it while no page is being posted, so it is expected to carry the account's
    // tag alone.
    d.poster_factory = [inner](const std::string& acc, app::LogFn lf, bool hidden) {
        auto p = inner(acc, lf, hidden);
        lf("    composer opened");  // a step line of the publisher
        return p;
    };
    eng = std::make_unique<engine::Engine>(host, d);
    eng->run_posting();
    const auto lines = host.lines_with_who();
    // Collects the distinct tags of the lines with this start. Comparing the whole set fails on a
    // missing tag and also on a wrong one, in whatever order the two accounts' lines arrive.
    auto who_of = [&](const std::string& start) {
        std::set<std::string> out;
        for (const auto& [who, line] : lines)
            if (line.starts_with(start)) out.insert(who);
        return out;
    };
    EXPECT_EQ(who_of("=== Account: "), (std::set<std::string>{"‹Acc›", "‹Bilal›"}));
    EXPECT_EQ(who_of("    composer opened"), (std::set<std::string>{"‹Acc›", "‹Bilal›"}));
    EXPECT_EQ(who_of("[P] reel now:"), std::set<std::string>{"‹Acc · P›"});
    // In the tag the long name is cut to its first 22 characters and an ellipsis. The line itself
    // still begins with the full name.
    EXPECT_EQ(who_of("[A page with a rather long name] reel now:"),
              std::set<std::string>{"‹Bilal · A page with a rather l…›"});
    EXPECT_EQ(who_of("  OK (native)."),
              (std::set<std::string>{"‹Acc · P›", "‹Bilal · A page with a rather l…›"}));
    // The run's own lines stand alone.
    EXPECT_EQ(who_of("■ Done."), std::set<std::string>{""});
    EXPECT_EQ(who_of("▶ Native posting started"), std::set<std::string>{""});
}

// With one post a day and no retries, a.mp4 fails at the first slot. That slot was not filled, so
// b.mp4 is offered the same one instead of the next day's.
TEST_F(Posting, AFutureDateStartsTheScheduleAndAFailedItemLeavesItsSlot) {
    touch("a.mp4");
    touch("b.mp4");
    configure({page({{"reel_per_day", 1},
                     {"reel_mode", "schedule"},
                     {"reel_sched_date", "2026-04-02"},
                     {"reel_sched_time", "08:30"}})},
              {{"retry_max", 0}, {"retry_cycles", 1}});
    // Outcomes are used up in order, one per attempt. Once the list is empty, attempts succeed.
    script.outcomes = {Outcome{false, "network hiccup"}, Outcome{true, ""}};
    make().run_posting();
    ASSERT_EQ(script.posts.size(), 2u);
    // Both requests must fall within 0 to 4 minutes after 2 April 08:30. If the failure had used
    // up the slot, the second would be off by a day or more.
    for (const auto& p : script.posts) {
        long long d = app::civil_minutes(*p.schedule_dt) - app::civil_minutes({2026, 4, 2, 8, 30});
        EXPECT_TRUE(d >= 0 && d <= 4) << d;
    }
    EXPECT_EQ(posted_files(), (std::vector<std::string>{"a.mp4", "b.mp4"}));
    EXPECT_TRUE(fs::exists(media / "a.mp4"));
}

// retry_max is left unset, and the expected lines show a default of two retries. All three
// attempts fail, so the file stays in its folder and the run ends with one failed row.
TEST_F(Posting, PassingFailuresAreRetriedWithGrowingWaits) {
    touch("a.mp4");
    configure({page()}, {{"retry_cycles", 1}});
    // The second failure has no reason, and its retry line says "transient" in that place. The row
    // at the end carries the reason of the last attempt, not of the first.
    script.outcomes = {Outcome{false, "Share button never appeared"}, Outcome{false, ""},
                       Outcome{false, "still no"}};
    make().run_posting();
    EXPECT_EQ(script.posts.size(), 3u);
    EXPECT_TRUE(host.logged("  retry 1/2 — Share button never appeared — 20s ruk kar dobara…"));
    EXPECT_TRUE(host.logged("  retry 2/2 — transient — 40s ruk kar dobara…"));
    EXPECT_TRUE(
        host.logged("  … is baar na hui (still no) — file chhodi, agle cycle me dobara try hogi "
                    "(kahin move nahi ki)."));
    // 20 s before the first retry and 40 s before the second. No wait follows the last failure.
    EXPECT_EQ(clock.slept(), std::chrono::seconds(60));
    EXPECT_TRUE(fs::exists(media / "a.mp4"));
    expect_english(host.lines());
    auto rows = history_rows();
    ASSERT_EQ(rows.size(), 2u) << "one row once the file's retries and cycles are used up";
    EXPECT_TRUE(rows[1].ends_with(",failed,still no")) << rows[1];
}

// "Retries per file" is the whole count: 1 + retries attempts per file and run, with the
// growing waits between them; later passes do not offer a file that used its attempts.
TEST(Retries, EachFileGetsExactlyOnePlusTheRetriesSetting) {
    for (int retries : {0, 1, 3}) {
        SCOPED_TRACE("retry_max " + std::to_string(retries));
        struct Run : Posting {
            void TestBody() override {}
        } t;
        t.SetUp();
        t.touch("a.mp4");
        t.touch("b.mp4");
        // Five posts a day against two files, so the daily count never ends the run. What stops it
        // is that both files have used their attempts.
        t.configure({t.page({{"reel_per_day", 5}})}, {{"retry_max", retries}});
        // More failures than the largest case needs, which is 2 files × 4 attempts = 8. With a
        // shorter list, later attempts would succeed and hide a wrong count.
        for (int i = 0; i < 20; ++i) t.script.outcomes.push_back(Outcome{false, "timeout"});
        t.make().run_posting();
        EXPECT_EQ(t.script.posts.size(), 2u * static_cast<std::size_t>(retries + 1));
        // The first and last requests show that a.mp4 uses all its attempts before b.mp4 is tried,
        // and that a.mp4 does not come back afterwards.
        EXPECT_EQ(t.posted_files()[0], "a.mp4");
        EXPECT_EQ(t.posted_files().back(), "b.mp4");
        EXPECT_EQ(t.count_lines_starting("  ↻ Retry cycle"), 0u);
        long long waits = 0;
        // Each wait is 20 s times its number, with a ceiling of 60 s. For three retries that is 20
        // + 40 + 60 = 120 s per file. The check doubles it for the two files, which leaves no room
        // for a posting gap after a failed file.
        for (int a = 1; a <= retries; ++a) waits += std::min(60, 20 * a);
        EXPECT_EQ(t.clock.slept(), std::chrono::seconds(2 * waits));
        EXPECT_TRUE(fs::exists(t.media / "a.mp4"));
    }
}

// Refusals the site shows, in a row on one account, end the account's turn at the limit
// (3 unless set; 0 never); anything else between them starts the count again.
TEST(Retries, RefusalsInARowStopTheAccount) {
    using browser::PostCause;
    // Reused for each refusal. The cause is what makes it count towards the limit; the two flags
    // before it stay off so that it is an ordinary failed attempt.
    const Outcome refused{false, "Your post couldn't be shared", false, false, PostCause::refused};
    struct Case {
        const char* name;
        Json extra;
        std::vector<Outcome> outcomes;
        std::size_t attempts;
        bool stopped;
    };
    // The resetting case runs over both pages. On the first, a and b are refused, c posts and d is
    // refused. On the second, a is refused, which makes two in a row, then b posts and resets the
    // count, and d posts once the script is empty: 4 + 3 = 7 attempts. With a limit of 0, both
    // pages try all four files, which gives 8.
    const std::vector<Case> cases = {
        {"three refused files stop the account",
         {{"retry_max", 0}},
         {refused, refused, refused},
         3,
         true},
        {"refused retries count too", {{"retry_max", 3}}, {refused, refused, refused}, 3, true},
        {"a post between resets the count",
         {{"retry_max", 0}},
         {refused, refused, Outcome{}, refused, refused, Outcome{}},
         7,
         false},
        {"a limit of 2", {{"retry_max", 0}, {"refusal_limit", 2}}, {refused, refused}, 2, true},
        {"0 never stops",
         {{"retry_max", 0}, {"refusal_limit", 0}},
         std::vector<Outcome>(8, refused),
         8,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct Run : Posting {
            void TestBody() override {}
        } t;
        t.SetUp();
        for (auto n : {"a.mp4", "b.mp4", "c.mp4", "d.mp4"}) t.touch(n);
        // A second page of the same account, posting from the same folder.
        Json second = t.page({{"page_id", "200"}, {"name", "Q"}, {"reel_per_day", 2}});
        Json extra = c.extra;
        // One cycle, so that the attempts counted come from retry_max and the number of files, not
        // from further passes.
        extra["retry_cycles"] = 1;
        t.configure({t.page({{"reel_per_day", 4}}), second}, extra);
        t.script.outcomes.assign(c.outcomes.begin(), c.outcomes.end());
        t.make().run_posting();
        EXPECT_EQ(t.script.posts.size(), c.attempts);
        auto failures = t.eng->run_failures();
        // The stop is recorded as a failure of the account. Refusals of single files also land in
        // this list, so the scope and the start of the reason are both needed to tell them apart.
        bool stopped = std::ranges::any_of(failures, [](const engine::FailureEntry& f) {
            return f.scope == "account" && f.reason.starts_with("refused in a row: ");
        });
        EXPECT_EQ(stopped, c.stopped);
        // The first page has four files and the limits are reached after two or three attempts, so
        // a stopped account must not have made a request for page 200.
        if (c.stopped) {
            EXPECT_EQ(t.count_lines_starting("  ⛔ The site refused this account's posts"), 1u);
            EXPECT_TRUE(std::ranges::none_of(t.script.posts, [](const browser::PostRequest& r) {
                return r.page_id == "200";
            })) << "the account's other page waits for the next run";
        }
    }
}

// Every way a file can end a run unposted leaves a history row, a line in the summary's
// failure list and a failed count (which makes the run's exit status 2); a file stopped
// before its press leaves a "stopped" row and counts as nothing failed.
TEST_F(Posting, EveryLastFailureLeavesARowASummaryLineAndAFailedCount) {
    const std::string NC = "reel NOT confirmed — marking FAILED (video likely not posted).";
    // arrange receives the fresh fixture after it is configured and before its engine is built. It
    // may therefore queue outcomes, hook the publisher or replace the pre-flight. attempts counts
    // the requests that reach the publisher.
    struct Case {
        const char* name;
        std::function<void(Posting&)> arrange;
        std::string status, reason, summary;
        std::size_t attempts;
    };
    const std::vector<Case> cases = {
        {"retries and cycles used up",
         [](Posting& t) {
             for (int i = 0; i < 2; ++i) t.script.outcomes.push_back(Outcome{false, "timeout"});
         },
         "failed", "timeout", "■ Done.  Summary: 0 posted, 1 failed.", 2},
        {"Stop",
         [](Posting& t) {
             // Stop is pressed while the attempt is under way, and the attempt then fails before
             // its press. One retry would be allowed, but the run is ending, so the file counts as
             // stopped and not as failed.
             t.script.outcomes.push_back(Outcome{false, "Share button not found"});
             t.script.on_post = [&t](const browser::PostRequest&) { t.host.stop_flag().set(); };
         },
         "stopped", "stopped (Stop or time cap) before the press: Share button not found",
         "■ Done.  Summary: 0 posted, 0 failed.", 1},
        {"time cap",
         [](Posting& t) {
             // Two hours pass inside the attempt, more than the longest time cap of 2700 s. The
             // failure is thus found after the cap, with the same result as Stop.
             t.script.outcomes.push_back(Outcome{false, "upload stalled"});
             t.script.on_post = [&t](const browser::PostRequest&) {
                 t.clock.advance(std::chrono::hours(2));
             };
         },
         "stopped", "stopped (Stop or time cap) before the press: upload stalled",
         "■ Done.  Summary: 0 posted, 0 failed.", 1},
        {"bad file",
         [](Posting& t) {
             // The outcome names no cause, so the words of the reason mark it as a fault of the
             // file. Trying again would not help, and the allowed retry is not used.
             t.script.outcomes.push_back(Outcome{false, "corrupt video file"});
         },
         "failed", "corrupt video file", "■ Done.  Summary: 0 posted, 1 failed.", 1},
        {"blocked pre-flight", [](Posting& t) { t.preflight = scripted_preflight; }, "failed",
         "reel is 94.2 s; reels are 3–90 s", "■ Done.  Summary: 0 posted, 1 failed.", 0},
        {"unconfirmed",
         [&](Posting& t) {
             // The press may have gone through, so the attempt is not repeated even though a retry
             // is allowed. The summary counts it as failed and names it as unconfirmed too.
             Outcome o{false, NC};
             o.cause = browser::PostCause::unconfirmed;
             t.script.outcomes.push_back(o);
         },
         "unconfirmed", NC, "■ Done.  Summary: 0 posted, 1 failed (1 unconfirmed).", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per case: its own data folder, host, clock and script.
        struct Run : Posting {
            void TestBody() override {}
        } t;
        t.SetUp();
        // The name starts with "bad" so that the one case using scripted_preflight blocks it. The
        // other cases accept any file.
        t.touch("bad.mp4");
        t.configure({t.page()}, {{"retry_max", 1}, {"retry_cycles", 1}});
        c.arrange(t);
        t.make().run_posting();
        EXPECT_EQ(t.script.posts.size(), c.attempts);
        auto rows = t.history_rows();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_NE(rows[1].find(",Acc,P,reel,bad.mp4,immediate,"), std::string::npos) << rows[1];
        // None of the reasons holds a comma, so each stands in the CSV without quotes and can be
        // compared as it is.
        EXPECT_TRUE(rows[1].ends_with("," + c.status + "," + c.reason)) << rows[1];
        EXPECT_TRUE(t.host.logged(c.summary));
        std::string why = c.status == "unconfirmed" ? "unconfirmed: " + c.reason : c.reason;
        const bool stopped = c.status == "stopped";
        // Checks both directions at once: the failure list must name the file in the failed cases
        // and must not name it in the stopped ones.
        EXPECT_EQ(t.host.logged("      • P / bad.mp4  [file]  " + why), !stopped);
        auto notes = t.host.notes();
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].failed, stopped ? 0 : 1) << "a failed run: the exit status is 2";
        EXPECT_EQ(notes[0].skipped, 0);
        EXPECT_TRUE(fs::exists(t.media / "bad.mp4")) << "a failed file stays where it is";
        // Only an unconfirmed file goes on the page's list. The others may be offered again by a
        // later run.
        bool marked = engine::page_has_name(t.live_page(), "reel_unconfirmed", "bad.mp4");
        EXPECT_EQ(marked, c.status == "unconfirmed");
        expect_english(t.host.lines());
    }
}

TEST_F(Posting, AnUnconfirmedFileIsNotOfferedAgainInThisRunNorTheNext) {
    touch("a.mp4");
    touch("b.mp4");
    // old.mp4 is on the list before the run starts, as if an earlier run had left it there.
    configure({page({{"reel_per_day", 2}, {"reel_gap", 10}, {"reel_unconfirmed", {"old.mp4"}}})});
    touch("c.mp4");
    touch("old.mp4");
    Outcome lost{false, "reel NOT confirmed — marking FAILED (video likely not posted)."};
    lost.cause = browser::PostCause::unconfirmed;
    script.outcomes = {lost};
    auto [posted, failed] = make().run_posting();
    EXPECT_EQ(posted_files(), (std::vector<std::string>{"a.mp4", "b.mp4"}))
        << "no retry of a.mp4, and old.mp4 (marked before) is never offered";
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(failed, 1);
    // a.mp4 may be live: it took one of the two posts of the day and the gap after it.
    EXPECT_TRUE(fs::exists(media / "c.mp4"));
    // The 10-minute gap shortened by its largest jitter is 8.2 minutes, so 8 is a floor that holds
    // for any draw.
    EXPECT_GE(clock.slept(), std::chrono::minutes(8));
    EXPECT_EQ(live_page()["reel_unconfirmed"], Json({"old.mp4", "a.mp4"}));
    EXPECT_TRUE(fs::exists(media / "a.mp4"));

    // Cleared so that posted_files() shows the second run alone. The same engine and config are
    // used, so the list written by the first run is in force.
    script.posts.clear();
    eng->run_posting();
    EXPECT_EQ(posted_files(), (std::vector<std::string>{"c.mp4"})) << "the next run skips it too";
    EXPECT_TRUE(host.logged("■ Done.  Summary: 1 posted, 0 failed."));
}

// No cause is named here; the word "CHECKPOINT" in the reason marks it as an account problem. The
// login is shared by all pages of the account, so the second page would fail in the same way.
TEST_F(Posting, AnAccountFailureIsNotRetriedAndEndsTheWholeGroup) {
    touch("a.mp4");
    configure({page(), page({{"page_id", "200"}, {"name", "Q"}})});
    script.outcomes = {Outcome{false, "CHECKPOINT required"}};
    auto [posted, failed] = make().run_posting();
    EXPECT_EQ(script.posts.size(), 1u) << "no retry, and the second page is never tried";
    EXPECT_EQ(failed, 1);
    EXPECT_TRUE(
        host.logged("  ⛔ ACCOUNT LOGOUT (CHECKPOINT required) — file KAHIN shift nahi ki; poora "
                    "account chhoda. Login ke baad agli run me hoga."));
    // An entry holds the name, the scope and the reason. For an account the reason is the state,
    // "logout", and not the publisher's words, which go to errors.log.
    EXPECT_EQ(eng->run_failures(),
              (std::vector<engine::FailureEntry>{{"Acc", "account", "logout"}}));
    EXPECT_EQ(host.cfg().read([](const Json& c) { return c["account_status"]["a"]; }), "logout");
    EXPECT_TRUE(host.tree_dirty_);
    EXPECT_TRUE(fs::exists(media / "a.mp4"));
    // This failure belongs to no file, so no row is written, and the history file is not even
    // created.
    EXPECT_FALSE(fs::exists(data / "post_history.csv"));
    EXPECT_NE(read_file(data / "errors.log")
                  .find("context: account logout: Acc\r\ninfo: page=P reason: CHECKPOINT required"),
              std::string::npos);
    expect_english(host.lines());
}

// The reason is read by its words as a fault of the page. Both pages use the same folder, and
// a.mp4 stays in it after the failure, which is why the second page can post it.
TEST_F(Posting, APageFailureWritesAFailedRowAndMovesOnToTheNextPage) {
    touch("a.mp4");
    configure({page(), page({{"page_id", "200"}, {"name", "Q"}})});
    script.outcomes = {Outcome{false, "This page is unpublished"}};
    auto [posted, failed] = make().run_posting();
    EXPECT_EQ(posted, 1) << "the second page still posts";
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(eng->run_failures(),
              (std::vector<engine::FailureEntry>{{"P", "page", "This page is unpublished"}}));
    auto rows = history_rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[1].ends_with(",failed,This page is unpublished")) << rows[1];
    EXPECT_TRUE(rows[2].ends_with(",success,"));
    expect_english(host.lines());
}

TEST_F(Posting, ABadFileIsSetAsideForThisRunAndTheNextFileGoesOn) {
    touch("a.mp4");
    touch("b.mp4");
    configure({page({{"reel_per_day", 2}})});
    // One outcome only: the second attempt finds the script empty and succeeds, so b.mp4 posts
    // where a.mp4 could not.
    script.outcomes = {Outcome{false, "Unsupported video format"}};
    auto [posted, failed] = make().run_posting();
    EXPECT_EQ(posted_files(), (std::vector<std::string>{"a.mp4", "b.mp4"}));
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(failed, 1);
    EXPECT_TRUE(fs::exists(media / "a.mp4"));
    EXPECT_EQ(
        eng->run_failures(),
        (std::vector<engine::FailureEntry>{{"P / a.mp4", "file", "Unsupported video format"}}));
}

// The cause the publisher names decides what happens to the item, account and page; only
// a failure it could not name, or the page's own error, goes by the words of its reason.
TEST_F(Posting, TheNamedCauseDecidesAndOnlyUnnamedReasonsAreReadForWords) {
    using browser::PostCause;
    struct Case {
        PostCause cause;
        std::string reason;
        std::size_t attempts;  // with one retry allowed: 2 for a passing failure
        engine::FailureEntry entry;
    };
    // Under the 40 characters that a page failure keeps of its reason.
    const std::string refused = "Share (the page said: Page restricted)";
    // Causes and words are set against each other. A bad_file whose text mentions a suspended page
    // stays a file failure, and "timeout" ends the account or the page when the cause says so. A
    // refusal has no fixed scope: "Page restricted" ends the page, while "Try again" is retried
    // and ends as a file failure.
    const std::vector<Case> cases = {
        {PostCause::bad_file,
         "invalid file: names a suspended page",
         1,
         {"P / a.mp4", "file", "invalid file: names a suspended page"}},
        {PostCause::account, "timeout", 1, {"Acc", "account", "logout"}},
        {PostCause::page, "timeout", 1, {"P", "page", "timeout"}},
        {PostCause::refused, refused, 1, {"P", "page", refused}},
        {PostCause::refused,
         "Publish click (the page said: Try again)",
         2,
         {"P / a.mp4", "file", "Publish click (the page said: Try again)"}},
        {PostCause::none,
         "Unsupported video format",
         1,
         {"P / a.mp4", "file", "Unsupported video format"}},
        {PostCause::none, "timeout", 2, {"P / a.mp4", "file", "timeout"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        struct Run : Posting {
            void TestBody() override {}
        } t;
        t.SetUp();
        t.touch("a.mp4");
        t.configure({t.page()}, {{"retry_max", 1}, {"retry_cycles", 1}});
        // Two outcomes, as a passing failure makes two attempts. With one queued, the retry would
        // succeed and the failed count would be wrong.
        for (int i = 0; i < 2; ++i) {
            Outcome o{false, c.reason};
            o.cause = c.cause;
            t.script.outcomes.push_back(o);
        }
        auto [posted, failed] = t.make().run_posting();
        EXPECT_EQ(t.script.posts.size(), c.attempts);
        EXPECT_EQ(posted, 0);
        EXPECT_EQ(failed, 1);
        EXPECT_EQ(t.eng->run_failures(), (std::vector<engine::FailureEntry>{c.entry}));
        EXPECT_TRUE(fs::exists(t.media / "a.mp4"));
        expect_english(t.host.lines());
    }
}

TEST_F(Posting, ABlockedFileNeverReachesThePublisherAndTheNextFileTakesItsSlot) {
    for (auto n : {"a_bad.mp4", "b_wide.mp4", "c.mp4"}) touch(n);
    // Names sort by their first letter; the pre-flight looks at what follows it.
    preflight = [](const std::string& kind, const std::string& path) {
        return scripted_preflight(kind, fs::path(path).filename().string().substr(2));
    };
    configure({page({{"reel_per_day", 2},
                     {"reel_mode", "schedule"},
                     {"reel_sched_time", "11:00"},
                     {"reel_sched_gap", 60}})});
    auto [posted, failed] = make().run_posting();
    EXPECT_EQ(posted_files(), (std::vector<std::string>{"b_wide.mp4", "c.mp4"}));
    EXPECT_EQ(posted, 2);
    EXPECT_EQ(failed, 1) << "the blocked file ends the run unposted";
    ASSERT_TRUE(script.posts[0].schedule_dt);
    // The slots are 11:00 and 12:00. Hour 11 for the first request means that the file blocked
    // before it did not push the others back.
    EXPECT_EQ(script.posts[0].schedule_dt->hour, 11) << "the blocked file took no slot";
    EXPECT_TRUE(fs::exists(media / "a_bad.mp4"));
    EXPECT_TRUE(
        host.logged("  ⚠ File issue (reel is 94.2 s; reels are 3–90 s) — is file ko is "
                    "run me chhoda (kahin move nahi ki), baaki files jari."));
    EXPECT_TRUE(
        host.logged("  ⚠ File warning (reel is 1920x1080 (16:9); reels are 9:16) — post "
                    "jari."));
    EXPECT_EQ(count_lines_starting("  ⚠ File issue"), 1u) << "set aside, not offered again";
    auto rows = history_rows();
    ASSERT_EQ(rows.size(), 4u) << "a row for the blocked file, then the two posts";
    EXPECT_TRUE(rows[1].find(",a_bad.mp4,") != std::string::npos) << rows[1];
    EXPECT_TRUE(rows[1].ends_with(",failed,reel is 94.2 s; reels are 3–90 s")) << rows[1];
}

TEST_F(Posting, ARaisingPublisherIsRecordedAndCountsAsAFailedAttempt) {
    touch("a.mp4");
    configure({page()}, {{"retry_max", 1}, {"retry_cycles", 1}});
    // The third field makes the fake publisher throw instead of returning a failure. The engine
    // must catch it, log it, write it to errors.log and go on to the normal retry, which succeeds.
    script.outcomes = {Outcome{false, "tab crashed", true}, Outcome{true, ""}};
    EXPECT_EQ(make().run_posting().first, 1);
    EXPECT_TRUE(host.logged("  error: tab crashed"));
    EXPECT_TRUE(host.logged("  retry 1/1 — tab crashed — 20s ruk kar dobara…"));
    EXPECT_NE(read_file(data / "errors.log")
                  .find("context: post P [reel] a.mp4\r\ninfo: page_id=100 account=Acc"),
              std::string::npos);
}

TEST_F(Posting, TextPostsConsumeTheirTitlesFileLineByLine) {
    // CRLF endings and a blank line between titles, to show that the rewrite of the file keeps
    // both.
    write_file(data / "titles.txt", "First post\r\n\r\nSecond post\r\nThird\r\n");
    // Built by hand, since page() would add a reel folder and this page has text posts only.
    configure({Json{{"page_id", "1"},
                    {"name", "T"},
                    {"account_id", "a"},
                    {"text_enabled", true},
                    {"text_titles_file", (data / "titles.txt").string()},
                    {"text_per_day", 2},
                    {"text_gap", 0}}});
    make().run_posting();
    ASSERT_EQ(script.posts.size(), 2u);
    EXPECT_EQ(script.posts[0].caption, "First post");
    EXPECT_FALSE(script.posts[0].video_path);
    EXPECT_EQ(script.posts[1].caption, "Second post");
    // The first post removes its own line. The second skips the blank line, takes "Second post"
    // and removes that one, so the blank line and "Third" are left.
    EXPECT_EQ(read_file(data / "titles.txt"), "\r\nThird\r\n")
        << "blank lines before a consumed line stay";
    EXPECT_NE(history_rows()[1].find(",text,(text post),immediate,First post,success,"),
              std::string::npos);
}

TEST_F(Posting, TitlesFileCaptionsConsumeOneLinePerSuccessOnly) {
    touch("a.mp4");
    touch("b.mp4");
    write_file(data / "caps.txt", "Cap one\nCap two\nCap three\n");
    configure({page({{"reel_per_day", 2},
                     {"reel_caption_mode", "titlesfile"},
                     {"reel_titles_file", (data / "caps.txt").string()}})},
              {{"retry_max", 0}, {"retry_cycles", 1}});
    // The title has to be read before the attempt but removed only after a success. a.mp4 fails
    // with "Cap one", and b.mp4 is then offered the same line.
    script.outcomes = {Outcome{false, "flaky"}, Outcome{true, ""}};
    make().run_posting();
    // a fails and has used its one attempt; b posts.
    ASSERT_EQ(script.posts.size(), 2u);
    EXPECT_EQ(script.posts[0].caption, "Cap one");
    EXPECT_EQ(script.posts[1].caption, "Cap one") << "the failure consumed nothing";
    EXPECT_EQ(read_file(data / "caps.txt"), "Cap two\nCap three\n");
}

namespace {
// A file system on which every rename fails, so a posted file cannot leave its folder.
class StuckFiles : public media::FileOps {
  public:
    std::error_code rename(const fs::path&, const fs::path&) const override {
        return std::make_error_code(std::errc::permission_denied);
    }
    // Copying fails as well, so a move done as copy and delete has no way through either.
    std::error_code copy_file(const fs::path&, const fs::path&) const override {
        return std::make_error_code(std::errc::permission_denied);
    }
};
}  // namespace

TEST_F(Posting, AFileThatCannotMoveIsRememberedOnceAndNeverOfferedAgain) {
    touch("a.mp4");
    touch("b.mp4");
    configure({page({{"reel_per_day", 1}})});
    // The engine keeps a plain pointer to this object, so it is declared before the engine and
    // outlives it.
    StuckFiles stuck;
    engine::EngineDeps d;
    d.clock = &clock;
    d.online = [] { return true; };
    d.poster_factory = engine_test::factory_for(script);
    d.preflight = engine_test::accept_any_file;
    d.speed = 1.0;
    d.file_ops = &stuck;
    d.history_file = data / "post_history.csv";
    engine::Engine e(host, d);
    e.run_posting();
    // The posted file is still in the folder, so its name in the page's list is what keeps the
    // second run from posting it again. That run takes b.mp4, which is stuck too and joins the
    // list.
    EXPECT_EQ(live_page()["reel_done"], (Json{"a.mp4"}));
    e.run_posting();
    EXPECT_EQ(posted_files(), (std::vector<std::string>{"a.mp4", "b.mp4"}));
    EXPECT_EQ(live_page()["reel_done"], (Json{"a.mp4", "b.mp4"}));
}

TEST_F(Posting, AccountChecksSkipTheGroupBeforeAnyPost) {
    touch("a.mp4");
    struct Case {
        bool logged_in;
        browser::AccountHealth health;
        bool health_check;
        const char* line;
        const char* reason;
    };
    const Case cases[] = {
        {false, browser::AccountHealth::ok, true, "  [Acc] not logged in. Skipping.",
         "not logged in"},
        {true, browser::AccountHealth::verify, true,
         "  [Acc] account VERIFY — SKIPPED (files safe, agli run par retry).", "verify"},
    };
    for (const auto& c : cases) {
        // Each case has its own host and script, so log lines and close counts do not mix. The
        // clock is shared.
        FakeHost h;
        h.set_config({{"pages", Json::array({page()})}, {"health_check", c.health_check}});
        PosterScript s;
        s.logged_in = c.logged_in;
        s.health = c.health;
        engine::EngineDeps d;
        d.clock = &clock;
        d.online = [] { return true; };
        d.poster_factory = engine_test::factory_for(s);
        d.preflight = engine_test::accept_any_file;
        engine::Engine e(h, d);
        e.run_posting();
        EXPECT_TRUE(s.posts.empty());
        EXPECT_TRUE(h.logged(c.line)) << c.line;
        expect_english(h.lines());
        EXPECT_EQ(e.run_failures(),
                  (std::vector<engine::FailureEntry>{{"Acc", "account", c.reason}}));
        // The browser was opened to ask about the login, so it has to be closed even though the
        // account is skipped.
        EXPECT_EQ(s.closed, 1);
    }
    // "unknown" health posts, and with the checks off nothing is asked.
    configure({page()}, {{"health_check", false}, {"page_check", false}});
    // A health that would have blocked the account, set to prove that the engine does not ask for
    // it. The zero call counts below confirm this for the page check too.
    script.health = browser::AccountHealth::block;
    make().run_posting();
    EXPECT_EQ(script.health_calls, 0);
    EXPECT_EQ(script.page_calls, 0);
    EXPECT_EQ(script.posts.size(), 1u);
}

TEST_F(Posting, ASuspendedPageIsSkippedAndTheNextPageGoesOn) {
    touch("a.mp4");
    configure({page(), page({{"page_id", "200"}, {"name", "Q"}})});
    // Keyed by page id. Page 200 has no entry and is treated as well.
    script.page_state["100"] = browser::PageState::suspended;
    make().run_posting();
    EXPECT_TRUE(host.logged("  [P] page SUSPENDED — SKIP, next page."));
    ASSERT_EQ(script.posts.size(), 1u);
    EXPECT_EQ(script.posts[0].page_id, "200");
    // One outcome everywhere: the summary's entry, a History row and the page's mark.
    auto rows = history_rows();
    ASSERT_EQ(rows.size(), 3u);
    // A row about a page has the kind "page" and leaves the file and caption columns empty.
    EXPECT_NE(rows[1].find(",Acc,P,page,,immediate,,failed,\"page suspended — skipped"),
              std::string::npos)
        << rows[1];
    const Json marks = host.cfg().read([](const Json& c) { return c["page_status"]; });
    EXPECT_EQ(marks, (Json{{"100", "suspended"}, {"200", "posted"}}));
    EXPECT_TRUE(host.tree_dirty_);

    // The next run finds the page well again: its file fails there (and posts on Q, which
    // shares the folder); the marks say so.
    script.page_state.clear();
    // The first run moved a.mp4 away after Q posted it, so the second run needs a new file. The
    // one scripted failure goes to P, which comes first, and Q then posts the same file.
    touch("b.mp4");
    script.outcomes = {Outcome{false, "format unsupported"}};
    make().run_posting();
    EXPECT_EQ(host.cfg().read([](const Json& c) { return c["page_status"]; }),
              (Json{{"100", "failed"}, {"200", "posted"}}))
        << ::testing::PrintToString(host.lines());
}

// The bad time comes to light once the account's turn has begun, so it is reported as a browser
// error of the account. The message names the page, the kind and the value, and the browser is
// still closed.
TEST_F(Posting, BrowserErrorsAndBadScheduleTimesEndOnlyThatGroup) {
    touch("a.mp4");
    configure({page({{"reel_mode", "schedule"}, {"reel_sched_time", "25:00"}})});
    make().run_posting();
    ASSERT_EQ(eng->run_failures().size(), 1u);
    const auto f = eng->run_failures()[0];
    EXPECT_EQ(f.scope, "account");
    EXPECT_TRUE(f.reason.starts_with("browser error: page 'P' reel: schedule time \"25:00\""))
        << ::testing::PrintToString(host.lines());
    EXPECT_EQ(count_lines_starting(
                  "  browser error: page 'P' reel: schedule time \"25:00\" is out of range"),
              1u);
    EXPECT_EQ(script.closed, 1);
    EXPECT_NE(read_file(data / "errors.log")
                  .find("context: account browser error: Acc\r\ninfo: account_id=a"),
              std::string::npos);

    // The failure now comes from opening the browser, before a page is reached. It ends under the
    // same "browser error" heading.
    script.fail_open = true;
    configure({page()});
    make().run_posting();
    EXPECT_EQ(eng->run_failures()[0].reason, "browser error: Chrome could not be launched");
}

TEST_F(Posting, ABrowserGoneDuringAPostEndsTheGroupAtOnceAndKeepsTheFile) {
    touch("a.mp4");
    touch("b.mp4");
    configure({page({{"reel_per_day", 2}})}, {{"retry_max", 2}});
    // The browser goes away and press is not set, so nothing can be live and the file is simply
    // kept. With press set as well, the same event makes the file unconfirmed; a later test covers
    // that.
    Outcome gone;
    gone.ok = false;
    gone.gone = true;
    gone.reason = "the browser closed during the reel post";
    script.outcomes = {gone};
    make().run_posting();
    EXPECT_EQ(script.posts.size(), 1u) << "no retry and no next file in a dead browser";
    EXPECT_EQ(count_lines_starting("  browser error: the browser closed during the reel post"), 1u)
        << ::testing::PrintToString(host.lines());
    EXPECT_TRUE(fs::exists(media / "a.mp4"));
    EXPECT_TRUE(fs::exists(media / "b.mp4"));
    ASSERT_EQ(eng->run_failures().size(), 1u);
    EXPECT_EQ(eng->run_failures()[0].scope, "account");
    EXPECT_NE(read_file(data / "errors.log").find("context: account browser error: Acc"),
              std::string::npos);
}

// The value for 4 posts is 4 × 360 s. At that rate 2 posts would give 720 s, below the floor of
// 900, and 10 would give 3600 s, above the ceiling of 2700. The floor also covers a count of zero.
TEST(AccountGroup, TimeCapFollowsTheExpectedCount) {
    EXPECT_EQ(engine::Engine::time_cap_seconds(0), 900);
    EXPECT_EQ(engine::Engine::time_cap_seconds(2), 900);
    EXPECT_EQ(engine::Engine::time_cap_seconds(4), 1440);
    EXPECT_EQ(engine::Engine::time_cap_seconds(10), 2700);
    EXPECT_EQ(engine::Engine::time_cap_seconds(40), 2700);
}

TEST_F(Posting, FilesNoProbeCanReadAreSaidOnceAndPostedUnchecked) {
    for (auto n : {"a.mp4", "b.mp4", "c.mp4"}) touch(n);
    // Uses the real judge on a result that says the file could not be examined. This must not
    // block the post, and the cause is the same for all three files, so it is said once and not
    // per file.
    preflight = [](const std::string& kind, const std::string&) {
        media::MediaInfo info;
        info.unchecked = true;
        info.open_error = "FFmpeg is not available: cannot load libavformat.so.59";
        return media::judge(kind, ".mp4", info);
    };
    configure({page({{"reel_per_day", 3}})});
    auto [posted, failed] = make().run_posting();
    EXPECT_EQ(posted, 3);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(count_lines_starting("  ⓘ Pre-flight could not check the files (FFmpeg is not "
                                   "available: cannot load libavformat.so.59) — posts go on "
                                   "unchecked."),
              1u)
        << ::testing::PrintToString(host.lines());
    EXPECT_EQ(count_lines_starting("  ⚠ File"), 0u);
}

// ---- one press, one post: the in-flight mark ----

namespace {

// Uses the error-code forms, so a folder that does not exist gives an empty list instead of an
// exception. That is the normal state before the first press.
std::vector<fs::path> marks_in(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        out.push_back(it->path());
    return out;
}

}  // namespace

// Before each press a mark naming the post is on the disk; it goes once the outcome is
// recorded, whatever it is. A press that was taken and not confirmed is never made again.
TEST_F(Posting, EveryPressIsMarkedFirstAndItsMarkGoesWithItsRow) {
    struct Case {
        const char* name;
        Outcome outcome;
        std::string status;
        std::size_t attempts;
    };
    Outcome lost{false, "no confirmation came"};
    lost.cause = browser::PostCause::unconfirmed;
    Outcome refused{false, "Publish click (the page said: Something went wrong)"};
    refused.cause = browser::PostCause::refused;
    // Three ways a press can end. Even the refused one counts as a press, because the page
    // answered it, so each case expects one press and one mark.
    const std::vector<Case> cases = {
        {"confirmed", Outcome{}, "success", 1},
        {"confirmation lost", lost, "unconfirmed", 1},
        {"refused by the page", refused, "failed", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct Run : Posting {
            void TestBody() override {}
        } t;
        t.SetUp();
        t.touch("a.mp4");
        // A fixed caption made of the hashtag alone gives "#one", which can be compared exactly in
        // the mark and in the row.
        t.configure({t.page({{"reel_caption_mode", "fixed"},
                             {"reel_hashtag_mode", "custom"},
                             {"reel_hashtag_text", "#one"}})},
                    {{"retry_max", 0}, {"retry_cycles", 1}});
        t.script.outcomes.push_back(c.outcome);
        const fs::path dir = t.data / "in_flight";
        std::vector<Json> seen;
        // Runs while the publisher is handling the request, when the mark must already be on the
        // disk. The content is read here because the file is gone by the time the run returns.
        t.script.on_post = [&](const browser::PostRequest&) {
            for (const auto& m : marks_in(dir)) seen.push_back(Json::parse(read_file(m)));
        };
        t.make().run_posting();
        EXPECT_EQ(t.script.posts.size(), c.attempts);
        EXPECT_EQ(t.script.presses, 1);
        ASSERT_EQ(seen.size(), 1u) << "one mark, on the disk while the post is under way";
        EXPECT_EQ(seen[0]["page_id"], "100");
        EXPECT_EQ(seen[0]["page"], "P");
        EXPECT_EQ(seen[0]["kind"], "reel");
        EXPECT_EQ(seen[0]["name"], "a.mp4");
        EXPECT_EQ(seen[0]["file"], (t.media / "a.mp4").string());
        EXPECT_EQ(seen[0]["caption"], "#one");
        EXPECT_EQ(seen[0]["slot"], "immediate");
        EXPECT_EQ(seen[0]["time"], "2026-03-09 09:45:00");
        EXPECT_TRUE(marks_in(dir).empty()) << "the mark went with the row";
        auto rows = t.history_rows();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_NE(rows[1].find(",reel,a.mp4,immediate,#one," + c.status + ","), std::string::npos)
            << rows[1];
    }
}

// A run that ended after its press (the program killed, the power gone) left its mark: the
// next run settles that file as unconfirmed with a row that says so, uses up its title, and
// never posts it again. A mark whose outcome was recorded after all is only removed; one
// that cannot be read (a NUL in a hand-edited name) settles nothing.
TEST_F(Posting, AMarkLeftByAKilledRunMakesItsFileUnconfirmedAtTheNextStart) {
    for (auto n : {"a.mp4", "b.mp4"}) touch(n);  // c.mp4 was posted and moved
    write_file(data / "titles.txt", "T1\nT2\nT3\n");
    configure({page({{"reel_per_day", 3},
                     {"reel_caption_mode", "titlesfile"},
                     {"reel_titles_file", (data / "titles.txt").string()}})});
    // The row for c.mp4 is five seconds later than its mark below. That is how the engine can tell
    // that the outcome was recorded and only the mark was left behind.
    write_file(data / "post_history.csv",
               std::string(engine::HISTORY_HEADER) + "\r\n" +
                   "2026-03-09 09:30:05,Acc,P,reel,c.mp4,immediate,T0,success,\r\n");
    const engine::InFlight marks(data / "in_flight");
    std::string why;
    // Writes a mark as a killed run would have left it. The lambda returns nothing because
    // ASSERT_TRUE leaves the enclosing function with a plain return.
    auto mark = [&](const std::string& name, const std::string& caption, const std::string& time) {
        engine::InFlightMark m{
            "100", "P", "Acc", "reel", (media / name).string(), name, caption, "2026-03-10 10:00",
            time,  "",  ""};
        // Only this mark names a titles file and a line. They tell the next run which title the
        // press used, so that T1 can be removed.
        if (name == "a.mp4") {
            m.titles_file = (data / "titles.txt").string();
            m.title = "T1";
        }
        ASSERT_TRUE(marks.write(m, why)) << why;
    };
    mark("a.mp4", "T1", "2026-03-09 09:30:00");
    mark("c.mp4", "T0", "2026-03-09 09:30:00");  // its success row came after it
    write_file(data / "in_flight" / "mark-9-hand-edited.json",
               R"({"page_id":"100","page":"P","account":"Acc","kind":"reel","file":"x",)"
               R"("name":"b.mp4\u0000../c","caption":"","slot":"immediate","time":"t"})");
    make().run_posting();

    EXPECT_EQ(posted_files(), std::vector<std::string>{"b.mp4"}) << "a.mp4 is never posted again";
    EXPECT_EQ(script.posts[0].caption, "T2") << "T1 went with a.mp4's press";
    EXPECT_EQ(read_file(data / "titles.txt"), "T3\n");
    auto rows = history_rows();
    // The header, the old row of c.mp4, the row that settles a.mp4 and the new post of b.mp4. The
    // mark of c.mp4 adds no row.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_TRUE(rows[2].ends_with(
        ",Acc,P,reel,a.mp4,2026-03-10 10:00,T1,unconfirmed,pressed by a run that ended before "
        "a confirmation came (the browser or the program stopped); the post may be live"))
        << rows[2];
    EXPECT_NE(rows[3].find(",b.mp4,immediate,T2,success,"), std::string::npos) << rows[3];
    const Json pg = live_page();
    EXPECT_EQ(pg["reel_unconfirmed"], Json::array({"a.mp4"}));
    // The caption and the slot come from the mark, so what the page shows about the post is what
    // was pressed, not what a new run would have built.
    EXPECT_EQ(pg["reel_unconfirmed_info"]["a.mp4"]["caption"], "T1");
    EXPECT_EQ(pg["reel_unconfirmed_info"]["a.mp4"]["scheduled_for"], "2026-03-10 10:00");
    EXPECT_TRUE(fs::exists(media / "a.mp4")) << "it waits for the user's answer";
    // The unreadable mark is renamed and not deleted, so its content can still be looked at. The
    // other two marks are gone.
    EXPECT_EQ(marks_in(data / "in_flight"),
              std::vector<fs::path>{data / "in_flight" / "mark-9-hand-edited.json.unreadable"});
    EXPECT_TRUE(
        host.logged("  ⚠ In-flight mark mark-9-hand-edited.json could not be read (set "
                    "aside): check that page's latest post by hand."));
    // The settled file counts as a failure of this run, although it was pressed by an earlier one.
    EXPECT_TRUE(host.logged("■ Done.  Summary: 1 posted, 1 failed (1 unconfirmed)."));
}

TEST_F(Posting, ARowOfAnotherAccountsPageOfTheSameNameDoesNotSettleAMark) {
    // Another account's page "P" posted its own a.mp4 after this page's mark was written.
    touch("a.mp4");
    configure({page()});
    // Same page name, kind, file and time as the mark; only the account differs. Matching on the
    // page name alone would take this row as the mark's outcome and let a.mp4 be posted twice.
    write_file(data / "post_history.csv",
               std::string(engine::HISTORY_HEADER) + "\r\n" +
                   "2026-03-09 09:30:00,Other,P,reel,a.mp4,immediate,a,success,\r\n");
    std::string why;
    ASSERT_TRUE(engine::InFlight(data / "in_flight")
                    .write({"100", "P", "Acc", "reel", (media / "a.mp4").string(), "a.mp4", "a",
                            "immediate", "2026-03-09 09:30:00", "", ""},
                           why))
        << why;
    make().run_posting();
    EXPECT_TRUE(script.posts.empty()) << "a.mp4 was pressed by the killed run: never again";
    EXPECT_EQ(live_page()["reel_unconfirmed"], Json::array({"a.mp4"}));
    EXPECT_TRUE(marks_in(data / "in_flight").empty());
}

// Without its mark on the disk no press is made: the file stays, the reason says why, and
// the kind goes no further in this run.
TEST_F(Posting, AMarkThatCannotBeWrittenStopsThePress) {
    for (auto n : {"a.mp4", "b.mp4"}) touch(n);
    configure({page({{"reel_per_day", 2}})});
    // A plain file at this path keeps the folder from being created, so writing the mark fails
    // whatever rights the test runs with.
    write_file(data / "in_flight", "a file where the folder of marks would be");
    make().run_posting();
    // The publisher received the request and prepared the post, which is why posts holds one
    // entry. The mark is asked for just before the press, so presses stays at zero.
    EXPECT_EQ(script.presses, 0);
    EXPECT_EQ(script.posts.size(), 1u) << "not retried, and the next file is not tried";
    EXPECT_TRUE(fs::exists(media / "a.mp4"));
    EXPECT_TRUE(fs::exists(media / "b.mp4"));
    auto rows = history_rows();
    ASSERT_EQ(rows.size(), 2u);
    // The text in the brackets is the system's own error message and differs between platforms, so
    // the start and the end of the row are checked separately.
    EXPECT_NE(rows[1].find(",a.mp4,immediate,a,failed,the in-flight mark could not be written ("),
              std::string::npos)
        << rows[1];
    EXPECT_TRUE(rows[1].ends_with(") — not pressed; the file stays")) << rows[1];
}

// The browser killed after the press: the file is unconfirmed at once (never a retried
// browser error), its title used up; an unconfirmed post takes its title as a post does.
TEST_F(Posting, APressWithoutAConfirmationUsesUpItsTitleAndIsNeverRepeated) {
    for (auto n : {"a.mp4", "b.mp4", "c.mp4"}) touch(n);
    write_file(data / "titles.txt", "T1\nT2\nT3\n");
    configure({page({{"reel_per_day", 3},
                     {"reel_caption_mode", "titlesfile"},
                     {"reel_titles_file", (data / "titles.txt").string()}})});
    Outcome lost{false, "no confirmation"};
    lost.cause = browser::PostCause::unconfirmed;
    // gone and press together: the browser died after the button was used. This makes the file
    // unconfirmed, where gone alone would end the account with a browser error.
    Outcome killed{false, "the browser closed during the reel post"};
    killed.gone = true;
    killed.press = true;
    script.outcomes = {lost, Outcome{}, killed};
    make().run_posting();
    EXPECT_EQ(posted_files(), (std::vector<std::string>{"a.mp4", "b.mp4", "c.mp4"}));
    EXPECT_EQ(script.posts[1].caption, "T2");
    EXPECT_EQ(script.posts[2].caption, "T3");
    // The unconfirmed a.mp4 took T1, the posted b.mp4 took T2 and the killed c.mp4 took T3. A
    // title left in the file could be used for a second post while the first is live.
    EXPECT_EQ(read_file(data / "titles.txt"), "");
    EXPECT_EQ(live_page()["reel_unconfirmed"], Json::array({"a.mp4", "c.mp4"}));
    auto rows = history_rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_TRUE(
        rows[3].ends_with(",c.mp4,immediate,T3,unconfirmed,the browser closed after the "
                          "press: the browser closed during the reel post"))
        << rows[3];
    EXPECT_TRUE(marks_in(data / "in_flight").empty());
}

// A row cut short by a crash or a full disk is cut off at the next start, and said.
TEST_F(Posting, ATornLastRowIsCutAtTheNextStart) {
    touch("a.mp4");
    configure({page()});
    // The last row has no line ending, which is what marks it as torn. The complete row before it
    // must survive.
    write_file(data / "post_history.csv",
               std::string(engine::HISTORY_HEADER) + "\r\n" +
                   "2026-03-08 10:00:00,Acc,P,reel,old.mp4,immediate,c,success,\r\n" +
                   "2026-03-08 11:00:00,Acc,P,reel,half");
    make().run_posting();
    auto rows = history_rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_NE(rows[1].find("old.mp4"), std::string::npos);
    // The new row starts on a line of its own. Without the cut it would be joined to "half" and
    // both would be unreadable.
    EXPECT_TRUE(rows[2].starts_with("2026-03-09 09:45:00,Acc,P,reel,a.mp4,")) << rows[2];
    EXPECT_TRUE(
        host.logged("  post_history.csv: 1 torn row at its end (a write cut short by a "
                    "crash or a full disk) was cut off."));
}

// A control gone from the composer on the account's first page: one "The site changed"
// row naming the step, a "not tried" row on each other page of the account (the flow is
// not opened there), no page or account called dead, every file in place, and the summary
// says it once. Another account's pages are still tried.
TEST_F(Posting, AControlNotFoundIsOneSiteChangeAndTheAccountsOtherPagesAreNotTried) {
    touch("a.mp4");
    // The second account has its own folder, so its post cannot move a.mp4 and the check on that
    // file says something about the first account only.
    const fs::path other = data / "other";
    write_file(other / "b.mp4", "x");
    configure({page(), page({{"page_id", "200"}, {"name", "Q"}}),
               page({{"page_id", "300"}, {"name", "R"}}),
               page({{"page_id", "400"},
                     {"name", "S"},
                     {"account_id", "b"},
                     {"account_name", "Bee"},
                     {"reel_folder", other.string()}})},
              {{"concurrency", 1}});
    // One account at a time, so the single scripted failure goes to the first page of account a
    // and not to account b.
    host.concurrency_ = 1;
    // The flow, the step, the cause, the labels looked for and the labels the page showed. The
    // message checked below is put together from these.
    browser::StepFailure gone{"reel",
                              "share",
                              browser::StepCause::control_not_found,
                              {"Share", "Publish"},
                              {"Go live", "Back"},
                              ""};
    Outcome first;
    first.ok = false;
    first.step = gone;
    script.outcomes = {first};
    auto [posted, failed] = make().run_posting();
    ASSERT_EQ(script.posts.size(), 2u) << "one try on account a, then account b's page";
    EXPECT_EQ(script.posts[0].page_id, "100");
    EXPECT_EQ(script.posts[1].page_id, "400");
    EXPECT_EQ(posted, 1);
    const std::string changed =
        "The site changed: the reel composer's 'Share' step was not found (looked for 'Share', "
        "'Publish'; the page showed 'Go live', 'Back')";
    auto rows = history_rows();
    // The header and one row per page. The pages that were not tried get one too, so the history
    // accounts for all four.
    ASSERT_EQ(rows.size(), 5u) << read_file(data / "post_history.csv");
    std::map<std::string, std::string> row_of;  // page name -> the row
    // Starts at 1 to pass over the header. Looking rows up by page name keeps the checks free of
    // the order in which they were written.
    for (size_t i = 1; i < rows.size(); ++i)
        for (const char* name : {",P,", ",Q,", ",R,", ",S,"})
            if (rows[i].find(name) != std::string::npos) row_of[name] = rows[i];
    // The message holds commas, so the CSV field is quoted.
    EXPECT_TRUE(row_of[",P,"].ends_with(",failed,\"" + changed + "\"")) << row_of[",P,"];
    for (const char* left : {",Q,", ",R,"})
        EXPECT_TRUE(row_of[left].ends_with(",failed,not tried: the site changed")) << row_of[left];
    EXPECT_TRUE(row_of[",S,"].ends_with(",success,")) << row_of[",S,"];
    // No page and no account is marked, and the file waits for the next run.
    const Json cfg = host.cfg().read([](const Json& c) { return c; });
    EXPECT_FALSE(cfg.contains("account_status")) << cfg.dump();
    // Marks for pages may exist, as the run does keep a state per page. What matters is that none
    // of them calls a page dead for a change of the site.
    if (cfg.contains("page_status")) {
        for (const auto& [id, st] : cfg["page_status"].items())
            EXPECT_EQ(st.dump().find("dead"), std::string::npos) << id << ": " << st.dump();
    }
    for (const auto& f : eng->run_failures()) EXPECT_EQ(f.scope, "file") << f.name;
    EXPECT_TRUE(fs::exists(media / "a.mp4"));
    const auto lines = host.lines();
    // The count must be exactly one, and the line must give the extent as well: one account, and Q
    // and R as the two pages not tried.
    EXPECT_EQ(std::ranges::count_if(lines,
                                    [](const std::string& l) {
                                        return l.starts_with(
                                                   "  ⚠ The site changed: the reel "
                                                   "composer's 'Share' step") &&
                                               l.find("1 account(s), 2 more page(s) not tried") !=
                                                   std::string::npos;
                                    }),
              1)
        << "the summary says it once";
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("unpublished"), std::string::npos) << line;
        EXPECT_EQ(line.find("SKIP, next page"), std::string::npos) << line;
    }
}

// Accounts the host pauses (their site check failed) are left out with a red line and a
// history row per page; the others post.
TEST_F(Posting, APausedAccountIsLeftOutWithARedLineAndARowPerPage) {
    // Maps an account id to the reason for its pause. The fixture's own host is a plain FakeHost,
    // so this test makes its own host and engine instead of using configure() and make().
    struct PausingHost : FakeHost {
        std::map<std::string, std::string> paused_accounts() override {
            return {{"a", "the site check of 2026-03-09 09:00 failed (reel: gone)"}};
        }
    };
    PausingHost pausing;
    pausing.set_config(Json{{"pages",
                             {page(), page({{"page_id", "200"}, {"name", "Q"}}),
                              page({{"page_id", "400"},
                                    {"name", "S"},
                                    {"account_id", "b"},
                                    {"account_name", "Bee"}})}}});
    touch("a.mp4");
    engine::EngineDeps d;
    d.clock = &clock;
    d.online = [] { return true; };
    d.poster_factory = engine_test::factory_for(script);
    d.preflight = preflight;
    d.history_file = data / "post_history.csv";
    engine::Engine e(pausing, d);
    EXPECT_EQ(e.run_posting().first, 1);
    ASSERT_EQ(script.posts.size(), 1u);
    EXPECT_EQ(script.posts[0].page_id, "400");
    const auto lines = pausing.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "⛔ [Acc] account paused: the site check of 2026-03-09 09:00 failed "
                         "(reel: gone) — SKIPPED, files kept (check the site again)"),
              1);
    auto rows = history_rows();
    // The header, one row for each of the two pages of the paused account, and the post of the
    // other account.
    ASSERT_EQ(rows.size(), 4u);
    int paused_rows = 0;
    for (const auto& r : rows)
        if (r.ends_with(",page,,immediate,,failed,\"account paused: the site check of "
                        "2026-03-09 09:00 failed (reel: gone) — skipped, files kept\""))
            ++paused_rows;
    EXPECT_EQ(paused_rows, 2) << "one per page of the paused account\n"
                              << read_file(data / "post_history.csv");
    // One entry for the account, not one per page. It gives the reason without the words about
    // skipping that the rows and the log line add.
    EXPECT_EQ(e.run_failures(),
              (std::vector<engine::FailureEntry>{
                  {"Acc", "account",
                   "account paused: the site check of 2026-03-09 09:00 failed (reel: gone)"}}));
}
