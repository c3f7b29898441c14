// set_notices, get_state's notices, test_notice, and the notice a run sends: one per run,
// from the run's outcome, with secrets kept out of the state, the logs and errors.log.
#include <gtest/gtest.h>

#include <mutex>

#include "api_fixture.hpp"
#include "app/clock.hpp"
#include "support/test_support.hpp"
#include "unit/engine/fake_poster.hpp"
#include "unit/net/loopback.hpp"

using app::Json;
using testing_support::read_file;
using testing_support::write_file;

namespace fs = std::filesystem;

namespace {

// Drives the bridge's API against a loopback web server that plays both the webhook and the
// Telegram service, with a scripted poster and a fake clock in place of real posting and waiting.
// A test starts the API, stores its channels with set_notices, lets a run or a command send, and
// then reads what arrived in the hooks, telegrams and desktop lists. Those lists are filled from
// other threads, so a test first waits for the sending to end. The secrets used here are also
// searched for in the stored config, the state and the logs.
const std::string BOT_TOKEN = "123456:TOKEN-secret_value";
const std::string MAIL_PASSWORD = "mail-secret-pass";

class Notices : public bridge_test::ApiTest {
  protected:
    // The order matters: the routes are registered before the server starts, and site.base() is
    // read only once it runs. The environment variable is set before start_with_run() builds the
    // API, so that Telegram messages go to the loopback server.
    void SetUp() override {
        // Handlers run on the server's threads, hence the lock. The response is left untouched,
        // which httplib sends as a 200, so the webhook counts as delivered.
        site.server.Post("/hook/KEYPART", [&](const httplib::Request& req, httplib::Response&) {
            std::lock_guard l(mu);
            hooks.push_back(Json::parse(req.body));
        });
        // The token is part of the path. A message sent with another token finds no route and gets
        // a 404, which TestNoticeSaysHowEachChannelWent uses as its failing channel.
        site.server.Post("/bot" + BOT_TOKEN + "/sendMessage",
                         [&](const httplib::Request& req, httplib::Response& res) {
                             std::lock_guard l(mu);
                             telegrams.push_back(Json::parse(req.body));
                             res.set_content(R"({"ok":true})", "application/json");
                         });
        site.start();
        // Two files fit the page's limit of two reels a day with no gap, so one run handles both.
        write_file(reels / "clip1.mp4", "x");
        write_file(reels / "clip2.mp4", "x");
        env_tg.emplace("QUINT_TELEGRAM_ORIGIN", site.base());
    }
    // Starts the API with one page that posts reels from the folder SetUp filled. The poster, the
    // file check, the network check and the clock are all replaced, so a run depends only on what
    // the test puts into script.
    void start_with_run() {
        Json pg = {{"page_id", "1"},       {"name", "Practice Page"},
                   {"account_id", "a1"},   {"account_name", "Ayesha"},
                   {"reel_enabled", true}, {"reel_folder", reels.string()},
                   {"reel_per_day", 2},    {"reel_gap", 0}};
        start(Json{{"pages", {pg}}}.dump(), [&](bridge::ApiOptions& o) {
            o.engine_deps.clock = &clock;
            o.engine_deps.online = [] { return true; };
            o.engine_deps.poster_factory = engine_test::factory_for(script);
            o.engine_deps.preflight = engine_test::accept_any_file;
            o.auto_analytics_loop = false;
            // Stands in for the desktop. Title and text are joined by a line break, which is why
            // the tests compare against "title\ntext" in one string.
            o.notifier = [&](const std::string& title, const std::string& text) {
                std::lock_guard l(mu);
                desktop.push_back(title + "\n" + text);
                return true;
            };
        });
    }
    // Runs the queue and waits twice: first for the run itself, then for its notices, which are
    // still being sent after the run is over. Without the second wait the lists could be read too
    // early. A failed ASSERT in here leaves this helper only, not the calling test.
    void run_once() {
        ASSERT_EQ(call("run_once")["ok"], true);
        api->wait_idle();
        api->notices().wait_idle(std::chrono::seconds(20));
    }
    // Joins the places where a secret could show: the config file as stored, the state given to
    // the window, and both logs. A log that was never written is passed over.
    std::string all_text() {
        std::string s = read_file(data() / "config.json") + call("get_state").dump();
        for (auto f : {"app.log", "errors.log"})
            if (fs::exists(data() / f)) s += read_file(data() / f);
        return s;
    }

