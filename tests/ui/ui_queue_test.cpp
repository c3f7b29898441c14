// The queue view in the real window: a page's reels with their pre-flight verdicts, in
// time order with thumbnails, and a page whose account is logged out listed with why.
#include <filesystem>

#include "sandbox/sample_media.hpp"
#include "support/test_support.hpp"
#include "ui_support.hpp"

using app::Json;

namespace {
// Builds one folder of reels whose files earn three different verdicts, gives it to two pages, and
// reads the queue back from the window. The rows are first checked as drawn, then one is held
// back, released and another moved to the front, with the order compared after each change.
// Selecting the second page as well comes last, because the earlier checks count on a single page
// being listed. Only the account status differs between the two pages in a way that matters here.
class Queue : public ui_tests::WindowTest {};
}  // namespace

TEST_F(Queue, QueueShowsEachReelWithItsVerdictAndSkippedPages) {
    testing_support::TempDir dir;
    const auto reels = dir / "reels";
    std::filesystem::create_directories(reels);
    sandbox::make_clip(reels / "a_first.mp4");
    // Shares its name with the first clip and so serves as its thumbnail. Its width of 90 is what
    // the image check further down looks for, which proves that this very file was loaded.
    sandbox::make_png(reels / "a_first.png", 90, 160);
    // 720 × 1080 is 2:3 and not 9:16, enough for a warning but not for a block.
    sandbox::make_clip(reels / "b_shape.mp4", {.width = 720, .height = 1080});
    testing_support::write_file(reels / "c_broken.mp4", "this is a text file, not a video\n");
    // Two slots a day over two days make four, so all three files would fit; the broken one goes
    // unposted because of its verdict and not for want of a slot.
    Json reel = {{"reel_enabled", true},       {"reel_folder", reels.string()},
                 {"reel_per_day", 2},          {"reel_mode", "schedule"},
                 {"reel_sched_time", "10:00"}, {"reel_sched_days", 2}};
    Json a = {{"page_id", "100000"},
              {"name", "Reels <b>Page</b>"},
              {"token", "browser"},
              {"account_id", "acct0"},
              {"account_name", "Account 0"}};
    Json b = {{"page_id", "100001"},
              {"name", "Gone Page"},
              {"token", "browser"},
              {"account_id", "acct1"},
              {"account_name", "Account 1"}};
    a.update(reel);
    b.update(reel);
    open_window(
        {{"pages", {a, b}},
         {"accounts",
          {{{"id", "acct0"}, {"name", "Account 0"}}, {{"id", "acct1"}, {"name", "Account 1"}}}},
         {"account_status", {{"acct1", "logout"}}},
         {"theme", "dark"}});

    click("li.page[data-id='100000'] .page-name");
    ASSERT_TRUE(wait_js("!document.getElementById('ed-body').hidden"));
    click("#tab-queue");
    ASSERT_TRUE(wait_js("document.querySelectorAll('#view-queue .q-item').length === 3"))
        << text("#q-list");
    // Reads all rows in one call, so they come from the same drawing of the list. Each row becomes
    // an array: file name, verdict, verdict classes, time and reason, where a row without a reason
    // gives an empty string instead of an error.
    const Json items = js(R"([...document.querySelectorAll('#view-queue .q-item')].map((li) => [
        li.querySelector('.q-file').textContent, li.dataset.verdict,
        li.querySelector('.q-verdict').className, li.querySelector('.q-time').textContent,
        (li.querySelector('.q-reason') || {}).textContent || '']))");
    ASSERT_EQ(items.size(), 3u) << items.dump();
    EXPECT_EQ(items[0][0], "a_first.mp4");
    EXPECT_EQ(items[0][1], "ok");
    EXPECT_EQ(items[0][3], "10:00–10:04");
    EXPECT_EQ(items[1][0], "b_shape.mp4");
    EXPECT_EQ(items[1][1], "warning");
    EXPECT_NE(items[1][2].get<std::string>().find("tone-amber"), std::string::npos);
    EXPECT_NE(items[1][4].get<std::string>().find("9:16"), std::string::npos) << items[1].dump();
    EXPECT_EQ(items[2][0], "c_broken.mp4");
    EXPECT_EQ(items[2][1], "blocked");
    EXPECT_NE(items[2][2].get<std::string>().find("tone-red"), std::string::npos);
    EXPECT_EQ(items[2][3], "not posted");
    EXPECT_FALSE(items[2][4].get<std::string>().empty());
    // Red and amber are told apart on screen, and every file offers its folder.
    EXPECT_NE(js("getComputedStyle(document.querySelector('.verdict-blocked .q-verdict')).color"),
              js("getComputedStyle(document.querySelector('.verdict-warning .q-verdict')).color"));
    EXPECT_EQ(js("[...document.querySelectorAll('#view-queue .q-open')].map((b) => "
                 "b.closest('.q-item').dataset.verdict).join()"),
              "ok,warning,blocked");
    // The thumbnail beside the first reel loads through its file:// URL.
    EXPECT_TRUE(
        wait_js("(document.querySelector('.q-item img.q-thumb') || {}).naturalWidth === 90"));
    // The count in the editor's words: a scheduled kind fills slots per day.
    EXPECT_EQ(js("document.querySelector('#view-queue .q-kind-head').firstChild.textContent"),
              "Reels · scheduled · 2 per day");
    EXPECT_EQ(text("#ed-per_day-label"), "Reels per day");
    EXPECT_EQ(text("#view-queue .q-page-name"), "Reels <b>Page</b>");
    // The page name holds a b tag; finding no such element shows that the name was put in as text.
    EXPECT_EQ(js("document.querySelectorAll('#view-queue .q-page-name b').length"), 0);
    screenshots("queue");

    // Per row: hold the first reel back, then post the last one next; the list follows.
    auto order = [&] {
        // Looks only at the rows of page 100000 and joins their file names with commas. A held
        // file is drawn outside these rows, so it drops out of the string.
        return js("[...document.querySelectorAll('#view-queue .q-page[data-id=\"100000\"] .q-item "
                  ".q-file')]"
                  ".map((f) => f.textContent).join()")
            .get<std::string>();
    };
    click(".q-item:first-child [data-row='skip']");
    ASSERT_TRUE(wait_js("!!document.querySelector('#view-queue .q-held')")) << text("#q-list");
    EXPECT_EQ(order(), "b_shape.mp4,c_broken.mp4");
    EXPECT_NE(text("#view-queue .q-held").find("a_first.mp4"), std::string::npos);
    click("#view-queue .q-held [data-row='unskip']");
    ASSERT_TRUE(wait_js("!document.querySelector('#view-queue .q-held')"));
    // The row is found by its verdict and not by its position, so the click still hits b_shape.mp4
    // if the order changes.
    js("[...document.querySelectorAll('#view-queue .q-item')].find((li) => li.dataset.verdict === "
       "'warning')"
       ".querySelector('[data-row=\"next\"]').click()");
    ASSERT_TRUE(wait_js(
        "document.querySelector('#view-queue .q-item .q-file').textContent === 'b_shape.mp4'"))
        << order();
    // Only the chosen file moves: the other two keep their order behind it, and the blocked one
    // still has its row.
    EXPECT_EQ(order(), "b_shape.mp4,a_first.mp4,c_broken.mp4");
    screenshots("queue-row-actions");

    // With both pages selected, the logged-out one is listed with the reason.
    tab->call_function(
        "function() { document.querySelector(\"li.page[data-id='100001'] .page-name\")"
        ".dispatchEvent(new MouseEvent('click', {bubbles: true, ctrlKey: true})); }",
        Json::array());
    // Both conditions are needed: the scope must have switched to the selection, and the list must
    // have been drawn again with two pages.
    ASSERT_TRUE(
        wait_js("document.getElementById('q-scope').value === 'selected' && "
                "document.querySelectorAll('#view-queue .q-page').length === 2"))
        << text("#q-list");
    EXPECT_EQ(text("#view-queue .q-page[data-id='100001'] .q-skipped"),
              "Skipped: account logged out — log in again before the run");
    // The three items all come from the first page. The skipped page adds to the page count but
    // not to the items, although it points at the same folder.
    EXPECT_EQ(text("#q-count"), "2 pages · 3 items · 1 blocked") << "a skipped page posts nothing";
    // Switches the theme on the page element alone, just for the second picture; the config keeps
    // "dark".
    js("document.documentElement.dataset.theme = 'light'");
    screenshots("queue-light");
    EXPECT_EQ(page_errors(), std::vector<std::string>{});
}
