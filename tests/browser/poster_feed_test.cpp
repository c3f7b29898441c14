// Videos, photos, text posts and stories through the practice site's post and story
// composers: published at once and scheduled (12- and 24-hour clocks, month-first and
// day-first date inputs), a video that opens as a reel, the time typed again once, the
// four-click limit, a schedule control that is missing, the story that must be shared in
// its own composer, and every failure line as the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "browser/poster.hpp"
#include "poster_support.hpp"

using browser::Poster;
using browser::PostRequest;
using poster_tests::LogLines;
using poster_tests::minutes_from_now;
using poster_tests::only_publication;
using poster_tests::site;
using poster_tests::stamp;

namespace {

// Both the login and the page lookup use this account, so page_ belongs to the account the browser
// is logged in as.
constexpr const char* USER = "100003";

// A day from tomorrow on whose day and month, read the other way round, name another
// real date (day 1..12, day != month), at the given time: typing it in the wrong order
// would land on the wrong day.
app::LocalDateTime swappable_day_at(int hour, int minute) {
    // Starting from tomorrow keeps the result in the future whatever time is asked for. Run on 12
    // May, it begins at 13 May, passes every day above 12 and stops at 1 June, which reads as 6
    // January when swapped. A day such as 5 May is passed over because swapping it changes
    // nothing. Every month has suitable days among its first twelve, so the loop ends.
    auto t = app::add_days(minutes_from_now(0), 1);
    while (t.day > 12 || t.day == t.month) t = app::add_days(t, 1);
    t.hour = hour;
    t.minute = minute;
    return t;
}

}  // namespace

// One browser for the whole file, logged in once.
class Feed : public ::testing::Test {
  protected:
    // The order matters: the first site() call sets the origins and the data folder in the
    // environment, so they are in place before the Poster is built, and login needs the tab that
    // open() provides.
    static void SetUpTestSuite() {
        site();
        poster_ = std::make_unique<Poster>("feed_acc", log_.fn(), true);
        poster_->open();
        poster_tests::login(*poster_, USER);
        page_ = poster_tests::first_page_of(USER);
    }
    // Closing the browser here, not at static destruction, ends it while log_ still exists; the
    // Poster's log callback holds a pointer to log_.
    static void TearDownTestSuite() { poster_.reset(); }
    void SetUp() override { fresh(); }
    // Tests that post more than once call this between posts too, because only_publication()
    // expects exactly one record and the log checks would otherwise match lines of an earlier
    // post. Switches are set after it, since the reset is there to clear those of the case before.
    // The browser and its login are left alone.
    static void fresh() {
        site().reset();
        log_.clear();
    }

    // Photos and story media travel in video_path as well. An empty `file` leaves that field
    // unset, as text posts need. `kind` must be a name parse_kind() accepts, because its result is
    // dereferenced without a check.
    static PostRequest request(const std::string& kind, const std::string& file,
                               const std::string& caption) {
        PostRequest r;
        r.page_id = page_;
        r.kind = *app::parse_kind(kind);
        if (!file.empty()) r.video_path = poster_tests::video_file(file);
        r.caption = caption;
        return r;
    }
    // Counts lines, not occurrences: a line holding `part` twice adds one. Used where a step must
    // run an exact number of times, which has() can't tell.
    static int lines_with(const std::string& part) {
        auto all = log_.lines();
        return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const std::string& l) {
            return l.find(part) != std::string::npos;
        }));
    }
    // Index of the first line holding `part`, -1 when none does.
    static long line_of(const std::string& part) {
        // In an order check, a missing second line fails by itself, since no index is below -1. A
        // missing first line would pass, as -1 is below every real index, so callers also check
        // that the first line is there.
        auto all = log_.lines();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].find(part) != std::string::npos) return static_cast<long>(i);
        return -1;
    }

    static inline LogLines log_;
    static inline std::unique_ptr<Poster> poster_;
    static inline std::string page_;
};

