// Looking for a post on the Page itself, in a real browser against the practice site: a
// reel whose confirmation was lost is found on the timeline, a scheduled one in Business
// Suite's list, a story by its file's name in the stories list, and a caption the Page
// does not show (or not yet) is not found.
#include <gtest/gtest.h>

#include <memory>

#include "browser/poster.hpp"
#include "poster_support.hpp"

using browser::PageLook;
using browser::Poster;
using browser::PostRequest;
using poster_tests::LogLines;
using poster_tests::site;

namespace {

constexpr const char* USER = "100003";

class PageProofFlow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        site();
        poster_ = std::make_unique<Poster>("proof_acc", log_.fn(), true);
        poster_->open();
        poster_tests::login(*poster_, USER);
        page_ = poster_tests::first_page_of(USER);
    }
    static void TearDownTestSuite() { poster_.reset(); }
    void SetUp() override {
        site().reset();
        log_.clear();
    }
    static PostRequest reel(const std::string& caption) {
        PostRequest r;
        r.page_id = page_;
        r.kind = app::PostKind::reel;
        r.video_path = poster_tests::video_file("proof.mp4");
        r.caption = caption;
        return r;
    }

    static inline LogLines log_;
    static inline std::unique_ptr<Poster> poster_;
    static inline std::string page_;
};

}  // namespace

TEST_F(PageProofFlow, AReelWhoseConfirmationWasLostIsFoundOnTheTimeline) {
    site().set("confirm_lost", "1");
    const browser::PostOutcome out = poster_->post(reel("Evening  walk\n\n#sunset #practice"));
    ASSERT_FALSE(out.ok);
    ASSERT_EQ(out.cause, browser::PostCause::unconfirmed) << log_.text();
    EXPECT_EQ(
        poster_->find_on_page(page_, app::PostKind::reel, "Evening walk #sunset #practice", false),
        PageLook::found)
        << log_.text();
    EXPECT_EQ(poster_->find_on_page(page_, app::PostKind::reel, "Morning run", false),
              PageLook::not_found);
    EXPECT_EQ(poster_->find_on_page(page_, app::PostKind::reel, "   ", false),
              PageLook::could_not_look);
    // A Page that shows its posts late: not there yet.
    site().set("page_show_delay_ms", "3600000");
    EXPECT_EQ(poster_->find_on_page(page_, app::PostKind::reel, "Evening walk", false),
              PageLook::not_found);
}

TEST_F(PageProofFlow, AScheduledPostIsFoundInTheScheduledList) {
    site().set("confirm_lost", "1");
    PostRequest r = reel("Planned reel for later");
    r.schedule_dt = poster_tests::minutes_from_now(180);
    ASSERT_EQ(poster_->post(r).cause, browser::PostCause::unconfirmed) << log_.text();
    EXPECT_EQ(poster_->find_on_page(page_, app::PostKind::reel, "Planned reel for later", true),
              PageLook::found)
        << log_.text();
    EXPECT_EQ(poster_->find_on_page(page_, app::PostKind::reel, "Planned reel for later", false),
              PageLook::not_found)
        << "not on the timeline before its time";
}

TEST_F(PageProofFlow, AStoryWhoseConfirmationWasLostIsFoundByItsFileNameInTheStoriesList) {
    site().set("confirm_lost", "1");
    PostRequest r;
    r.page_id = page_;
    r.kind = app::PostKind::story;
    r.video_path = poster_tests::video_file("evening-story.jpg");
    ASSERT_EQ(poster_->post(r).cause, browser::PostCause::unconfirmed) << log_.text();
    EXPECT_EQ(poster_->find_on_page(page_, app::PostKind::story, "evening-story.jpg", false),
              PageLook::found)
        << log_.text();
    EXPECT_EQ(poster_->find_on_page(page_, app::PostKind::story, "story.jpg", false),
              PageLook::not_found)
        << "a part of another story's name";
    // A list that shows no file names, or no stories at all, cannot tell that a story is
    // missing: taken for "not found", the story would be posted twice.
    site().set("stories_list_names", "0");
    EXPECT_EQ(poster_->find_on_page(page_, app::PostKind::story, "evening-story.jpg", false),
              PageLook::could_not_look)
        << "a list of thumbnails";
    site().set("stories_list_names", "1");
    site().set("page_show_delay_ms", "3600000");
    EXPECT_EQ(poster_->find_on_page(page_, app::PostKind::story, "evening-story.jpg", false),
              PageLook::could_not_look)
        << "no story shown yet";
}
