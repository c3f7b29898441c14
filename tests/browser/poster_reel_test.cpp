// Reels through the practice site's reel composer: published at once and scheduled on
// 12- and 24-hour composers, the too-near time, the planner landing, a slow "Next", the
// collaborator, every failure line as the reason, and the scope ending by an exception.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>

#include "browser/publish/poster.hpp"
#include "browser/publish/schedule_controls_text.hpp"
#include "poster_support.hpp"

using browser::Poster;
using browser::PostRequest;
using poster_tests::LogLines;
using poster_tests::minutes_from_now;
using poster_tests::only_publication;
using poster_tests::site;
using poster_tests::stamp;

namespace {

constexpr const char* USER = "100002";

}  // namespace

// One browser for the whole file, logged in once.
class Reels : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        site();
        poster_ = std::make_unique<Poster>("reel_acc", log_.fn(), true);
        poster_->open();
        poster_tests::login(*poster_, USER);
        page_ = poster_tests::first_page_of(USER);
    }
    static void TearDownTestSuite() { poster_.reset(); }
    void SetUp() override {
        site().reset();
        log_.clear();
    }

    static PostRequest reel(const std::string& file, const std::string& caption) {
        PostRequest r;
        r.page_id = page_;
        r.kind = app::PostKind::reel;
        r.video_path = poster_tests::video_file(file);
        r.caption = caption;
        return r;
    }

    static inline LogLines log_;
    static inline std::unique_ptr<Poster> poster_;
    static inline std::string page_;
};

TEST_F(Reels, PublishedAtOnceWithCaptionAndFileAfterAnEarlierFailure) {
    PostRequest missing = reel("x.mp4", "c");
    missing.video_path = "/nonexistent/clip.mp4";
    const browser::PostOutcome failed = poster_->post(missing);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.reason, "video missing: /nonexistent/clip.mp4");

    // The caption's line breaks reach the site as typed (the Share step hides the editor).
    const browser::PostOutcome out =
        poster_->post(reel("sunset one.mp4", "Evening walk\n\n#sunset"));
    ASSERT_TRUE(out.ok) << log_.text();
    EXPECT_EQ(out.reason, "");
    app::Json p = only_publication();
    EXPECT_EQ(p["kind"], "reel");
    EXPECT_EQ(p["page_id"], page_);
    EXPECT_EQ(p["file"], "sunset one.mp4");
    EXPECT_EQ(p["caption"], "Evening walk\n\n#sunset");
    EXPECT_EQ(p["schedule"], "now");
    EXPECT_EQ(p["composer"], "reels_composer");
    EXPECT_TRUE(log_.has("  Share clicked.")) << log_.text();
    EXPECT_TRUE(log_.has("  reel published (confirmed).")) << log_.text();
}

// A lost confirmation (the reel goes out, the button usable again): one press, one
// publication, unconfirmed; a press the page did not take is made again.
TEST_F(Reels, OnePressWhenTheConfirmationIsLostAndAgainOnlyAfterADeadPress) {
    for (bool scheduled : {false, true}) {
        SCOPED_TRACE(scheduled ? "scheduled" : "at once");
        site().reset();
        log_.clear();
        site().set("confirm_lost", "1");
        PostRequest r = reel("lost.mp4", "lost");
        if (scheduled) r.schedule_dt = minutes_from_now(150);
        const browser::PostOutcome out = poster_->post(r);
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.cause, browser::PostCause::unconfirmed) << log_.text();
        EXPECT_EQ(site().published().size(), 1u) << site().published().dump();
    }
    site().reset();
    log_.clear();
    site().set("dead_presses", "1");
    ASSERT_TRUE(poster_->post(reel("dead.mp4", "dead first")).ok) << log_.text();
    EXPECT_TRUE(log_.has("  Share click \u2014 nothing changed on the page; pressing again."))
        << log_.text();
    EXPECT_EQ(site().published().size(), 1u);
}