TEST_F(Feed, VideoPublishedAtOnceWithCaption) {
    const browser::PostOutcome out =
        poster_->post(request("video", "river.mp4", "River at dawn\n\n#river"));
    ASSERT_TRUE(out.ok) << log_.text();
    // A success leaves both the reason and the cause at their neutral values, so neither can hold
    // something left from an earlier post.
    EXPECT_EQ(out.reason, "");
    EXPECT_EQ(out.cause, browser::PostCause::none);
    app::Json p = only_publication();
    EXPECT_EQ(p["kind"], "video");
    EXPECT_EQ(p["page_id"], page_);
    EXPECT_EQ(p["file"], "river.mp4");
    // The empty line and the hashtag must reach the site unchanged, which shows that typing a line
    // break neither submits the post nor gets dropped.
    EXPECT_EQ(p["caption"], "River at dawn\n\n#river");
    EXPECT_EQ(p["schedule"], "now");
    EXPECT_EQ(p["composer"], "composer");
    EXPECT_TRUE(log_.has("  caption typed.")) << log_.text();
    EXPECT_TRUE(log_.has("  video attached (file chooser handled).")) << log_.text();
    EXPECT_TRUE(log_.has("  video ready \u2014 button enabled.")) << log_.text();
    EXPECT_TRUE(log_.has("  Publish click")) << log_.text();
}

TEST_F(Feed, VideoScheduledOnTheRightDayForEachClockAndDateOrder) {
    // Two upload controls along the way: a menu without the usual upload labels (its
    // first item is taken), and icon launchers known only by their aria-label.
    struct Case {
        const char* clock;
        const char* date_order;
        const char* schedule_label;
        // Name and value of one site switch, handed to set() as they are, so each case can choose
        // a different upload control.
        std::pair<const char*, const char*> upload;
        int hour, minute;
        const char* time_line;
        const char* format;
    };
    // Both hours are past noon on purpose. 15:05 has to be typed as 3:05 PM on the 12-hour clock;
    // if the PM were lost, the site would record 03:05 and the stamp would differ. The minute 5
    // also shows that the leading zero is kept. On the 24-hour clock 21:40 is typed unchanged.
    const Case cases[] = {
        {"12h",
         "mdy",
         "Set date and time",
         {"upload_ui", "menuitem"},
         15,
         5,
         "  time set: 3:05 PM",
         "mm/dd/yyyy"},
        {"24h",
         "dmy",
         "Schedule",
         {"media_buttons", "aria"},
         21,
         40,
         "  time set: 21:40 (24h)",
         "dd/mm/yyyy"},
    };
    for (const Case& c : cases) {
        fresh();
        site().set("clock", c.clock);
        site().set("date_order", c.date_order);
        site().set("schedule_label", c.schedule_label);
        site().set(c.upload.first, c.upload.second);
        PostRequest r = request("video", std::string("later ") + c.clock + ".mp4", "later");
        // With 1 June as the day, the month-first input needs 06/01 and the day-first input 01/06.
        // Typed in the wrong order, either is still a real date, so only the comparison with the
        // site's record can reveal the mix-up.
        r.schedule_dt = swappable_day_at(c.hour, c.minute);
        ASSERT_TRUE(poster_->post(r).ok) << c.clock << "\n" << log_.text();
        app::Json p = only_publication();
        EXPECT_EQ(p["kind"], "video") << c.clock;
        // This is the time as the site understood it, while the log lines below only tell what the
        // tool believes it typed and which format it detected.
        EXPECT_EQ(p["schedule"], stamp(*r.schedule_dt)) << c.clock << "\n" << log_.text();
        EXPECT_TRUE(log_.has(c.time_line)) << log_.text();
        EXPECT_TRUE(log_.has(std::string("(format=") + c.format + ")")) << log_.text();
        EXPECT_TRUE(log_.has("  Schedule click")) << log_.text();
    }
}

TEST_F(Feed, VideoThatOpensAsAReelFinishesAsAReel) {
    site().set("video_as_reel", "1");
    PostRequest r = request("video", "as reel.mp4", "carried\nover");
    // The request's kind stays video, so a collaborator in the record shows that the reel's own
    // steps ran after the change of composer.
    r.collab = "Zara Studio";
    ASSERT_TRUE(poster_->post(r).ok) << log_.text();
    app::Json p = only_publication();
    EXPECT_EQ(p["kind"], "reel");
    // Kind and composer differ here: the post began at the ordinary post composer's address and
    // became a reel there, without a second start at reels_composer.
    EXPECT_EQ(p["composer"], "composer");
    EXPECT_EQ(p["caption"], "carried\nover");
    EXPECT_EQ(p["collaborator"], "Zara Studio");
    EXPECT_TRUE(log_.has("  video opened in the reel composer \u2014 finishing as a reel."))
        << log_.text();
    EXPECT_TRUE(log_.has("  reel published (confirmed).")) << log_.text();
}

