// A composer control renamed by the site (the practice site's "rename" switch): the post
// fails at the named step with what it looked for and what the page showed, publishing
// nothing; the site check names the same step, keeps a capture and publishes nothing;
// after site-texts.json teaches the new label, both pass and the post goes out. The Page
// creation form's button renamed is the same: the step named, no Page made, then made.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/paths.hpp"
#include "browser/page_creation.hpp"
#include "browser/poster.hpp"
#include "browser/site_check.hpp"
#include "browser/site_texts.hpp"
#include "poster_support.hpp"

using browser::Poster;
using browser::PostRequest;
using browser::StepCause;
using poster_tests::LogLines;
using poster_tests::site;

namespace {

// Breaks control labels on the practice site and checks the structured failure that comes back:
// flow, step, cause, labels looked for and labels seen. The tests share one logged-in Poster, one
// log and one page id, held in static members, while SetUp puts the site, the log and the learned
// labels back to their start. Most tests then follow one path: rename, act and expect a named
// failure, call teach, act again with the rename still in force. The second success thus comes
// from the taught label. The site check test is the exception with the browser, which it gives up
// and opens anew at its end.
constexpr const char* USER = "100002";

// Replaces the whole file, so labels taught earlier are lost. The stream is a temporary that is
// closed at the end of its statement; the reload after it therefore reads the complete text, and
// without the reload this process would keep the labels it had.
void teach(const std::string& json) {
    std::ofstream(app::DATA_DIR() / "site-texts.json") << json;
    browser::reload_site_texts();
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

}  // namespace

class SiteChange : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        site();
        poster_ = std::make_unique<Poster>("sitechg_acc", log_.fn(), true);
        poster_->open();
        poster_tests::login(*poster_, USER);
        page_ = poster_tests::first_page_of(USER);
    }
    // Ends the browser with the suite instead of leaving it to the destruction of statics at
    // program exit.
    static void TearDownTestSuite() { poster_.reset(); }
    void SetUp() override {
        site().reset();
        log_.clear();
        // The file goes before the reload; in the other order the labels of the previous test
        // would be read in again.
        std::filesystem::remove(app::DATA_DIR() / "site-texts.json");
        browser::reload_site_texts();
    }
    // Fills in a video just for a reel. A story needs a file too, which its caller sets, and a
    // text post goes without.
    static PostRequest request(app::PostKind kind) {
        PostRequest r;
        r.page_id = page_;
        r.kind = kind;
        if (kind == app::PostKind::reel) r.video_path = poster_tests::video_file("clip.mp4");
        r.caption = "Site change check";
        return r;
    }

    // Declared before poster_, which logs through a function made from it, so the log is destroyed
    // after the Poster.
    static inline LogLines log_;
    static inline std::unique_ptr<Poster> poster_;
    static inline std::string page_;
};

TEST_F(SiteChange, ARenamedShareIsNamedAsTheStepAndTheTaughtLabelPostsAgain) {
    // The switch reads composer:old label=new label. It stays set through the second post, until
    // SetUp resets the site for the next test.
    site().set("rename", "reel:Share=Go live");
    const browser::PostOutcome out = poster_->post(request(app::PostKind::reel));
    ASSERT_FALSE(out.ok);
    ASSERT_TRUE(out.step) << log_.text();
    EXPECT_EQ(out.step->flow, "reel");
    EXPECT_EQ(out.step->step, "share");
    EXPECT_EQ(out.step->cause, StepCause::control_not_found);
    EXPECT_EQ(out.step->looked_for.front(), "Share");
    EXPECT_TRUE(contains(out.step->seen, "Go live")) << out.reason;
    // rfind with position 0 can match only at the start, so this is a prefix test; the labels
    // looked for and seen follow it.
    EXPECT_EQ(
        out.reason.rfind("The site changed: the reel composer's 'Share' step was not found", 0), 0u)
        << out.reason;
    EXPECT_TRUE(site().published().empty());

    teach(R"({"reel": {"share": ["Go live"]}})");
    const browser::PostOutcome again = poster_->post(request(app::PostKind::reel));
    ASSERT_TRUE(again.ok) << log_.text();
    EXPECT_EQ(site().published().size(), 1u);
    // The log names the control by the label that was found, not by the step's built-in name.
    EXPECT_TRUE(log_.has("  Go live clicked.")) << log_.text();
}

