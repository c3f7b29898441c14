// Notices: what a run's outcome makes of a notice, and the channels against loopback
// stand-ins (a webhook receiver, a Telegram Bot API origin, an SMTP server).
#include "net/notices.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "app/clock.hpp"
#include "loopback.hpp"
#include "support/smtp_standin.hpp"
#include "support/test_support.hpp"

using app::Json;
using net::NoticeEntry;
using net::NoticeItem;
using net::RunOutcome;

namespace {

// Checks how a run's outcome is worded as a notice, which addresses a notice may go to, and how
// the webhook, Telegram and e-mail channels deliver or fail. The wording tests call the composing
// functions directly, while the channel tests send to servers that must be running first and then
// inspect what those received. The last test gives the sender channels that throw on purpose and a
// fake clock that records the waits between tries. Texts are mostly compared by fragments through
// this helper, so the wording around a fragment may change freely. Error messages are also
// searched for secrets that must not appear in them.
bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

// The "not posted" and "site change" cases both have an item with status "failed"; only the reason
// beginning "The site changed:" sets them apart, so the title depends on that text. The
// checkpoint, skipped page and site check cases have all counts at zero and must still give a
// notice.
TEST(RunNotice, EachTriggerGivesOneNoticeThatNamesWhatAndWhatToDo) {
    struct Case {
        const char* name;
        // Filled by position: the posted, failed and unconfirmed counts, then the items, accounts,
        // skipped pages and site check findings. An unconfirmed post is counted as failed too,
        // hence 0, 1, 1 in the first case.
        RunOutcome outcome;
        // Every fragment listed must occur; their order is not checked.
        std::vector<std::string> in_title, in_text;
    } cases[] = {
        {"held unconfirmed",
         {0,
          1,
          1,
          {{"Cafe", "reel", "clip1.mp4", "unconfirmed", "reel NOT confirmed"}},
          {},
          {},
          {}},
         {"1 post held unconfirmed"},
         {"Pages: Cafe", "Cafe · reel · clip1.mp4 — reel NOT confirmed", "\"It was posted\""}},
        {"not posted",
         {2, 1, 0, {{"Cafe", "video", "v.mp4", "failed", "video is 0.5 s"}}, {}, {}, {}},
         {"1 file not posted"},
         {"Run finished: 2 posted, 1 failed.", "Cafe · video · v.mp4 — video is 0.5 s",
          "the next run tries them again"}},
        {"site change",
         {0,
          1,
          0,
          {{"Cafe", "reel", "r.mp4", "failed",
            "The site changed: the reel composer's 'Share' step was not found"}},
          {},
          {},
          {}},
         {"the site changed"},
         {"The site changed (1 file left in place)", "'Share' step was not found"}},
        {"account logged out",
         {0, 1, 0, {}, {{"Ayesha", "logout"}}, {}, {}},
         {"1 account needs you"},
         {"Ayesha — logout — log in again"}},
        {"checkpoint and disabled",
         {0, 0, 0, {}, {{"Bilal", "verify"}, {"Chand", "disabled"}}, {}, {}},
         {"2 accounts need you"},
         {"Bilal — verify — pass the checkpoint", "Chand — disabled"}},
        {"page skipped",
         {0, 0, 0, {}, {}, {{"Dhaba", "restricted"}}, {}},
         {"1 page skipped"},
         {"Pages: Dhaba", "Dhaba — restricted"}},
        {"red site check",
         {0, 0, 0, {}, {}, {}, {{"Ayesha / reel", "share: 'Share' not found"}}},
         {"the site check is red"},
         {"Ayesha / reel — share: 'Share' not found"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto n = net::run_notice(c.outcome);
        // Fatal, because the lines below dereference the notice.
        ASSERT_TRUE(n);
        for (const auto& t : c.in_title) EXPECT_TRUE(has(n->title, t)) << n->title;
        for (const auto& t : c.in_text) EXPECT_TRUE(has(n->text, t)) << n->text;
        EXPECT_TRUE(has(n->text, "What you can do:")) << n->text;
        EXPECT_EQ(n->data["event"], "run");
        // Accounts, skipped pages and site check findings are not items, so those cases expect an
        // empty list here.
        EXPECT_EQ(n->data["items"].size(), c.outcome.items.size());
    }
    EXPECT_FALSE(net::run_notice(RunOutcome{5, 0, 0, {}, {}, {}, {}})) << "a clean run is quiet";
}

TEST(RunNotice, ListsTheFirstTenThenCountsTheRest) {
    RunOutcome o;
    // The count is set by hand, as adding items to the outcome does not change it.
    o.failed = 13;
    // Every item has a page of its own, so the list of pages passes ten along with the list of
    // files.
    for (int i = 1; i <= 13; ++i)
        o.items.push_back({"P" + std::to_string(i), "image", "f" + std::to_string(i) + ".jpg",
                           "failed", "too large"});
    auto n = net::run_notice(o);
    ASSERT_TRUE(n);
    EXPECT_TRUE(has(n->title, "13 files not posted"));
    // The cut falls between the tenth and the eleventh file, which leaves 13 - 10 = 3 to be
    // counted.
    EXPECT_TRUE(has(n->text, "f10.jpg"));
    EXPECT_FALSE(has(n->text, "f11.jpg"));
    EXPECT_TRUE(has(n->text, "… and 3 more")) << n->text;
    EXPECT_TRUE(has(n->text, "Pages: P1, P2")) << n->text;
    EXPECT_TRUE(has(n->text, " and 3 more\n")) << "pages are cut at ten too";
    EXPECT_EQ(n->data["items"].size(), 13u) << "the JSON keeps every item";
    Json body = Json::parse(net::webhook_body(*n));
    EXPECT_EQ(body["text"], n->title + "\n" + n->text);
    EXPECT_EQ(body["summary"]["failed"], 13);
    // size() counts bytes, so characters such as the dash and the ellipsis take up more than one
    // of the 2000.
    EXPECT_LE(body["content"].get<std::string>().size(), 2000u);
}

TEST(NoticeAddress, HttpsOrThisComputerOnly) {
    struct Case {
        const char* url;
        // True when the address is accepted, which notice_url_refusal() reports by returning an
        // empty reason.
        bool ok;
    } cases[] = {
        {"https://hooks.slack.com/services/T/B/x", true},
        {"HTTPS://example.com/hook", true},
        {"http://127.0.0.1:8080/hook", true},
        {"http://localhost/hook", true},
        {"http://[::1]:9/hook", true},
        {"http://example.com/hook", false},
        {"http://127.0.0.1.example.com/hook", false},
        {"ftp://127.0.0.1/x", false},
        {"https://exa mple.com/", false},
        {"https://example.com/\r\nX: y", false},
        {"hooks.slack.com/x", false},
        {"", false},
    };
    // Plain HTTP depends on the whole host name, so a name that merely begins with the loopback
    // address is refused. The scheme is compared without regard to case, and a space or line break
    // is refused even under HTTPS.
    for (const auto& c : cases) EXPECT_EQ(net::notice_url_refusal(c.url).empty(), c.ok) << c.url;
}

TEST(NoticeChannels, WebhookAndTelegramReachTheirStandIns) {
    net_test::Loopback site;
    // The handlers run on the server's threads, so the list they fill is locked.
    std::mutex mu;
    std::vector<std::pair<std::string, std::string>> got;  // path, body
    auto keep = [&](const httplib::Request& req) {
        std::lock_guard l(mu);
        got.emplace_back(req.path, req.body);
    };
    site.server.Post("/hook", [&](const httplib::Request& req, httplib::Response& res) {
        keep(req);
        res.set_content("ok", "text/plain");
    });
    // Does not record its requests, so the list holds only accepted notices.
    site.server.Post("/down",
                     [&](const httplib::Request&, httplib::Response& res) { res.status = 500; });
    const std::string token = "123456:SECRET-token_value";
    // Must be registered before the general bot route below: httplib takes the first route that
    // matches, and the general one would answer 401 to the right token as well.
    site.server.Post("/bot" + token + "/sendMessage",
                     [&](const httplib::Request& req, httplib::Response& res) {
                         keep(req);
                         res.set_content(R"({"ok":true,"result":{}})", "application/json");
                     });
    site.server.Post(
        R"(/bot[^/]+/sendMessage)", [&](const httplib::Request&, httplib::Response& res) {
            res.status = 401;
            res.set_content(R"({"ok":false,"description":"Unauthorized"})", "application/json");
        });
    site.start();
    const net::Notice n = net::test_notice();

    net::send_webhook(site.base() + "/hook", n);
    net::send_telegram(site.base(), token, "-100123", n);
    // Both sends wait for their response, so the requests are already recorded, in the order sent.
    // The check is fatal because the two entries are indexed next.
    ASSERT_EQ(got.size(), 2u);
    Json hook = Json::parse(got[0].second);
    EXPECT_EQ(hook["event"], "test");
    EXPECT_TRUE(has(hook["text"], "test notice from Quintvale"));
    Json tg = Json::parse(got[1].second);
    EXPECT_EQ(tg["chat_id"], "-100123");
    EXPECT_TRUE(has(tg["text"], "Quintvale — test notice"));

    // Failures say where, never the address's secret part or the bot token.
    try {
        // The secret sits in the query here and in the path of the refused address further down,
        // so both places are covered.
        net::send_webhook(site.base() + "/down?key=hidden", n);
        FAIL() << "a 500 is a failure";
    } catch (const std::exception& e) {
        EXPECT_TRUE(has(e.what(), "HTTP 500")) << e.what();
        EXPECT_FALSE(has(e.what(), "hidden")) << e.what();
    }
    // Matches only the general bot route, whose description from the JSON body has to reach the
    // error message.
    const std::string wrong = "999:WRONG-token_value_x";
    try {
        net::send_telegram(site.base(), wrong, "1", n);
        FAIL() << "a refused token is a failure";
    } catch (const std::exception& e) {
        EXPECT_TRUE(has(e.what(), "Unauthorized")) << e.what();
        EXPECT_FALSE(has(e.what(), wrong)) << e.what();
    }
    try {
        net::send_webhook(net_test::refused_url() + "hook/secretpart", n);
        FAIL() << "nothing listens";
    } catch (const std::exception& e) {
        EXPECT_FALSE(has(e.what(), "secretpart")) << e.what();
    }
    EXPECT_THROW(net::send_webhook("http://example.com/hook", n), std::runtime_error)
        << "refused before any packet";
}

TEST(NoticeChannels, EmailGoesThroughALocalSmtpServerWithItsLogin) {
    testing_support::TempDir dir;
    testing_support::SmtpStandIn smtp(dir / "mail", "notify@example.com", "s3cret-pass");
    // Without the Python package there is no server to talk to, so the test is skipped and not
    // failed.
    if (smtp.missing()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
    ASSERT_TRUE(smtp.running());
    net::EmailSettings s{"127.0.0.1",          smtp.port(),
                         "notify@example.com", "s3cret-pass",
                         "notify@example.com", {"owner@example.com", "second@example.com"}};
    RunOutcome o{0,  1,  1, {{"Café", "reel", "clip1.mp4", "unconfirmed", "reel NOT confirmed"}},
                 {}, {}, {}};
    // Dereferenced directly, since an outcome with an unconfirmed post gives a notice.
    net::send_email(s, *net::run_notice(o));
    auto mail = smtp.messages();
    // Two recipients share one message, with both on its To line.
    ASSERT_EQ(mail.size(), 1u);
    EXPECT_TRUE(has(mail[0], "To: owner@example.com, second@example.com")) << mail[0];
    // The opening of a MIME encoded word: UTF-8 text in base64.
    EXPECT_TRUE(has(mail[0], "Subject: =?UTF-8?B?")) << "a non-ASCII subject is encoded";
    EXPECT_TRUE(has(mail[0], "Content-Transfer-Encoding: base64"));

    s.password = "wrong-pass";
    try {
        net::send_email(s, net::test_notice());
        FAIL() << "a refused login is a failure";
    } catch (const std::exception& e) {
        EXPECT_FALSE(has(e.what(), "wrong-pass")) << e.what();
    }
    // Still only the first message, so the refused login delivered nothing.
    EXPECT_EQ(smtp.messages().size(), 1u);
}

TEST(NoticeSender, RetriesOnTheClockThenGivesUpOnceWithoutTheSecret) {
    app::FakeClock clock;
    std::mutex mu;
    std::vector<std::string> given_up;
    std::atomic<int> tries_bad{0}, tries_flaky{0};
    // Called when a channel has used up its tries; the sender may do so from a thread of its own,
    // hence the lock here and the atomic counters.
    net::NoticeSender sender(clock, [&](const std::string& ch, const std::string& err) {
        std::lock_guard l(mu);
        given_up.push_back(ch + ": " + err);
    });
    // A channel is its name, its send function and the strings to blank out of its errors; the
    // last is what turns the end of this message into ***.
    net::NoticeChannel bad{"webhook",
                           [&](const net::Notice&) {
                               ++tries_bad;
                               throw std::runtime_error("no route to https://x/SECRET");
                           },
                           {"SECRET"}};
    net::NoticeChannel flaky{"telegram",
                             [&](const net::Notice&) {
                                 // Throws on tries 1 and 2 and succeeds on the third, so this
                                 // channel is never reported as given up.
                                 if (++tries_flaky < 3) throw std::runtime_error("busy");
                             },
                             {}};
    sender.post(net::test_notice(), {bad, flaky});
    // The recorded waits add up to 5 + 20 + 60 + 5 + 20 = 110 seconds, well over this limit; the
    // test finishes in time because they are spent on the fake clock.
    sender.wait_idle(std::chrono::seconds(20));
    EXPECT_FALSE(sender.busy());
    EXPECT_EQ(tries_bad, 4) << "one try and three retries";
    EXPECT_EQ(tries_flaky, 3);
    // One report for four failed tries: the earlier failures are retried without a word.
    ASSERT_EQ(given_up.size(), 1u);
    EXPECT_EQ(given_up[0], "webhook: no route to https://x/***");
    using std::chrono::seconds;
    // The first channel goes through all its waits before the second one starts, so channels are
    // served one after another in the order posted. The second needs only two waits, as its third
    // try succeeds.
    EXPECT_EQ(clock.sleeps(), (std::vector<app::Duration>{seconds(5), seconds(20), seconds(60),
                                                          seconds(5), seconds(20)}));
}