TEST_F(Reels, ScheduledOnTwelveAndTwentyFourHourComposers) {
    // The Share-step choices as radios (12-hour clock) and as buttons (24-hour clock).
    struct Case {
        const char* clock;
        const char* choices;
        long long ahead_min;
    };
    for (const Case& c : {Case{"12h", "radio", 125}, Case{"24h", "button", 185}}) {
        site().reset();
        site().set("clock", c.clock);
        site().set("reel_schedule", c.choices);
        PostRequest r = reel(std::string("later ") + c.clock + ".mp4", "later");
        r.schedule_dt = minutes_from_now(c.ahead_min);
        ASSERT_TRUE(poster_->post(r).ok) << c.clock << "\n" << log_.text();
        EXPECT_EQ(only_publication()["schedule"], stamp(*r.schedule_dt)) << c.clock;
        EXPECT_TRUE(log_.has("  scheduling reel for " +
                             browser::format_when(*r.schedule_dt, "%b %d, %Y %I:%M %p") + " ..."))
            << log_.text();
        EXPECT_TRUE(log_.has("reel schedule set -> date:True time:True")) << log_.text();
    }
}

TEST_F(Reels, TimeTenMinutesAheadBecomesNowPlusThirty) {
    PostRequest r = reel("soon.mp4", "soon");
    r.schedule_dt = minutes_from_now(10);
    auto before = minutes_from_now(30);
    ASSERT_TRUE(poster_->post(r).ok) << log_.text();
    auto after = minutes_from_now(31);
    std::string got = only_publication()["schedule"].get<std::string>();
    EXPECT_TRUE(got >= stamp(before) && got <= stamp(after)) << got;
    EXPECT_TRUE(log_.has("  schedule time bahut kareeb tha \u2014 ")) << log_.text();
    EXPECT_TRUE(log_.has(" kar diya (FB ki 20-min limit).")) << log_.text();
}

TEST_F(Reels, PlannerLandingSlowNextAndCollaborator) {
    // The direct address lands on the planner: the Page's home opens the composer. The
    // video then processes for about a second (site time is scaled by the test speed),
    // with "Next" disabled meanwhile; the collaborator is picked from the suggestions.
    site().set("reel_landing", "planner");
    site().set("processing_ms", "60000");
    PostRequest r = reel("slow.mp4", "slow one");
    r.collab = "  Zara Studio ";
    ASSERT_TRUE(poster_->post(r).ok) << log_.text();
    app::Json p = only_publication();
    EXPECT_EQ(p["collaborator"], "Zara Studio");
    EXPECT_EQ(p["caption"], "slow one");
    EXPECT_TRUE(
        log_.has("  Planner/blank par land hua \u2014 Home se composer khol rahe hain\u2026"))
        << log_.text();
    EXPECT_TRUE(log_.has("  adding collaborator: Zara Studio")) << log_.text();
    EXPECT_TRUE(log_.has("  collaborator added.")) << log_.text();

    // A Page without the field still gets its reel, without a collaborator.
    site().reset();
    site().set("collab_field", "0");
    ASSERT_TRUE(poster_->post(r).ok) << log_.text();
    EXPECT_EQ(only_publication()["collaborator"], "");
    EXPECT_TRUE(log_.has("  Collaborator field not found (FB doesn't offer it for this page)."))
        << log_.text();
}