    net_test::Loopback site;
    // Optional because the address it needs is known only after the server has started.
    std::optional<testing_support::EnvGuard> env_tg;
    app::FakeClock clock;
    engine_test::PosterScript script;
    // Built from the base class's dir, which exists before this class's members are set up.
    fs::path reels = dir / "reels";
    // Guards the three lists below while the server's threads and the notifier add to them. The
    // tests read them without it, after the sending has ended.
    std::mutex mu;
    std::vector<Json> hooks, telegrams;
    std::vector<std::string> desktop;
};

}  // namespace

TEST_F(Notices, SettingsAreStoredWithSecretsProtectedAndShownWithoutThem) {
    start_with_run();
    Json r = call("set_notices", {Json{{"webhook", site.base() + "/hook/KEYPART"},
                                       {"telegram", {{"token", BOT_TOKEN}, {"chat_id", "-100777"}}},
                                       {"email",
                                        {{"server", "smtp.example.com"},
                                         {"port", 465},
                                         {"user", "me@example.com"},
                                         {"password", MAIL_PASSWORD},
                                         {"from", "me@example.com"},
                                         {"to", "you@example.com, boss@example.com"}}},
                                       {"desktop", false},
                                       {"digest", "08:30"}}});
    ASSERT_EQ(r["ok"], true) << r.dump();
    // The state tells that a secret is set, not what it is. Of the webhook only the host is shown,
    // since its path carries the key, and the comma-separated recipients come back as a list.
    Json st = call("get_state")["notices"];
    EXPECT_EQ(st["webhook_set"], true);
    EXPECT_EQ(st["webhook_host"], "127.0.0.1");
    EXPECT_EQ(st["telegram"], (Json{{"token_set", true}, {"chat_id", "-100777"}}));
    EXPECT_EQ(st["email"]["password_set"], true);
    EXPECT_EQ(st["email"]["to"], (Json{"you@example.com", "boss@example.com"}));
    EXPECT_EQ(st["email"]["port"], 465);
    EXPECT_EQ(st["desktop"], false);
    EXPECT_EQ(st["digest"], "08:30");
    // A secret left out is kept; "" clears it.
    ASSERT_EQ(call("set_notices", {Json{{"telegram", {{"chat_id", "-100888"}}}}})["ok"], true);
    EXPECT_EQ(call("get_state")["notices"]["telegram"]["token_set"], true);
    // By now config.json has been written twice with the secrets set, so this also proves that the
    // second, partial change did not store them as plain text.
    for (const std::string& secret : {BOT_TOKEN, MAIL_PASSWORD, std::string("KEYPART")})
        EXPECT_FALSE(all_text().find(secret) != std::string::npos) << secret;
    ASSERT_EQ(call("set_notices", {Json{{"email", {{"password", ""}}}}})["ok"], true);
    EXPECT_EQ(call("get_state")["notices"]["email"]["password_set"], false);

    // Each case holds one setting that must be turned down and the dotted name of the field the
    // answer must blame. Plain http is refused for an outside host though the loopback address
    // above was accepted, and the line break in "from" would start a header of its own in the
    // mail.
    struct Case {
        Json settings;
        std::string field;
    } refused[] = {
        {{{"webhook", "http://hooks.example.com/x"}}, "webhook"},
        {{{"webhook", "file:///etc/passwd"}}, "webhook"},
        {{{"telegram", {{"token", "123/../../x"}}}}, "telegram.token"},
        {{{"telegram", {{"chat_id", "1; drop"}}}}, "telegram.chat_id"},
        {{{"email", {{"server", "smtp.example.com/evil"}}}}, "email.server"},
        {{{"email", {{"from", "a@b.com\r\nBcc: x@y.com"}}}}, "email.from"},
        {{{"email", {{"to", Json{"ok@example.com", "not an address"}}}}}, "email.to"},
        {{{"email", {{"port", 70000}}}}, "email.port"},
        {{{"digest", "25:00"}}, "digest"},
        {{{"desktop", "yes"}}, "desktop"},
    };
    for (const auto& c : refused) {
        Json got = call("set_notices", {c.settings});
        EXPECT_EQ(got["ok"], false) << c.settings.dump();
        EXPECT_EQ(got["field"], c.field) << got.dump();
    }
    // The case with "1; drop" would have replaced this value had a refused setting been stored.
    EXPECT_EQ(call("get_state")["notices"]["telegram"]["chat_id"], "-100888") << "nothing changed";
}

