// The history view after a run against the practice site (the success, a failed row in red
// with its reason, the filters, "Retry today's failures" bringing the file back and saying
// so, a refusal while a task runs) and the update outcome in Settings with the start-up
// banner, in the real window.
#include <cstdlib>

#include "app/paths.hpp"
#include "poster_support.hpp"
#include "sandbox/sample_media.hpp"
#include "support/test_support.hpp"
#include "ui_support.hpp"
#include "unit/net/loopback.hpp"

using app::Json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class History : public ui_tests::WindowTest {
  protected:
    void TearDown() override {
        WindowTest::TearDown();
        unsetenv("QUINT_UPDATE_URL");
    }
    int rows_shown() { return js("document.querySelectorAll('#hist-rows tr').length").get<int>(); }
    void set_select(const std::string& css, const std::string& value) {
        tab->call_function(
            "function(s, v) { const e = document.querySelector(s); e.value = v;"
            " e.dispatchEvent(new Event('change', {bubbles: true})); }",
            Json::array({css, value}));
    }
    void open_settings_and_wait(const std::string& outcome_part) {
        click("#tab-settings");
        ASSERT_TRUE(wait_js("document.getElementById('update-text').textContent.includes(" +
                            Json(outcome_part).dump() + ")"))
            << text("#update-outcome");
    }
};

}  // namespace

TEST_F(History, ARunsSuccessAFailedRowInRedAndRetryingTodaysFailures) {
    testing_support::TempDir media;
    testing_support::write_file(media / "clip1.mp4", sandbox::sample_clip_bytes());
    open_practice_reels(media.path(), 1);

    click("#tab-history");
    ASSERT_TRUE(
        wait_js("document.getElementById('hist-empty').textContent.startsWith('Nothing "
                "posted yet')"));
    click("#btn-once");
    ASSERT_TRUE(wait_js("document.getElementById('status').textContent === 'Running once'", 10s));
    // While a task runs a retry is refused beside its button.
    click("#hist-retry-all");
    EXPECT_TRUE(
        wait_js("[...document.querySelectorAll('.note')].some((n) => n.dataset.for === "
                "'hist-retry-all' && n.textContent === 'A task is running. Stop it first.')"));
    // The view reloads by itself when the run ends.
    ASSERT_TRUE(wait_js("document.querySelectorAll('#hist-rows tr').length === 1", 120s))
        << text("#log");
    EXPECT_EQ(text("#hist-rows tr td[data-col=file]"), "clip1.mp4");
    EXPECT_EQ(text("#hist-rows tr td[data-col=status]"), "success");
    EXPECT_FALSE(
        js("document.querySelector('#hist-rows tr').classList.contains('failed')").get<bool>());

    // A page found unpublished writes a failed row; its clip waits in "_failed" (put there
    // by hand: a run itself never moves a failed file).
    const std::string now = history_now();
    fs::create_directories(media / "_failed");
    testing_support::write_file(media / "_failed" / "clip2.mp4", sandbox::sample_clip_bytes());
    append_history_row(now +
                       ",Ayesha,Practice Page,reel,clip2.mp4,immediate,clip2 <b>x</b>,failed,"
                       "\"Page unpublished, <img src=x onerror=alert(1)>\"");
    click("#hist-reload");
    ASSERT_TRUE(wait_js("document.querySelectorAll('#hist-rows tr').length === 2"));
    EXPECT_EQ(text("#hist-rows tr:first-child td[data-col=file]"), "clip2.mp4") << "newest first";
    EXPECT_TRUE(
        js("document.querySelector('#hist-rows tr:first-child').classList.contains('failed')")
            .get<bool>());
    EXPECT_EQ(js("getComputedStyle(document.querySelector('#hist-rows tr.failed td')).color"),
              js("getComputedStyle(document.querySelector('.tone-red')).color"))
        << "failed rows are red";
    EXPECT_EQ(text("#hist-rows tr.failed td[data-col=reason]"),
              "Page unpublished, <img src=x onerror=alert(1)>")
        << "outside text stays text";
    EXPECT_EQ(js("document.querySelectorAll('#hist-rows img').length"), 0);
    EXPECT_EQ(text("#hist-count"), "2 rows · 1 failed");
    EXPECT_TRUE(js("document.getElementById('hist-unreadable').hidden").get<bool>());

    // A damaged row (bytes that are not UTF-8) hides only itself, and the view says so.
    append_history_row(now + ",Ayesha,Practice\xff Page,reel,clip3.mp4,immediate,c,failed,r");
    click("#hist-reload");
    ASSERT_TRUE(wait_js("!document.getElementById('hist-unreadable').hidden"));
    EXPECT_EQ(text("#hist-unreadable"),
              "1 row of post_history.csv could not be read (damaged text) and is not shown.");
    EXPECT_EQ(rows_shown(), 2);

    // Filters: by status, by day, together with account and kind.
    struct Case {
        const char* control;
        std::string value;
        int shown;
    };
    for (const Case& c :
         {Case{"#hist-status", "failed", 1}, Case{"#hist-kind", "reel", 1},
          Case{"#hist-status", "", 2}, Case{"#hist-day", "2001-01-01", 0},
          Case{"#hist-day", now.substr(0, 10), 2}, Case{"#hist-account", "Ayesha", 2}}) {
        set_select(c.control, c.value);
        EXPECT_TRUE(wait_js("document.querySelectorAll('#hist-rows tr').length === " +
                            std::to_string(c.shown)))
            << c.control << "=" << c.value << " shows " << rows_shown();
    }
    screenshots("history");

    // Retry today's failures: the clip is back in its folder and the view says so.
    click("#hist-retry-today");
    ASSERT_TRUE(wait_js("document.getElementById('hist-retry-msg').textContent !== ''"));
    EXPECT_EQ(text("#hist-retry-msg"),
              "1 file put back from today’s failures — Play or Run once posts them again.");
    EXPECT_TRUE(fs::exists(media / "clip2.mp4"));
    EXPECT_FALSE(fs::exists(media / "_failed" / "clip2.mp4"));

    EXPECT_EQ(page_errors(), std::vector<std::string>{});
}

