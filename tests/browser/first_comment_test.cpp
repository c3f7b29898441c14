// The first comment of a scheduled post, in a real browser against the practice site: the
// post is not on the Page's timeline before its time; once its time has come it is, and the
// comment goes under it as the Page.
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

constexpr const char* USER = "100002";

class ScheduledComment : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        site();
        poster_ = std::make_unique<Poster>("comment_acc", log_.fn(), true);
        poster_->open();
        poster_tests::login(*poster_, USER);
        page_ = poster_tests::first_page_of(USER);
    }
    static void TearDownTestSuite() { poster_.reset(); }
    void SetUp() override {
        site().reset();
        log_.clear();
    }

    static inline LogLines log_;
    static inline std::unique_ptr<Poster> poster_;
    static inline std::string page_;
};

}  // namespace

TEST_F(ScheduledComment, AScheduledPostTakesItsCommentOnceItsTimeHasCome) {
    PostRequest r;
    r.page_id = page_;
    r.kind = app::PostKind::text;
    r.caption = "Planned for tonight";
    r.schedule_dt = poster_tests::minutes_from_now(180);
    ASSERT_TRUE(poster_->post(r).ok) << log_.text();
    EXPECT_EQ(poster_->find_on_page(page_, app::PostKind::text, r.caption, false),
              PageLook::not_found)
        << "not on the Page before its time";

    site().set("clock_ahead_min", "181");
    ASSERT_EQ(poster_->find_on_page(page_, app::PostKind::text, r.caption, false), PageLook::found)
        << log_.text();
    const browser::CommentOutcome out =
        poster_->add_first_comment(page_, app::PostKind::text, r.caption, "First!");
    ASSERT_TRUE(out.ok) << out.reason << log_.text();
    const app::Json comments = site().comments();
    ASSERT_EQ(comments.size(), 1u) << comments.dump(1);
    EXPECT_EQ(comments[0]["text"], "First!");
    EXPECT_EQ(comments[0]["as"], "page") << "commented as the Page";
    EXPECT_EQ(comments[0]["post_no"], poster_tests::only_publication()["post_no"]);
}
