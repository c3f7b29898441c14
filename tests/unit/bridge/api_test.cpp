#include "bridge/api.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <latch>

#include "app/config.hpp"
#include "support/test_support.hpp"

using app::Json;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// The Api lives in a local of the test body, so it is destroyed before TearDown and before these
// members, which its notifier and opener callbacks reach through `this`. Keep it that way, or the
// callbacks could outlive what they write to.
class ApiTest : public ::testing::Test {
  protected:
    void SetUp() override { setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1); }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

    // An Api over a data folder holding `doc` (if given).
    std::unique_ptr<bridge::Api> make(const Json& doc = nullptr) {
        // With no `doc` the default is a null Json and no config.json is written, so the Api
        // starts without a saved configuration.
        if (!doc.is_null()) write_file(dir / "data" / "config.json", doc.dump());
        bridge::ApiOptions o;
        o.data_dir = dir / "data";
        o.engine_deps.online = [] { return true; };
        o.engine_deps.speed = 1.0;
        // The text is recorded before the throw, so a test can see that a notification was
        // attempted even when it fails.
        o.notifier = [this](const std::string& title, const std::string& text) {
            notified.push_back(title + " / " + text);
            if (notify_fails) throw std::runtime_error("no tray");
            return true;
        };
        o.opener = [this](const std::string& target) { opened.push_back(target); };
        return std::make_unique<bridge::Api>(std::move(o));
    }
    Json stored() { return app::load_config(dir / "data" / "config.json").doc; }
    static std::vector<std::string> texts(const Json& polled) {
        std::vector<std::string> out;
        // The prefix is 11 characters: two brackets, eight for the time and one space. A shorter
        // line would make substr throw.
        for (const auto& l : polled["lines"])
            out.push_back(l.get<std::string>().substr(11));  // drop "[HH:MM:SS] "
        return out;
    }

    TempDir dir;
    std::vector<std::string> notified;
    std::vector<std::string> opened;
    bool notify_fails = false;
};

// Returns the reply only. Tests that care whether the call itself failed use `api.call()` and look
// at `failed`.
Json call(bridge::Api& api, const std::string& m, Json args = Json::array()) {
    return api.call(m, args).value;
}