TEST_F(Reels, FailureLinesBecomeTheReason) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> switches;
        bool scheduled;
        const char* reason;
        browser::PostCause cause;
    };
    const Case cases[] = {
        // No composer at the address, and the home leads only to the planner.
        {{{"reel_landing", "blank"}, {"home_landing", "planner"}},
         false,
         "The site changed: the reel composer's 'Create reel' step was not found (looked for "
         "'Create reel')",
         browser::PostCause::none},
        // A scheduled reel without a Schedule choice is never shared at once.
        {{{"reel_schedule", "missing"}},
         true,
         "The site changed: the schedule controls' 'Schedule' step was not found (looked for "
         "'Schedule'; the page showed 'Create', 'Edit', 'Share', 'Back')",
         browser::PostCause::none},
        {{{"confirm", "0"}},
         false,
         "reel not confirmed by the composer \u2014 looking for it on the Page.",
         browser::PostCause::unconfirmed},
    };
    for (const auto& c : cases) {
        site().reset();
        log_.clear();
        for (auto [k, v] : c.switches) site().set(k, v);
        PostRequest r = reel("fails.mp4", "nope");
        if (c.scheduled) r.schedule_dt = minutes_from_now(120);
        const browser::PostOutcome out = poster_->post(r);
        EXPECT_FALSE(out.ok) << c.reason;
        EXPECT_EQ(out.reason, c.reason) << log_.text();
        EXPECT_EQ(out.cause, c.cause) << c.reason;
        EXPECT_TRUE(site().published().empty()) << site().published().dump();
        if (c.scheduled) {
            EXPECT_TRUE(log_.has("  reel 'Schedule' option not found on the Share step."))
                << log_.text();
        }
    }
}

TEST_F(Reels, SharedRoutinesOnAFixturePage) {
    cdp::Tab& t = poster_->tab();
    std::string html =
        "<!doctype html><body>"
        "<button disabled>Go</button><button disabled>Go</button><button disabled>Go</button>"
        "<button disabled>Go</button><button disabled>Go</button><button disabled>Go</button>"
        "<button disabled>Go</button><button disabled>Go</button><button id=ninth>Go</button>"
        "<span aria-label='Say \"hi\"' onclick=\"document.title='said'\">icon</span>"
        "</body>";
    t.navigate("data:text/html," + html);
    auto go = t.role("button", "Go", cdp::Match::exact);
    // Only the first eight matches are looked at for the first enabled one.
    EXPECT_FALSE(browser::ComposerSession::_any_enabled(go).has_value());
    auto last = browser::ComposerSession::_last_enabled(go);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->get_attribute("id"), "ninth");
    // A label holding double quotes, on an element without a role, is found through the
    // escaped attribute selector.
    EXPECT_TRUE(poster_->session()._click_label(t, {"Nothing here", "Say \"hi\""}));
    EXPECT_EQ(t.evaluate("document.title").get<std::string>(), "said");
    EXPECT_FALSE(poster_->session()._click_label(t, {"Nothing here"}));

    // An empty page id: the direct address has no asset_id and still ends in the context.
    site().set("reel_landing", "launcher");
    poster_->session()._open_composer("", "reels_composer");
    const std::string url = t.url();
    EXPECT_EQ(url.find("asset_id"), std::string::npos) << url;
    EXPECT_NE(url.find("/latest/reels_composer/?ref=biz_web_home_create_reel&context_ref=HOME"),
              std::string::npos)
        << url;
    // The launcher is clicked once; an open composer is taken as it is.
    EXPECT_TRUE(poster_->session()._ensure_created({"Create reel"}));
    poster_->session()._wait_for_composer();
    EXPECT_GT(t.editor().count(), 0);
    EXPECT_TRUE(poster_->session()._ensure_created({"No such launcher"}));
}

TEST(ReelScope, AnExceptionMidFlowLeavesNoBrowser) {
    site();
    LogLines log;
    const std::string profile = "reel_throw";
    bool thrown = false;
    try {
        Poster poster(profile, log.fn(), true);
        poster.open();
        poster_tests::login(poster, USER);
        PostRequest r;
        r.page_id = poster_tests::first_page_of(USER);
        r.kind = app::PostKind::reel;
        r.video_path = poster_tests::video_file("throw.mp4");
        // Once the video is attached, the next look at the stop predicate throws: the
        // exception leaves post and the scope.
        r.should_stop = [&log]() -> bool {
            if (log.has("video set (file chooser).")) throw std::runtime_error("boom mid-flow");
            return false;
        };
        poster.post(r);
    } catch (const std::runtime_error& e) {
        thrown = std::string(e.what()) == "boom mid-flow";
    }
    EXPECT_TRUE(thrown) << log.text();
    EXPECT_TRUE(log.has("  video set (file chooser).")) << log.text();
    EXPECT_TRUE(poster_tests::no_chrome_left(profile));
}
