// What a typed failure does to the page, the account, the file, the history row and the
// summary; only the site's own words are read by the keyword tables.
#include "engine/failure_rules.hpp"

#include <gtest/gtest.h>

using browser::StepCause;
using browser::StepFailure;
using engine::FailureClass;
using engine::FileFate;

namespace {

StepFailure reel_share(StepCause cause, std::string site_words = "") {
    return {
        "reel", "share", cause, {"Share", "Publish"}, {"Go live", "Back"}, std::move(site_words)};
}

TEST(FailureRules, EachCauseDecidesPageAccountFileRowAndSummary) {
    struct Case {
        StepFailure failure;
        FailureClass cls;
        bool page_dead, account_dead, leave_flow, retry, in_summary;
        FileFate file;
        const char* row;
    };
    const Case cases[] = {
        {reel_share(StepCause::control_not_found), FailureClass::site_changed, false, false, true,
         false, true, FileFate::stays, "failed"},
        {reel_share(StepCause::stayed_disabled), FailureClass::passing, false, false, false, true,
         false, FileFate::stays, ""},
        {reel_share(StepCause::time_out), FailureClass::passing, false, false, false, true, false,
         FileFate::stays, ""},
        {reel_share(StepCause::browser_gone), FailureClass::browser_gone, false, false, false,
         false, false, FileFate::stays, ""},
        {reel_share(StepCause::unconfirmed), FailureClass::unconfirmed, false, false, false, false,
         false, FileFate::held_unconfirmed, "unconfirmed"},
        {reel_share(StepCause::site_error, "Your Page has been unpublished"),
         FailureClass::page_dead, true, false, false, false, false, FileFate::stays, "failed"},
        {reel_share(StepCause::site_error, "You're logged out. Log in again."),
         FailureClass::account_dead, false, true, false, false, false, FileFate::stays, ""},
        {reel_share(StepCause::site_error, "This format is unsupported"), FailureClass::bad_file,
         false, false, false, false, false, FileFate::set_aside, "failed"},
        {reel_share(StepCause::site_error, "Something went wrong. Please try again later."),
         FailureClass::passing, false, false, false, true, false, FileFate::stays, ""},
    };
    for (const auto& c : cases) {
        const auto d = engine::decide_failure(c.failure);
        const std::string what =
            std::string(browser::step_cause_text(c.failure.cause)) + " / " + c.failure.site_words;
        EXPECT_EQ(d.cls, c.cls) << what;
        EXPECT_EQ(d.page_dead, c.page_dead) << what;
        EXPECT_EQ(d.account_dead, c.account_dead) << what;
        EXPECT_EQ(d.leave_flow, c.leave_flow) << what;
        EXPECT_EQ(d.retry, c.retry) << what;
        EXPECT_EQ(d.in_summary, c.in_summary) << what;
        EXPECT_EQ(d.file, c.file) << what;
        EXPECT_EQ(d.history_status, c.row) << what;
        EXPECT_EQ(d.history_reason, browser::step_failure_text(c.failure)) << what;
    }
}

// Labels and button names are ours to quote, not the site's words about the page: however
// they read, only a site error's own text can mark a page or an account.
TEST(FailureRules, NoSentenceOfOursReachesTheKeywordTables) {
    for (StepCause cause : {StepCause::control_not_found, StepCause::stayed_disabled,
                            StepCause::time_out, StepCause::unconfirmed, StepCause::browser_gone}) {
        StepFailure f{"reel",
                      "share",
                      cause,
                      {"Share (disabled)", "Suspend", "Log out"},
                      {"Restricted", "Checkpoint", "corrupt"},
                      "Your Page has been unpublished"};
        const auto d = engine::decide_failure(f);
        EXPECT_FALSE(d.page_dead) << browser::step_cause_text(cause);
        EXPECT_FALSE(d.account_dead) << browser::step_cause_text(cause);
        EXPECT_NE(d.file, FileFate::set_aside) << browser::step_cause_text(cause);
    }
}

TEST(FailureRules, ASiteChangeNamesTheStepWhatWasLookedForAndWhatThePageShowed) {
    EXPECT_EQ(browser::step_failure_text(reel_share(StepCause::control_not_found)),
              "The site changed: the reel composer's 'Share' step was not found (looked for "
              "'Share', 'Publish'; the page showed 'Go live', 'Back')");
}

TEST(FailureRules, TheSameFlowIsLeftOnTheAccountAndTheSummarySaysItOnce) {
    engine::SiteChanges changes;
    const StepFailure f = reel_share(StepCause::control_not_found);
    EXPECT_TRUE(changes.note("acc1", "reel", f));
    EXPECT_FALSE(changes.note("acc1", "reel", f)) << "only the first one counts";
    EXPECT_TRUE(changes.note("acc2", "reel", f));
    EXPECT_TRUE(changes.left("acc1", "reel"));
    EXPECT_FALSE(changes.left("acc1", "video"));
    EXPECT_FALSE(changes.left("acc3", "reel"));
    changes.not_tried("acc1", "reel");
    changes.not_tried("acc1", "reel");
    changes.not_tried("acc3", "reel");  // never left there: not counted
    const auto lines = changes.summary_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("The site changed: the reel composer's 'Share' step was not found", 0),
              0u)
        << lines[0];
    EXPECT_NE(lines[0].find("2 account(s), 2 more page(s) not tried"), std::string::npos)
        << lines[0];
}

}  // namespace