// Polls for at most 500 x 10 ms, about five seconds, then evaluates `pred` once more for the
// assertion. A failure here returns from this helper only, so the calling test carries on.
void wait_until(const std::function<bool()>& pred) {
    for (int i = 0; i < 500 && !pred(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(pred());
}

// The refusal that play, run_once and active share while the posting slot is busy.
const Json BUSY = {{"ok", false}, {"reason", "A task is already running."}};

}  // namespace

// Lines and the dirty flag are drained by the poll that reports them, so the third poll finds
// neither. The app.log file keeps the lines regardless.
TEST_F(ApiTest, PollHandsOutEachLineOnceAndDirtyFlagsOnce) {
    auto api = make();
    Json p = api->poll();
    EXPECT_EQ(p["lines"], Json::array());
    EXPECT_EQ(p["status"], (Json{{"text", "Idle"}, {"tone", "muted"}}));
    api->log_stream().log("one");
    api->log_stream().log("two");
    api->runs().set_tree_dirty();
    p = api->poll();
    EXPECT_EQ(texts(p), (std::vector<std::string>{"one", "two"}));
    // Compares lengths, since the time itself varies: 11 characters of prefix plus 3 for "one"
    // make 14.
    EXPECT_EQ(p["lines"][0].get<std::string>().size(), std::string("[HH:MM:SS] one").size());
    EXPECT_TRUE(p["tree_dirty"]);
    p = api->poll();
    EXPECT_EQ(p["lines"], Json::array());
    EXPECT_FALSE(p["tree_dirty"]);
    // The file holds the same bracketed prefix and ends its lines with CRLF.
    EXPECT_NE(read_file(dir / "data" / "app.log").find("] two\r\n"), std::string::npos);
}

TEST_F(ApiTest, PollCarriesTheRunProgressWithTheWaitInLocalTime) {
    auto api = make();
    EXPECT_TRUE(api->poll()["progress"].is_null()) << "no run yet";
    engine::RunProgress p;
    p.running = true;
    p.accounts_total = 3;
    p.accounts_done = 1;
    p.posted = 2;
    p.current = "Acc";
    p.waiting_page = "Karachi Kitchen";
    p.waiting_kind = "reel";
    // Built from local time, so the expected "02:17" does not depend on the time zone of the
    // machine.
    p.waiting_until = app::from_local({2026, 3, 9, 2, 17, 0});
    api->runs().report_progress(p);
    EXPECT_EQ(api->poll()["progress"], Json::parse(R"({"running": true, "accounts_total": 3,
        "accounts_done": 1, "posted": 2, "failed": 0, "current": "Acc",
        "waiting": {"page": "Karachi Kitchen", "kind": "reel", "until": "02:17"}})"));
    // Page and kind are still filled in, so it is the missing time alone that turns "waiting" into
    // null.
    p.waiting_until.reset();
    api->runs().report_progress(p);
    EXPECT_TRUE(api->poll()["progress"]["waiting"].is_null()) << "and it stays for the next poll";
}

// The auxiliary slot is kept busy from before Play until the end, which shows that only a task in
// the posting slot causes the refusal.
TEST_F(ApiTest, PlayIsRefusedWhileAnyPostingTaskRunsButNotForAnalytics) {
    auto api =
        make(Json{{"pages", {{{"page_id", "1"}, {"reel_folder", "/m"}, {"enabled", false}}}}});
    // Each task blocks on its latch, so the slots are busy for certain rather than by timing. The
    // tasks hold references to these locals and must end before the test returns.
    std::latch aux_release(1), task_release(1);
    api->aux_slot().spawn([&] { aux_release.wait(); });
    EXPECT_EQ(call(*api, "play"), (Json{{"ok", true}}))
        << "a disabled page with a folder lets Play start";
    // Play's own task has to leave the posting slot before the labelled one is spawned there.
    wait_until([&] { return !api->posting_slot().busy(); });
    api->posting_slot().spawn([&] { task_release.wait(); }, "Adding account", "accent");
    for (const char* m : {"play", "run_once", "active"}) EXPECT_EQ(call(*api, m), BUSY) << m;
    EXPECT_EQ(api->poll()["status"]["text"], "Adding account");
    // Both latches must open before `wait_idle()`, which would otherwise wait for tasks that
    // cannot finish.
    task_release.count_down();
    aux_release.count_down();
    api->wait_idle();
    EXPECT_EQ(api->poll()["status"], (Json{{"text", "Idle"}, {"tone", "muted"}}));
}

// The page has its reel type switched on but no folder. Play checks this up front and refuses,
// whereas run_once starts and its task logs the finding.
TEST_F(ApiTest, PlayNeedsASourceRunOnceDoesNot) {
    auto api = make(Json{{"pages", {{{"page_id", "1"}, {"reel_enabled", true}}}}});
    EXPECT_EQ(call(*api, "play"),
              (Json{{"ok", false},
                    {"reason", "Set a folder / Drive link (or text file) for a page first."}}));
    EXPECT_EQ(call(*api, "run_once"), (Json{{"ok", true}}));
    api->wait_idle();
    auto lines = texts(api->poll());
    EXPECT_EQ(lines.back(),
              "No enabled post type with a source. (tick a type & set its folder/file)");
    EXPECT_EQ(api->poll()["status"]["text"], "Idle");
}

// An exception in a task ends in the log instead of reaching the caller. The status afterwards
// depends on whether a stop was asked for: Idle without one, Stopped with one.
TEST_F(ApiTest, ACrashingTaskIsLoggedRecordedAndLeavesTheSlotIdleOrStopped) {
    auto api = make();
    api->posting_slot().spawn([] { throw std::runtime_error("boom"); }, "Running");
    api->wait_idle();
    EXPECT_EQ(texts(api->poll()), (std::vector<std::string>{"error: boom"}));
    EXPECT_EQ(api->log_stream().status()["text"], "Idle");
    EXPECT_NE(read_file(dir / "data" / "errors.log").find("context: worker crashed"),
              std::string::npos);

    // Holds the task back until stop has been called, so the throw surely comes after the request.
    std::latch go(1);
    api->posting_slot().spawn(
        [&] {
            go.wait();
            throw std::runtime_error("late");
        },
        "Running");
    call(*api, "stop");
    go.count_down();
    api->wait_idle();
    EXPECT_EQ(api->log_stream().status(), (Json{{"text", "Stopped"}, {"tone", "muted"}}));

    // Errors in this slot carry the prefix "analytics error:" instead of "error:".
    api->aux_slot().spawn([] { throw std::runtime_error("scrape"); });
    api->wait_idle();
    auto lines = texts(api->poll());
    EXPECT_EQ(lines.back(), "analytics error: scrape");
    EXPECT_EQ(api->log_stream().status()["text"], "Stopped")
        << "the auxiliary slot never touches the status";
}

// With no task to end, nothing replaces the "Stopping…" status, so it stays. The stop event is set
// on both slots, and spawning on the posting slot clears that slot's event before `spawn()`
// returns.
TEST_F(ApiTest, StopWithNoTaskSetsStoppingUntilTheNextTask) {
    auto api = make();
    EXPECT_EQ(call(*api, "stop"), (Json{{"ok", true}}));
    EXPECT_EQ(texts(api->poll()), (std::vector<std::string>{"Stopping after current file…"}));
    EXPECT_EQ(api->log_stream().status(), (Json{{"text", "Stopping…"}, {"tone", "red"}}));
    EXPECT_TRUE(api->posting_slot().stop_event().is_set());
    EXPECT_TRUE(api->aux_slot().stop_event().is_set());
    api->posting_slot().spawn([] {}, "Running once");
    EXPECT_FALSE(api->posting_slot().stop_event().is_set());
    api->wait_idle();
    EXPECT_EQ(api->log_stream().status()["text"], "Idle");
}

// Neither account qualifies at first: "a" owns page 2 but is unticked, and "b" is not unticked but
// owns no page.
TEST_F(ApiTest, ActiveNeedsATickedAccountThatOwnsPages) {
    auto api = make(Json{{"pages", {{{"page_id", "1"}}, {{"page_id", "2"}, {"account_id", "a"}}}},
                         {"account_active", {{"a", false}}},
                         {"accounts", {{{"id", "b"}, {"name", "B"}}}}});
    EXPECT_EQ(call(*api, "active"),
              (Json{{"ok", false},
                    {"reason", "Tick an account (☑) on the left first, then press Active."}}));
    call(*api, "toggle_account_active", {"a"});
    EXPECT_EQ(call(*api, "active"), (Json{{"ok", true}}));
    api->wait_idle();
    auto lines = texts(api->poll());
    // The page stores no account name, so the line shows the id. It is searched for because the
    // run logs other lines too.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "=== Active: a ==="), lines.end());
}

// The log line is written whatever the setting; the setting decides only whether the notifier is
// called. The skipped count appears for (3, 1, 1) and is left out for (2, 0, 0).
TEST_F(ApiTest, RunDoneNotificationFollowsTheSetting) {
    auto api = make(Json{{"desktop_notify", false}});
    api->runs().notify_run_done(3, 1, 1);
    EXPECT_EQ(texts(api->poll()),
              (std::vector<std::string>{"🔔 Run finished: 3 posted, 1 failed, 1 skipped"}));
    EXPECT_TRUE(notified.empty());
    EXPECT_EQ(call(*api, "set_desktop_notify", {1}),
              (Json{{"ok", true}, {"desktop_notify", true}}));
    // A notifier that throws must not break the end of a run: the error becomes a second log line.
    notify_fails = true;
    api->runs().notify_run_done(2, 0, 0);
    EXPECT_EQ(notified,
              (std::vector<std::string>{"Quintvale — run finished / 2 posted, 0 failed"}));
    EXPECT_EQ(texts(api->poll()), (std::vector<std::string>{"🔔 Run finished: 2 posted, 0 failed",
                                                            "  (desktop notify failed: no tray)"}));
}

TEST_F(ApiTest, StateListsAccountsOwnersFirstThenRegistryThenManual) {
    auto api = make(
        Json{{"pages",
              {{{"page_id", "9"}, {"account_name", "Tok"}},
               {{"page_id", "1"}, {"name", "One"}, {"account_id", "a"}, {"account_name", "Alice"}},
               {{"page_id", "2"},
                {"account_id", "a"},
                {"enabled", false},
                {"reel_enabled", true},
                {"reel_folder", "/r"}}}},
             {"accounts", {{{"id", "z"}, {"name", "Zed"}}, {{"id", "a"}, {"name", "Ignored"}}}},
             {"account_status", {{"a", "verify"}}},
             {"page_status", {{"2", "suspended"}}}});
    Json st = call(*api, "get_state");
    ASSERT_EQ(st["accounts"].size(), 3u);
    EXPECT_EQ(
        st["accounts"][0],
        (Json{{"id", "a"},
              {"name", "Alice"},
              {"status", "verify"},
              {"active", true},
              {"tag", ""},
              {"pages",
               {{{"id", "1"}, {"name", "One"}, {"enabled", true}, {"ready", false}, {"last", ""}},
                {{"id", "2"},
                 {"name", "2"},
                 {"enabled", false},
                 {"ready", true},
                 {"last", "suspended"}}}}}));
    EXPECT_EQ(st["accounts"][1]["id"], "z");
    EXPECT_EQ(st["accounts"][1]["pages"], Json::array());
    EXPECT_EQ(st["accounts"][2]["id"], "manual");
    EXPECT_EQ(st["accounts"][2]["name"], "Tok");
    EXPECT_EQ(st["caption_modes"][1], (Json{"Titles file (1 per line, in order)", "titlesfile"}));
    EXPECT_EQ(st["hashtag_modes"].size(), 3u);
}

// `failed` marks a call that could not be carried out, such as an unknown name or a wrong argument
// type. A method that runs and says no leaves it false.
TEST_F(ApiTest, MethodTableRejectsUnknownNamesAndWrongArgumentsAsResults) {
    auto api = make();
    auto r = api->call("no_such", Json::array());
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.value, (Json{{"ok", false}, {"reason", "unknown method: no_such"}}));
    r = api->call("get_page", Json::array({Json::object()}));
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.value["reason"], "get_page: argument 1 must be text, not object");
    r = api->call("toggle_page", Json::array());
    EXPECT_TRUE(r.failed);
    // No page 12 exists, so the reply may be a refusal, but the number was accepted as an
    // argument.
    EXPECT_FALSE(api->call("get_page", Json::array({12})).failed)
        << "a numeric page id is taken as text";
    EXPECT_TRUE(api->call("stop", Json::object()).failed);
    // Sends the same ill-fitting arguments to the remaining methods. What they reply is not
    // checked, only that `call()` returns instead of throwing.
    for (const auto& name : bridge::Api::method_names()) {
        if (name == "play" || name == "run_once" || name == "active" || name == "check_updates" ||
            name.starts_with("open_") || name.starts_with("pick_"))
            continue;
        EXPECT_NO_THROW(api->call(name, Json::array({Json::array(), 1.5, "x"}))) << name;
    }
}