TEST_F(Feed, DisabledScheduleGetsItsTimeTypedAgainOnceOnly) {
    // The site wants 40 minutes of lead; 35 are asked for (enough for the tool's own
    // re-check), so "Schedule" stays disabled for the whole loop.
    site().set("min_lead_min", "40");
    PostRequest r = request("video", "too near.mp4", "near");
    r.schedule_dt = minutes_from_now(35);
    const browser::PostOutcome out = poster_->post(r);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.cause, browser::PostCause::none) << "Schedule was never pressed";
    ASSERT_TRUE(out.step) << log_.text();
    EXPECT_EQ(out.step->cause, browser::StepCause::stayed_disabled);
    EXPECT_EQ(
        out.reason.rfind("The button of the video composer's 'Schedule' step stayed inactive", 0),
        0u)
        << out.reason;
    EXPECT_EQ(lines_with("  Schedule still disabled \u2014 re-setting the time..."), 1)
        << log_.text();
    EXPECT_EQ(lines_with("  time set: "), 2) << log_.text();
    EXPECT_TRUE(site().published().empty());
}

// The publication goes out while the composer never confirms it, and its button becomes
// usable again: every composer presses once (at once and scheduled), leaves the post
// unconfirmed, and the site holds one publication. A press that changed nothing on the page
// is made again.
TEST_F(Feed, EachComposerPressesOnceWhenItsConfirmationIsLost) {
    struct Case {
        const char* kind;
        const char* file;
        bool scheduled;
        const char* pressed_line;
    };
    const Case cases[] = {
        {"video", "lost.mp4", false, "  Publish click"},
        {"video", "lost later.mp4", true, "  Schedule click"},
        {"image", "lost.jpg", false, "  Publish click"},
        {"image", "lost later.jpg", true, "  Schedule click"},
        {"text", "", false, "  Publish click"},
        {"text", "", true, "  Schedule click"},
        {"story", "lost story.jpg", false, "  Share (story) clicked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.scheduled ? " scheduled" : ""));
        fresh();
        site().set("confirm_lost", "1");
        PostRequest r = request(c.kind, c.file, std::string("lost ") + c.kind);
        if (c.scheduled) r.schedule_dt = minutes_from_now(150);
        int marks = 0;
        r.before_final_press = [&] { return ++marks > 0; };
        const browser::PostOutcome out = poster_->post(r);
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.cause, browser::PostCause::unconfirmed) << log_.text();
        EXPECT_EQ(marks, 1);
        EXPECT_EQ(lines_with(c.pressed_line), 1) << log_.text();
        EXPECT_EQ(site().published().size(), 1u) << site().published().dump();
    }
    // One press the page did not take (the button stays as it was): pressed again, posted once.
    for (const char* kind : {"video", "text", "story"}) {
        SCOPED_TRACE(std::string("dead press ") + kind);
        fresh();
        site().set("dead_presses", "1");
        const std::string file = std::string(kind) == "text"
                                     ? ""
                                     : std::string("dead.") + (kind[0] == 'v' ? "mp4" : "jpg");
        const browser::PostOutcome out = poster_->post(request(kind, file, "dead first"));
        EXPECT_TRUE(out.ok) << log_.text();
        EXPECT_EQ(lines_with("click \u2014 nothing changed on the page; pressing again."), 1)
            << log_.text();
        EXPECT_EQ(site().published().size(), 1u) << site().published().dump();
    }
    // The mark cannot be written: nothing is pressed.
    fresh();
    PostRequest r = request("image", "no mark.jpg", "no mark");
    r.before_final_press = [] { return false; };
    const browser::PostOutcome out = poster_->post(r);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.cause, browser::PostCause::none);
    EXPECT_EQ(out.reason, "in-flight mark could not be written \u2014 Publish not pressed.");
    EXPECT_TRUE(site().published().empty());
}