TEST_F(SiteChange, ARenamedCreatePageButtonIsNamedAsTheStepAndTheTaughtLabelCreatesThePage) {
    site().set("rename", "page:Create Page=Make Page");
    // A fixed seed keeps the random choices of the form filling the same from run to run.
    std::mt19937_64 rng{7};
    const browser::PageCreation out =
        browser::_create_one_page(poster_->tab(), "Renamed Form Page", "Blogger", log_.fn(), rng);
    ASSERT_FALSE(out.created) << log_.text();
    ASSERT_TRUE(out.failure) << log_.text();
    EXPECT_EQ(out.failure->flow, "page_creation");
    EXPECT_EQ(out.failure->step, "create");
    EXPECT_EQ(out.failure->cause, StepCause::control_not_found);
    // The whole list is compared: before teaching, the built-in label is the single one tried.
    EXPECT_EQ(out.failure->looked_for, std::vector<std::string>{"Create Page"});
    EXPECT_TRUE(contains(out.failure->seen, "Make Page")) << log_.text();
    EXPECT_TRUE(
        log_.has("The site changed: the Page creation form's 'Create Page' step was not "
                 "found (looked for 'Create Page'; the page showed "))
        << log_.text();
    EXPECT_TRUE(site().created_pages().empty());

    teach(R"({"page_creation": {"create": ["Make Page"]}})");
    const browser::PageCreation again =
        browser::_create_one_page(poster_->tab(), "Renamed Form Page", "Blogger", log_.fn(), rng);
    ASSERT_TRUE(again.created) << log_.text();
    EXPECT_FALSE(again.failure);
    ASSERT_EQ(site().created_pages().size(), 1u);
    EXPECT_EQ(site().created_pages()[0]["name"], "Renamed Form Page");
}

TEST_F(SiteChange, ARenamedPublishOfThePostComposerIsNamedToo) {
    site().set("rename", "post:Publish=Post now");
    const browser::PostOutcome out = poster_->post(request(app::PostKind::text));
    ASSERT_FALSE(out.ok);
    ASSERT_TRUE(out.step) << log_.text();
    // The site's switch calls this composer "post", while the program names the flow after the
    // kind of post, "text".
    EXPECT_EQ(out.step->flow, "text");
    EXPECT_EQ(out.step->step, "publish");
    EXPECT_EQ(out.step->cause, StepCause::control_not_found);
    EXPECT_TRUE(contains(out.step->seen, "Post now")) << out.reason;
    EXPECT_TRUE(site().published().empty());
}

TEST_F(SiteChange, TheSiteCheckNamesTheStepKeepsACaptureAndPublishesNothing) {
    // Two renames in one value, separated by a semicolon. The one for the post composer hits both
    // the text and the image item, so with the reel all three items must fail.
    site().set("rename", "reel:Share=Go live;post:Publish=Post now");
    const auto captures = std::filesystem::path(app::DATA_DIR()) / "site-check-test";
    browser::SiteCheckRequest req;
    req.profile = "sitechg_check";
    req.capture_dir = captures;
    req.items = {{app::PostKind::reel, page_, poster_tests::video_file("clip.mp4")},
                 {app::PostKind::text, page_, std::nullopt},
                 {app::PostKind::image, page_, std::nullopt}};
    poster_.reset();  // one browser per profile at a time: the check opens its own
    {
        // The check uses a profile of its own, which needs a login first. The inner scope ends
        // this Poster before check_site_kinds opens the same profile.
        Poster login("sitechg_check", {}, true);
        login.open();
        poster_tests::login(login, USER);
    }
    auto results = browser::check_site_kinds(req);
    ASSERT_EQ(results.size(), 3u);
    for (const auto& r : results) {
        SCOPED_TRACE(app::kind_name(r.kind));
        EXPECT_EQ(r.state, browser::KindCheck::State::failed) << r.note;
        ASSERT_TRUE(r.failure);
        // The reel's last button is its Share, that of the other two kinds is Publish.
        EXPECT_EQ(r.failure->step, r.kind == app::PostKind::reel ? "share" : "publish");
        EXPECT_EQ(r.failure->cause, StepCause::control_not_found);
        EXPECT_TRUE(std::filesystem::exists(r.screenshot)) << r.screenshot;
        EXPECT_TRUE(std::filesystem::exists(r.html)) << r.html;
    }
    EXPECT_TRUE(site().published().empty());

    // Text and image share one composer on the site but are separate flows in the texts, so the
    // label is taught to both.
    teach(R"({"reel": {"share": ["Go live"]}, "text": {"publish": ["Post now"]},
              "image": {"publish": ["Post now"]}})");
    results = browser::check_site_kinds(req);
    for (const auto& r : results)
        EXPECT_EQ(r.state, browser::KindCheck::State::ok)
            << app::kind_name(r.kind) << ": " << r.note;
    EXPECT_TRUE(site().published().empty()) << "the check never presses the last button";

    // The suite's poster for any test after this one.
    poster_ = std::make_unique<Poster>("sitechg_acc", log_.fn(), true);
    poster_->open();
    poster_tests::login(*poster_, USER);
}

