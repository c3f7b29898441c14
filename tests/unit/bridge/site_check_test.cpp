// The site check around the runs: with "check_site_first" on, run-once checks every
// account before the day's first run and leaves out the accounts whose check failed (a red
// line and a history row per page) until a later check of theirs passes; a run that meets
// a site change raises the window's banner, which a passing check clears.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "api_fixture.hpp"
#include "app/clock.hpp"
#include "app/paths.hpp"
#include "support/test_support.hpp"
#include "unit/engine/fake_poster.hpp"

using app::Json;
using testing_support::read_file;
using testing_support::write_file;

namespace fs = std::filesystem;

namespace {

browser::StepFailure share_gone() {
    return {"reel", "share", browser::StepCause::control_not_found, {"Share"}, {"Go live"}, ""};
}

class SiteCheckRuns : public bridge_test::ApiTest {
  protected:
    void begin(bool check_first) {
        for (const char* acc : {"a1", "a2"}) write_file(dir / acc / "clip.mp4", "x");
        auto page = [&](const char* id, const char* acc, const char* name) {
            return Json{{"page_id", id},        {"name", name},
                        {"account_id", acc},    {"account_name", std::string("Acc ") + acc},
                        {"reel_enabled", true}, {"reel_folder", (dir / acc).string()},
                        {"reel_gap", 0}};
        };
        Json cfg = {
            {"pages", {page("1", "a1", "One"), page("2", "a2", "Two"), page("3", "a1", "Three")}},
            {"check_site_first", check_first}};
        start(cfg.dump(), [&](bridge::ApiOptions& o) {
            o.engine_deps.clock = &clock;
            o.engine_deps.online = [] { return true; };
            o.engine_deps.poster_factory = engine_test::factory_for(script);
            o.engine_deps.preflight = engine_test::accept_any_file;
            o.auto_analytics_loop = false;
            o.notifier = [](const std::string&, const std::string&) { return true; };
            o.site_check = [this](const browser::SiteCheckRequest& req) {
                std::vector<browser::KindCheck> out;
                std::lock_guard l(mu);
                checked.push_back(req.profile);
                for (const auto& item : req.items) {
                    browser::KindCheck k;
                    k.kind = item.kind;
                    k.page_id = item.page_id;
                    if (failing.count(req.profile)) {
                        k.state = browser::KindCheck::State::failed;
                        k.failure = share_gone();
                        k.note = browser::step_failure_text(*k.failure);
                    }
                    out.push_back(std::move(k));
                }
                return out;
            };
        });
    }
    void run_once() {
        ASSERT_EQ(call("run_once")["ok"], true);
        api->wait_idle();
    }
    std::vector<std::string> posted_pages() {
        std::vector<std::string> out;
        for (const auto& p : script.posts) out.push_back(p.page_id);
        return out;
    }
    std::string history() { return read_file(data() / "post_history.csv"); }
    std::string banner() { return call("site_check_status")["banner"].get<std::string>(); }

    app::FakeClock clock{app::from_local({2027, 1, 4, 8, 0, 0})};
    engine_test::PosterScript script;
    std::mutex mu;
    std::vector<std::string> checked;
    std::set<std::string> failing;
};

}  // namespace

TEST_F(SiteCheckRuns, TheDaysFirstRunChecksFirstAndPausesTheFailedAccountUntilACheckPasses) {
    failing = {"a1"};
    begin(true);
    EXPECT_EQ(call("get_state")["check_site_first"], true);
    run_once();
    EXPECT_EQ(checked, (std::vector<std::string>{"a1", "a2"}));
    EXPECT_EQ(posted_pages(), (std::vector<std::string>{"2"})) << "a1 is paused";
    const std::string log = read_file(data() / "app.log");
    EXPECT_NE(log.find("⛔ [Acc a1] account paused: the site check of 2027-01-04 08:00 failed "
                       "(reel: The site changed: the reel composer's 'Share' step was not found"),
              std::string::npos)
        << log;
    const std::string rows = history();
    for (const char* page : {",One,", ",Three,"}) {
        const auto at = rows.find(page);
        ASSERT_NE(at, std::string::npos) << page << "\n" << rows;
        EXPECT_NE(rows.find(",failed,account paused: the site check", at), std::string::npos);
    }
    EXPECT_NE(banner().find("'Share' step was not found"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "a1" / "clip.mp4"));

    // A later run the same day checks nothing and still leaves a1 out.
    clock.advance(std::chrono::hours(3));
    write_file(dir / "a2" / "more.mp4", "x");
    run_once();
    EXPECT_EQ(checked.size(), 2u) << "one check a day";
    EXPECT_EQ(posted_pages(), (std::vector<std::string>{"2", "2"}));

    // A check of a1 that passes lifts the pause and the banner; a2's result is kept.
    failing.clear();
    Json r = call("check_site", {Json::array({"a1"}), true});
    ASSERT_EQ(r["all_ok"], true) << r.dump();
    EXPECT_EQ(banner(), "");
    EXPECT_EQ(call("site_check_status")["results"].size(), 2u);
    run_once();
    EXPECT_EQ(posted_pages(), (std::vector<std::string>{"2", "2", "1"}));

    // The next day's first run checks again.
    clock.advance(std::chrono::hours(24));
    run_once();
    EXPECT_EQ(checked.size(), 5u);
}

TEST_F(SiteCheckRuns, WithTheSettingOffNothingIsCheckedNorPausedAndARunsChangeRaisesTheBanner) {
    failing = {"a1"};
    begin(false);
    ASSERT_EQ(call("set_check_site_first", {true})["check_site_first"], true)
        << call("set_check_site_first", {true}).dump();
    EXPECT_EQ(stored()["check_site_first"], true);
    ASSERT_EQ(call("set_check_site_first", {false})["ok"], true);
    EXPECT_EQ(call("get_state")["check_site_first"], false);
    // A failed manual check pauses nothing while the setting is off.
    ASSERT_EQ(call("check_site", {Json::array(), true})["all_ok"], false);
    failing.clear();
    ASSERT_EQ(call("check_site", {Json::array(), true})["all_ok"], true);
    EXPECT_EQ(banner(), "");
    engine_test::Outcome gone;
    gone.ok = false;
    gone.step = share_gone();
    script.outcomes = {gone};
    run_once();
    EXPECT_EQ(checked.size(), 4u) << "run-once checks nothing with the setting off";
    // Both accounts post in one run, each on a worker of its own: in either order.
    auto both = posted_pages();
    std::sort(both.begin(), both.end());
    EXPECT_EQ(both, (std::vector<std::string>{"1", "2"}));
    EXPECT_NE(banner().find("A run found the site changed: The site changed: the reel "
                            "composer's 'Share' step was not found"),
              std::string::npos)
        << banner();
    // It stays while the window polls, and goes once a check passes.
    EXPECT_NE(banner(), "");
    ASSERT_EQ(call("check_site", {Json::array({"a2"}), true})["all_ok"], true);
    EXPECT_EQ(banner(), "");
}