TEST_F(History, UpdateOutcomesAndTheStartUpBanner) {
    net_test::Loopback web;
    web.server.Get("/version.json", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"version": "1.48", "url": "http://127.0.0.1:9/build",
                            "notes": ["Faster reels.", "Stories keep their <b>links</b>."]})",
                        "application/json");
    });
    web.server.Get("/now.json", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"version": "1.47"})", "application/json");
    });
    web.start();
    setenv("QUINT_UPDATE_URL", (web.base() + "/version.json").c_str(), 1);
    open_window({{"pages", Json::array()}, {"accounts", Json::array()}, {"theme", "dark"}});

    // The start-up check finds the newer version: a banner in the header, the notes in Settings.
    api->updates().startup_update_check();
    ASSERT_TRUE(wait_js("!document.getElementById('update-banner').hidden", 15s)) << text("#log");
    EXPECT_EQ(text("#update-banner-open"), "🔔 Update v1.48 available");
    click("#update-banner-open");
    ASSERT_TRUE(wait_js("!document.getElementById('view-settings').hidden"));
    EXPECT_EQ(text("#update-text"), "Version 1.48 is available.");
    EXPECT_EQ(js("[...document.querySelectorAll('#update-notes li')].map((l) => l.textContent)"),
              (Json{"Faster reels.", "Stories keep their <b>links</b>."}));
    EXPECT_FALSE(js("document.getElementById('update-install').hidden").get<bool>());
    screenshots("update-available");

    // A manifest that cannot be reached: the reason, and nothing to install.
    setenv("QUINT_UPDATE_URL", (net_test::refused_url() + "version.json").c_str(), 1);
    click("#check-updates");
    open_settings_and_wait("Update check failed: ");
    EXPECT_TRUE(js("document.getElementById('update-install').hidden").get<bool>());
    EXPECT_TRUE(
        js("document.getElementById('update-text').classList.contains('tone-red')").get<bool>());
    screenshots("update-failed");

    // Nothing newer.
    setenv("QUINT_UPDATE_URL", (web.base() + "/now.json").c_str(), 1);
    click("#check-updates");
    open_settings_and_wait("You are up to date (v");
    EXPECT_EQ(page_errors(), std::vector<std::string>{});
}