TEST_F(Feed, PhotoPostsAtOnceAndScheduled) {
    // The caption goes in before the photo.
    ASSERT_TRUE(poster_->post(request("image", "beach.jpg", "Sea breeze")).ok) << log_.text();
    app::Json p = only_publication();
    EXPECT_EQ(p["kind"], "image");
    EXPECT_EQ(p["file"], "beach.jpg");
    EXPECT_EQ(p["caption"], "Sea breeze");
    EXPECT_EQ(p["schedule"], "now");
    EXPECT_GE(line_of("  text typed."), 0) << log_.text();
    EXPECT_LT(line_of("  text typed."), line_of("  media attached")) << log_.text();

    // Without this the photo published above would still be recorded, and only_publication() would
    // see two.
    fresh();
    site().set("upload_ui", "input");
    PostRequest r = request("image", "hills.png", "Hills later");
    r.schedule_dt = minutes_from_now(180);
    ASSERT_TRUE(poster_->post(r).ok) << log_.text();
    p = only_publication();
    EXPECT_EQ(p["kind"], "image");
    EXPECT_EQ(p["schedule"], stamp(*r.schedule_dt));
    // No schedule_label is set in this test, so the quoted label is the one the site shows after a
    // reset.
    EXPECT_TRUE(log_.has("  schedule: selected 'Set date and time'.")) << log_.text();
}

TEST_F(Feed, TextPostAndBlankText) {
    ASSERT_TRUE(poster_->post(request("text", "", "Good morning, friends!")).ok) << log_.text();
    app::Json p = only_publication();
    EXPECT_EQ(p["kind"], "text");
    EXPECT_EQ(p["caption"], "Good morning, friends!");
    EXPECT_EQ(p["file"], "");

    // Only blanks: fails at once, and the tab stays where it was.
    poster_->tab().navigate("data:text/html,<p>idle</p>");
    // Clears the lines of the successful post, so that the count of 1 below covers the blank
    // attempt alone: its reason and nothing else.
    log_.clear();
    const browser::PostOutcome blank = poster_->post(request("text", "", "  \t  "));
    EXPECT_FALSE(blank.ok);
    EXPECT_EQ(blank.reason, "text empty \u2014 skipping.");
    // rfind with position 0 can match only at the very start, so this is a prefix test. Opening
    // any composer would have replaced the data: address.
    EXPECT_EQ(poster_->tab().url().rfind("data:", 0), 0u) << poster_->tab().url();
    EXPECT_EQ(log_.lines().size(), 1u) << log_.text();
}

TEST_F(Feed, StoriesArePublishedAtOnce) {
    ASSERT_TRUE(poster_->post(request("story", "morning.jpg", "unused")).ok) << log_.text();
    app::Json p = only_publication();
    EXPECT_EQ(p["kind"], "story");
    EXPECT_EQ(p["file"], "morning.jpg");
    EXPECT_EQ(p["schedule"], "now");
    EXPECT_TRUE(log_.has("  Share (story) clicked")) << log_.text();

    // A time is noted and left aside: the story still goes out now.
    fresh();
    PostRequest r = request("story", "evening.mp4", "");
    r.schedule_dt = minutes_from_now(240);
    ASSERT_TRUE(poster_->post(r).ok) << log_.text();
    EXPECT_EQ(only_publication()["schedule"], "now");
    // The index is kept because it is used twice: to show that the note exists, and that it was
    // logged before the story was shared.
    long note = line_of("  note: publishing story now (schedule not used for stories).");
    EXPECT_GE(note, 0) << log_.text();
    EXPECT_LT(note, line_of("  Share (story) clicked")) << log_.text();
}

TEST_F(Feed, StoryIsNotConfirmedOutsideTheStoryComposer) {
    // The composer address opens the post composer at once: there is no "Create story"
    // text on it, yet nothing was shared.
    site().set("post_landing", "composer");
    const browser::PostOutcome out = poster_->post(request("story", "wrong place.jpg", ""));
    EXPECT_FALSE(out.ok);
    // The reason is the missing confirmation and not "'Create story' not found.", so the flow got
    // past opening a composer and failed only when it looked for proof of sharing.
    EXPECT_EQ(out.reason, "story publish not confirmed.") << log_.text();
    EXPECT_FALSE(log_.has("Share (story) clicked")) << log_.text();
    EXPECT_TRUE(site().published().empty()) << site().published().dump();
}

