// Account and page checks: the decision tables (precedence of the marks), the posting
// session's `health` and `page_state` and the account tree's `check_account` on the
// practice site's variants, the schedule texts, and the end of a Poster's scope.
#include <gtest/gtest.h>

#include "browser/account/account_check.hpp"
#include "browser/publish/poster.hpp"
#include "browser/publish/schedule_controls_text.hpp"
#include "poster_support.hpp"

using browser::Poster;
using poster_tests::LogLines;
using poster_tests::site;

namespace {

constexpr const char* USER = "100001";
constexpr const char* PROFILE = "check_acc";

// The practice site's account variants and the status both checks give for them.
struct Variant {
    const char* state;
    const char* status;
};
const Variant VARIANTS[] = {
    {"ok", "ok"},         {"verify", "verify"},     {"checkpoint", "verify"},
    {"blocked", "block"}, {"disabled", "disabled"}, {"logout", "logout"}};

}  // namespace

TEST(AccountMarks, PrecedenceOfTheMarks) {
    struct Case {
        const char* url;
        const char* html;
        const char* account;  // check_account, cookie still there
        const char* session;  // Poster.health
    };
    const Case cases[] = {
        // Disabled is decided before the checkpoint, the checkpoint before a block.
        {"https://x/checkpoint/", "<p>your account has been disabled</p>", "disabled", "disabled"},
        {"https://x/checkpoint/1", "<p>you're temporarily blocked</p>", "verify", "verify"},
        {"https://x/", "<p>we need more information</p> temporarily blocked", "verify", "verify"},
        // The typographic apostrophe form of the block text.
        {"https://x/", "<p>you\u2019re temporarily blocked</p>", "block", "block"},
        // "login" counts in the address only, after every mark.
        {"https://x/login/?next=/", "<p>welcome</p>", "logout", "logout"},
        {"https://x/", "<a href='/login/'>login</a>", "ok", "ok"},
        {"https://x/login/", "<p>we suspended your account</p>", "disabled", "disabled"},
        // The account check takes any "checkpoint" in the address, the session "/checkpoint".
        {"https://x/?next=checkpoint", "", "verify", "ok"},
        // Marks hidden in scripts count too: the whole HTML is read.
        {"https://x/", "<script>var t='your account has been suspended';</script>", "disabled",
         "disabled"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(browser::account_status_of(c.url, c.html, true), c.account)
            << c.url << " " << c.html;
        EXPECT_EQ(browser::health_text(browser::session_status_of(c.url, c.html)), c.session)
            << c.url << " " << c.html;
    }
    // A cookie gone after the load, without any mark, is a logout for the account check.
    EXPECT_EQ(browser::account_status_of("https://x/", "<p>feed</p>", false), "logout");
}

TEST(ScheduleTexts, TypedAndLoggedForms) {
    const app::LocalDateTime evening{2026, 7, 4, 22, 43, 0};
    EXPECT_EQ(browser::format_when(evening, "%b %d %I:%M %p"), "Jul 04 10:43 PM");
    EXPECT_EQ(browser::format_when(evening, "%b %d, %Y %I:%M %p"), "Jul 04, 2026 10:43 PM");
    EXPECT_EQ(browser::reel_date_text(evening), "Jul 4, 2026");
    // Noon is 12 PM, midnight 12 AM.
    EXPECT_EQ(browser::hour12(12), 12);
    EXPECT_EQ(browser::meridiem_of(12), "PM");
    EXPECT_EQ(browser::hour12(0), 12);
    EXPECT_EQ(browser::meridiem_of(0), "AM");

    struct Field {
        const char* value;
        bool time;
        bool date;
    };
    for (const Field& f :
         {Field{"22:43", true, false}, Field{"10:43 PM", true, false},
          Field{"Jul 4, 2026", false, true}, Field{"2026", false, true}, Field{"", false, false},
          Field{"Zara", false, false}, Field{"12:30:45 long", false, false}}) {
        EXPECT_EQ(browser::time_like(f.value), f.time) << f.value;
        EXPECT_EQ(browser::date_like(f.value), f.date) << f.value;
    }

    const app::LocalDateTime day{2026, 3, 8, 9, 5, 0};
    for (auto [format, text] : {std::pair{"dd/mm/yyyy", "08/03/2026"},
                                {"mm/dd/yyyy", "03/08/2026"},
                                {"d/m/yyyy", "03/08/2026"},
                                {"yyyy/mm/dd", "03/08/2026"},
                                {"", "03/08/2026"}})
        EXPECT_EQ(browser::post_date_text(day, format), text) << format;
}

class Checks : public ::testing::Test {
  protected:
    void SetUp() override { site().reset(); }
};

// One browser for every health and page check; its scope ends by return at the end.
TEST_F(Checks, HealthAndPageStateOnEveryVariantThenTheBrowserIsGone) {
    LogLines log;
    {
        Poster poster(PROFILE, log.fn(), true);
        poster.open();
        // Without the login cookie: "logout", and the tab stays where it was.
        EXPECT_EQ(browser::health_text(poster.health()), "logout");
        EXPECT_EQ(poster.tab().url(), "about:blank");

        poster_tests::login(poster, USER);
        ASSERT_TRUE(poster.logged_in());
        for (const auto& v : VARIANTS) {
            site().set(std::string("account.") + USER, v.state);
            EXPECT_EQ(browser::health_text(poster.health()), v.status) << v.state;
        }
        site().set(std::string("account.") + USER, "ok");

        const std::string page = poster_tests::first_page_of(USER);
        for (auto [state, expected] :
             {std::pair{"ok", "ok"}, {"suspended", "suspended"}, {"restricted", "restricted"}}) {
            site().set("page." + page, state);
            EXPECT_EQ(browser::page_state_text(poster.page_state(page, "My Page")), expected)
                << state;
        }

        // A navigation that fails: "unknown", with its line.
        poster_tests::stop_site();
        EXPECT_EQ(poster.page_state(page, "My Page"), browser::PageState::unknown);
        EXPECT_EQ(poster.health(), browser::AccountHealth::unknown);
        poster_tests::restart_site();
        EXPECT_TRUE(log.has("  [My Page] page check error: ")) << log.text();
        EXPECT_TRUE(log.has("  health check error: ")) << log.text();
        EXPECT_GT(poster_tests::chromes_on(PROFILE), 0);
    }
    EXPECT_TRUE(poster_tests::no_chrome_left(PROFILE));

    // The account check, each call with a hidden browser of its own on the same profile.
    for (const auto& v : VARIANTS) {
        site().set(std::string("account.") + USER, v.state);
        EXPECT_EQ(browser::check_account(PROFILE, log.fn()), v.status) << v.state;
    }
    EXPECT_EQ(browser::check_account("never_logged_in", log.fn()), "logout");
    EXPECT_TRUE(poster_tests::no_chrome_left(PROFILE));
}