TEST_F(Notices, AnUnconfirmedPostSendsOneNoticePerRunNamingThePageAndTheFile) {
    start_with_run();
    ASSERT_EQ(
        call("set_notices", {Json{{"webhook", site.base() + "/hook/KEYPART"},
                                  {"telegram", {{"token", BOT_TOKEN}, {"chat_id", "42"}}}}})["ok"],
        true);
    // Two failures of different kinds: the first leaves open whether the reel went out, the second
    // is a file refused for its length.
    engine_test::Outcome lost;
    lost.ok = false;
    lost.cause = browser::PostCause::unconfirmed;
    lost.reason = "reel NOT confirmed";
    engine_test::Outcome refused;
    refused.ok = false;
    refused.cause = browser::PostCause::bad_file;
    refused.reason = "reel is 95.0 s; reels are 3–90 s";
    // Outcomes are handed out in posting order: clip1.mp4 gets the unconfirmed one and clip2.mp4
    // the refused one, as the items below show.
    script.outcomes = {lost, refused};
    run_once();
    // An ASSERT, since the lines below read hooks[0].
    ASSERT_EQ(hooks.size(), 1u) << "one notice for the run, not one per file";
    const Json& h = hooks[0];
    EXPECT_EQ(h["event"], "run");
    // Braces around one string make a JSON list with one entry, not a bare string.
    EXPECT_EQ(h["pages"], Json{"Practice Page"});
    EXPECT_EQ(h["kinds"], Json{"reel"});
    ASSERT_EQ(h["items"].size(), 2u);
    EXPECT_EQ(h["items"][0], (Json{{"page", "Practice Page"},
                                   {"kind", "reel"},
                                   {"file", "clip1.mp4"},
                                   {"status", "unconfirmed"},
                                   {"reason", "reel NOT confirmed"}}));
    EXPECT_EQ(h["items"][1]["file"], "clip2.mp4");
    // The summary counts by status: two items, but only one of them unconfirmed.
    EXPECT_EQ(h["summary"]["unconfirmed"], 1);
    const std::string text = h["text"];
    EXPECT_NE(text.find("Practice Page · reel · clip1.mp4 — reel NOT confirmed"), std::string::npos)
        << text;
    EXPECT_NE(text.find("It was posted"), std::string::npos) << text;
    ASSERT_EQ(telegrams.size(), 1u);
    EXPECT_EQ(telegrams[0]["chat_id"], "42");
    EXPECT_NE(telegrams[0]["text"].get<std::string>().find("clip1.mp4"), std::string::npos);
    ASSERT_EQ(desktop.size(), 1u) << "the desktop shows the notice instead of the summary";
    EXPECT_NE(desktop[0].find("run needs you"), std::string::npos) << desktop[0];

    // A run that goes well is quiet (but for the desktop's usual summary).
    hooks.clear();
    // Both scripted outcomes are used up, so this run goes well. Only clip3.mp4 is new, so the 2
    // posts expected below include one of the earlier clips going out again.
    write_file(reels / "clip3.mp4", "x");
    run_once();
    EXPECT_TRUE(hooks.empty());
    // desktop was not cleared, so entry 0 is the first run's notice and entry 1 this run's
    // summary.
    EXPECT_EQ(desktop.size(), 2u);
    EXPECT_EQ(desktop[1], "Quintvale — run finished\n2 posted, 0 failed");
}

TEST_F(Notices, AccountsThatNeedTheUserAreNamedWithWhatToDo) {
    start_with_run();
    ASSERT_EQ(call("set_notices", {Json{{"webhook", site.base() + "/hook/KEYPART"}}})["ok"], true);
    // Set before the run: the account's state alone must cause the notice, with no failed post
    // scripted.
    script.health = browser::AccountHealth::verify;
    run_once();
    ASSERT_EQ(hooks.size(), 1u);
    EXPECT_EQ(hooks[0]["accounts"], (Json{{{"name", "Ayesha"}, {"reason", "verify"}}}));
    EXPECT_NE(hooks[0]["text"].get<std::string>().find("pass the checkpoint"), std::string::npos);
}