TEST_F(Feed, ScheduledPostWithoutScheduleControlIsNeverPublishedAtOnce) {
    struct Case {
        const char* kind;
        const char* file;
        const char* reason;
    };
    const Case cases[] = {
        {"text", "", "The site changed: the schedule controls' 'Schedule' step was not found"},
        {"video", "no control.mp4",
         "The site changed: the schedule controls' 'Schedule' step was not found"},
    };
    for (const Case& c : cases) {
        fresh();
        site().set("schedule_label", "none");
        PostRequest r = request(c.kind, c.file, "meant for later");
        r.schedule_dt = minutes_from_now(120);
        const browser::PostOutcome out = poster_->post(r);
        EXPECT_FALSE(out.ok) << c.kind;
        EXPECT_EQ(out.reason.rfind(c.reason, 0), 0u) << out.reason << "\n" << log_.text();
        EXPECT_FALSE(log_.has("Publish click")) << log_.text();
        EXPECT_TRUE(site().published().empty()) << c.kind << " " << site().published().dump();
    }
}

TEST_F(Feed, EveryScheduleWordingIsFoundAndFinishLaterIsNeverTaken) {
    for (const char* wording :
         {"Schedule", "Schedule for later", "Schedule post", "Schedule your post", "Later"}) {
        fresh();
        site().set("schedule_label", wording);
        PostRequest r = request("text", "", std::string("wording ") + wording);
        r.schedule_dt = minutes_from_now(150);
        ASSERT_TRUE(poster_->post(r).ok) << wording << "\n" << log_.text();
        // A wording that was missed but published anyway would be recorded as "now", so the exact
        // time is compared rather than just the success.
        EXPECT_EQ(only_publication()["schedule"], stamp(*r.schedule_dt)) << wording;
    }
    // With no schedule control the composer's own "Finish later" (a draft) is not clicked.
    fresh();
    site().set("schedule_label", "none");
    PostRequest r = request("text", "", "no control");
    r.schedule_dt = minutes_from_now(120);
    EXPECT_FALSE(poster_->post(r).ok);
    EXPECT_TRUE(log_.has(
        "schedule option NOT found (turn on 'Show browser' to see the exact label and tell me)."))
        << log_.text();
    // "Later" is one of the accepted wordings and is also contained in "Finish later" when case is
    // ignored, so a loose match would save a draft and report the time as selected.
    EXPECT_FALSE(log_.has("  schedule: selected 'Later'.")) << log_.text();
}

TEST_F(Feed, FailureLinesBecomeTheReason) {
    struct Case {
        const char* kind;
        const char* file;  // "" for none; "-" for a path with no file
        std::vector<std::pair<const char*, const char*>> switches;
        const char* reason;
    };
    const Case cases[] = {
        {"video", "-", {}, "video missing: /nonexistent/a.mp4"},
        {"image", "-", {}, "image missing: /nonexistent/a.mp4"},
        {"story", "-", {}, "story media missing: /nonexistent/a.mp4"},
        {"image",
         "p.jpg",
         {{"post_landing", "blank"}, {"home_landing", "planner"}},
         "The site changed: the photo composer's 'Create post' step was not found (looked for "
         "'Create post')"},
        {"story",
         "s.jpg",
         {{"post_landing", "blank"}, {"home_landing", "planner"}},
         "The site changed: the story composer's 'Create story' step was not found (looked for "
         "'Create story', 'Add to story', 'Story')"},
        {"video",
         "v.mp4",
         {{"upload_ui", "none"}},
         "The site changed: the video composer's 'Upload from desktop' step was not found"},
        {"image",
         "p.jpg",
         {{"upload_ui", "none"}},
         "The site changed: the photo composer's 'Upload from desktop' step was not found"},
        {"story",
         "s.jpg",
         {{"upload_ui", "none"}},
         "The site changed: the story composer's 'Upload from desktop' step was not found"},
    };
    for (const auto& c : cases) {
        fresh();
        for (auto [k, v] : c.switches) site().set(k, v);
        PostRequest r = request(c.kind, std::string(c.file) == "-" ? "" : c.file, "caption");
        if (std::string(c.file) == "-") r.video_path = "/nonexistent/a.mp4";
        const browser::PostOutcome out = poster_->post(r);
        EXPECT_FALSE(out.ok) << c.reason;
        EXPECT_EQ(out.reason.rfind(c.reason, 0), 0u) << out.reason << "\n" << log_.text();
        EXPECT_EQ(out.cause, browser::PostCause::none) << "nothing was submitted";
        EXPECT_TRUE(site().published().empty()) << site().published().dump();
    }
}
