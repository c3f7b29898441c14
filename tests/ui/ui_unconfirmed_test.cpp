// A run against a practice site whose Shares go out while the page never confirms them, in
// the real window: the Queue refreshes by itself when the run ends and lists the two files
// as unconfirmed with "It was posted" / "Post again"; History shows them in amber beside a
// failed row in red, and both actions do what they say.
#include <filesystem>

#include "app/config.hpp"
#include "app/paths.hpp"
#include "poster_support.hpp"
#include "sandbox/sample_media.hpp"
#include "support/test_support.hpp"
#include "ui_support.hpp"

using app::Json;
using namespace std::chrono_literals;
using poster_tests::site;
namespace fs = std::filesystem;

namespace {

class Unconfirmed : public ui_tests::WindowTest {
  protected:
    void TearDown() override {
        site().set("confirm", "1");
        WindowTest::TearDown();
    }
    std::string files_of(const std::string& css) {
        return js("[...document.querySelectorAll(" + Json(css).dump() +
                  ")].map((e) => e.textContent).join()")
            .get<std::string>();
    }
    Json stored_page() { return app::load_config(app::DATA_DIR() / "config.json").doc["pages"][0]; }
};

}  // namespace

TEST_F(Unconfirmed, TheQueueRefreshesAfterTheRunAndBothActionsSettleTheMarks) {
    testing_support::TempDir media;
    for (auto n : {"clip1.mp4", "clip2.mp4", "clip3.mp4"})
        testing_support::write_file(media / n, sandbox::sample_clip_bytes());
    const std::string page_id = open_practice_reels(media.path(), 2, {{"language", "en"}});
    site().set("confirm", "0");  // pressed, never confirmed, not on the Page either

    click("li.page[data-id='" + page_id + "'] .page-name");
    ASSERT_TRUE(wait_js("!document.getElementById('ed-body').hidden"));
    click("#tab-queue");
    ASSERT_TRUE(wait_js("document.querySelectorAll('#view-queue .q-item').length === 2"))
        << text("#q-list");
    click("#btn-once");
    ASSERT_TRUE(wait_js("document.getElementById('status').textContent === 'Running once'", 10s));
    // Nobody presses Refresh: the view follows the run's end.
    ASSERT_TRUE(
        wait_js("document.querySelectorAll('#view-queue .verdict-unconfirmed').length === 2", 180s))
        << text("#q-list") << "\n"
        << text("#log");
    EXPECT_EQ(site().published().size(), 0u) << "neither went out";
    EXPECT_EQ(files_of("#view-queue .verdict-unconfirmed .q-file"), "clip1.mp4,clip2.mp4");
    EXPECT_EQ(files_of("#view-queue .q-item:not(.verdict-unconfirmed) .q-file"), "clip3.mp4")
        << "the marked files are not offered again";
    EXPECT_EQ(files_of("#view-queue .verdict-unconfirmed button"),
              "It was posted,Post again,It was posted,Post again");
    screenshots("queue-unconfirmed");
    // The run's log is in the chosen language, marks and page names as written.
    EXPECT_TRUE(
        wait_js("document.getElementById('log').textContent.includes('— Share was "
                "pressed but no confirmation came; the post may be live')"))
        << text("#log");
    EXPECT_EQ(text("#log").find("dabaya"), std::string::npos) << text("#log");
    screenshots("log-english");

    // "It was posted" on clip1: it moves to _uploaded and leaves the list.
    click(
        "#view-queue .verdict-unconfirmed button[data-unconfirmed=settle][data-file='clip1.mp4']");
    ASSERT_TRUE(
        wait_js("document.querySelectorAll('#view-queue .verdict-unconfirmed').length === 1"))
        << text("#q-list");
    EXPECT_TRUE(fs::exists(media / "_uploaded" / "clip1.mp4"));
    EXPECT_EQ(stored_page()["reel_unconfirmed"], Json({"clip2.mp4"}));

    // A failed row of an earlier run, written as a run writes it.
    append_history_row(history_now() +
                       ",Ayesha,Practice Page,reel,old.mp4,immediate,old,failed,"
                       "\"reel NOT confirmed — marking FAILED (video likely not posted). (the page "
                       "said: Something went wrong. <b>x</b>)\"");
    click("#tab-history");
    ASSERT_TRUE(wait_js("document.querySelectorAll('#hist-rows tr').length === 4"))
        << text("#hist-rows");
    const Json rows = js(R"([...document.querySelectorAll('#hist-rows tr')].map((tr) => [
        tr.className, tr.querySelector('[data-col=file]').textContent,
        tr.querySelector('[data-col=status] span').textContent,
        tr.querySelectorAll('[data-col=status] button').length]))");
    ASSERT_EQ(rows.size(), 4u) << rows.dump();
    EXPECT_EQ(rows[0], Json({"failed", "old.mp4", "failed", 0}));
    EXPECT_EQ(rows[1], Json({"", "clip1.mp4", "success", 0})) << "the settled post";
    EXPECT_EQ(rows[2], Json({"unconfirmed", "clip2.mp4", "unconfirmed", 2}));
    EXPECT_EQ(rows[3], Json({"unconfirmed", "clip1.mp4", "unconfirmed", 0})) << "settled";
    EXPECT_EQ(js("getComputedStyle(document.querySelector('#hist-rows tr.unconfirmed td')).color"),
              js("getComputedStyle(document.querySelector('.tone-amber')).color"))
        << "unconfirmed rows are amber";
    EXPECT_EQ(js("getComputedStyle(document.querySelector('#hist-rows tr.failed td')).color"),
              js("getComputedStyle(document.querySelector('.tone-red')).color"));
    EXPECT_NE(text("#hist-rows tr.unconfirmed td[data-col=reason]")
                  .find("reel not confirmed by the composer"),
              std::string::npos);
    EXPECT_EQ(js("document.querySelectorAll('#hist-rows b').length"), 0) << "outside text is text";
    EXPECT_EQ(text("#hist-count"), "4 rows · 1 failed · 1 unconfirmed")
        << "the settled file no longer counts";
    EXPECT_EQ(files_of("#hist-unconfirmed .hist-unconf-name"), "Practice Page · reel · clip2.mp4");
    screenshots("history-unconfirmed");

    // "Post again" on clip2: the mark is gone and the next run offers it.
    click("#hist-rows tr.unconfirmed button[data-unconfirmed=clear]");
    ASSERT_TRUE(wait_js("document.getElementById('hist-unconfirmed').hidden"));
    EXPECT_EQ(js("document.querySelectorAll('#hist-rows button').length"), 0);
    EXPECT_EQ(stored_page()["reel_unconfirmed"], Json::array());
    EXPECT_TRUE(fs::exists(media / "clip2.mp4"));
    click("#tab-queue");
    ASSERT_TRUE(
        wait_js("document.querySelectorAll('#view-queue .verdict-unconfirmed').length === 0 && "
                "document.querySelectorAll('#view-queue .q-item').length === 2"))
        << text("#q-list");
    EXPECT_EQ(files_of("#view-queue .q-file"), "clip2.mp4,clip3.mp4");
    EXPECT_EQ(page_errors(), std::vector<std::string>{});
}