TEST_F(Notices, AFailingChannelHoldsNoRunAndEndsInErrorsLogWithoutItsSecret) {
    start_with_run();
    // The key is in the address that fails, so an error message quoting the whole address would
    // carry it into errors.log.
    const std::string dead = net_test::refused_url() + "hook/KEYPART";
    ASSERT_EQ(call("set_notices", {Json{{"webhook", dead},
                                        {"email",
                                         {{"server", "127.0.0.1"},
                                          {"port", 9},
                                          {"user", "me"},
                                          {"password", MAIL_PASSWORD},
                                          {"from", "me@example.com"},
                                          {"to", "you@example.com"}}}}})["ok"],
              true);
    engine_test::Outcome lost;
    lost.ok = false;
    lost.cause = browser::PostCause::unconfirmed;
    lost.reason = "reel NOT confirmed";
    script.outcomes = {lost};
    // Not the run_once() helper, which would also wait for the notices; the check below has to
    // come between the two waits.
    ASSERT_EQ(call("run_once")["ok"], true);
    api->wait_idle();
    EXPECT_EQ(call("poll")["status"]["text"], "Idle") << "the run ended while its notice is sent";
    api->notices().wait_idle(std::chrono::seconds(60));
    // wait_idle can also end because its time is up; this makes sure the sending really finished
    // before the log is read.
    EXPECT_FALSE(api->notices().busy());
    const std::string errors = read_file(data() / "errors.log");
    EXPECT_NE(errors.find("context: notice not sent: webhook"), std::string::npos) << errors;
    EXPECT_NE(errors.find("context: notice not sent: email"), std::string::npos) << errors;
    for (const std::string& secret : {MAIL_PASSWORD, std::string("KEYPART")})
        EXPECT_EQ(all_text().find(secret), std::string::npos) << secret;
    // The pauses add up to at least 85 s on the fake clock, more than the 60 s of real time
    // allowed above.
    EXPECT_GE(clock.slept(), std::chrono::seconds(85)) << "the retries waited on the clock";
}

TEST_F(Notices, TestNoticeSaysHowEachChannelWent) {
    start_with_run();
    // With the desktop off and nothing else set there is no channel left, so the test notice has
    // to fail and say why.
    EXPECT_EQ(call("set_notices", {Json{{"desktop", false}}})["ok"], true);
    Json none = call("test_notice");
    EXPECT_EQ(none["ok"], false);
    EXPECT_NE(none["reason"].get<std::string>().find("No notice channel"), std::string::npos);
    ASSERT_EQ(call("set_notices",
                   {Json{{"webhook", site.base() + "/hook/KEYPART"},
                         {"telegram", {{"token", "99:WRONG-token_xyz"}, {"chat_id", "1"}}}}})["ok"],
              true);
    Json r = call("test_notice");
    // One failing channel makes the whole answer false, even though the webhook got its message;
    // the results list tells them apart.
    EXPECT_EQ(r["ok"], false);
    ASSERT_EQ(r["results"].size(), 2u);
    EXPECT_EQ(r["results"][0], (Json{{"channel", "webhook"}, {"ok", true}}));
    EXPECT_EQ(r["results"][1]["ok"], false);
    // The token sits in the request's address, so the error must not repeat that address.
    EXPECT_EQ(r["results"][1]["error"].get<std::string>().find("WRONG"), std::string::npos);
    ASSERT_EQ(hooks.size(), 1u);
    EXPECT_EQ(hooks[0]["event"], "test");
}

TEST_F(Notices, TheDailyDigestGoesOnceADayAtItsTime) {
    start_with_run();
    // Starts from a history with a header and no rows, so the digest counts just the two posts of
    // the run below.
    write_file(data() / "post_history.csv",
               "datetime,account,page,kind,file,scheduled_for,caption,status,reason\r\n");
    ASSERT_EQ(call("set_notices",
                   {Json{{"webhook", site.base() + "/hook/KEYPART"}, {"digest", ""}}})["ok"],
              true);
    run_once();  // two posts
    hooks.clear();
    const auto now = app::to_local(clock.now());
    // One minute ahead: at 09:45:30 the digest is set to 09:46, still to come even with the
    // seconds cut off.
    auto at = app::add_minutes(now, 1);
    ASSERT_EQ(call("set_notices", {Json{{"digest", app::format_local(at, "%H:%M")}}})["ok"], true);
    // At 23:59 one minute later is 00:00, a time that today has already passed, so the steps below
    // would not hold.
    if (at.day != now.day) GTEST_SKIP() << "the fake clock sits at the end of a day";
    EXPECT_FALSE(api->notices().digest_tick()) << "not yet";
    clock.advance(std::chrono::minutes(2));
    api->notices().digest_tick();  // (the window's timer may have sent it just now)
    // False whether the line above or the timer sent it, so exactly one digest arrives.
    EXPECT_FALSE(api->notices().digest_tick()) << "once a day";
    api->notices().wait_idle(std::chrono::seconds(20));
    ASSERT_EQ(hooks.size(), 1u);
    EXPECT_EQ(hooks[0]["event"], "digest");
    EXPECT_EQ(hooks[0]["pages"][0]["page"], "Practice Page");
    EXPECT_EQ(hooks[0]["pages"][0]["posted"], 2);
}