// The story's Share, the reel's middle step (Add video) and the post composer's schedule
// option (with its final button of the same name), each renamed: the flow stops at that step, names
// it, publishes nothing, and posts once site-texts.json teaches the new label.
TEST_F(SiteChange, EveryFlowsRenamedStepIsNamedAndTheTaughtLabelPostsAgain) {
    struct Case {
        const char* name;
        // A list because the schedule case needs two switches, applied in order.
        std::vector<std::pair<const char*, const char*>> change;  // the practice site's switches
        app::PostKind kind;
        bool scheduled;
        const char* flow;
        const char* step;
        const char* texts;  // site-texts.json teaching the new label
    };
    // In the schedule case the first switch names the control "Schedule" and the second renames
    // that to "Plan it". Its texts teach two steps, since the option and the final button carry
    // the same name; with just post_option taught, the flow would still miss the button. The
    // failure is filed under flow "schedule" although the kind is text.
    const Case cases[] = {
        {"story share",
         {{"rename", "story:Share=Post story"}},
         app::PostKind::story,
         false,
         "story",
         "share",
         R"({"story": {"share": ["Post story"]}})"},
        {"reel add video",
         {{"rename", "reel:Add video=Add clip"}},
         app::PostKind::reel,
         false,
         "reel",
         "add_video",
         R"({"reel": {"add_video": ["Add clip"]}})"},
        {"schedule option",
         {{"schedule_label", "Schedule"}, {"rename", "post:Schedule=Plan it"}},
         app::PostKind::text,
         true,
         "schedule",
         "post_option",
         R"({"schedule": {"post_option": ["Plan it"]}, "text": {"schedule": ["Plan it"]}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once per test, not per case, so its steps are repeated here; otherwise the
        // labels and publications of the case before would carry over.
        site().reset();
        log_.clear();
        std::filesystem::remove(app::DATA_DIR() / "site-texts.json");
        browser::reload_site_texts();
        for (const auto& [key, value] : c.change) site().set(key, value);
        PostRequest r = request(c.kind);
        if (c.kind == app::PostKind::story) r.video_path = poster_tests::video_file("story.jpg");
        // Three hours ahead on a whole minute, for example 13:20 when it is 10:20. The request is
        // reused for the second post, so the recorded time can be compared exactly with this
        // value.
        if (c.scheduled) r.schedule_dt = poster_tests::minutes_from_now(180);
        const browser::PostOutcome out = poster_->post(r);
        ASSERT_FALSE(out.ok) << log_.text();
        ASSERT_TRUE(out.step) << out.reason << "\n" << log_.text();
        EXPECT_EQ(out.step->flow, c.flow);
        EXPECT_EQ(out.step->step, c.step);
        EXPECT_EQ(out.step->cause, StepCause::control_not_found);
        EXPECT_EQ(out.reason.rfind("The site changed: ", 0), 0u) << out.reason;
        EXPECT_TRUE(site().published().empty()) << site().published().dump();

        teach(c.texts);
        // Leaves the second attempt alone in the log shown on failure.
        log_.clear();
        const browser::PostOutcome again = poster_->post(r);
        ASSERT_TRUE(again.ok) << again.reason << "\n" << log_.text();
        ASSERT_EQ(site().published().size(), 1u);
        if (c.scheduled) {
            EXPECT_EQ(site().published()[0]["schedule"], poster_tests::stamp(*r.schedule_dt));
        }
    }
    // The data folder and the loaded texts belong to the whole test program, so the last case's
    // labels must not reach other tests.
    std::filesystem::remove(app::DATA_DIR() / "site-texts.json");
    browser::reload_site_texts();
}
