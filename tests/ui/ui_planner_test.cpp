// Planning many pages in the real window: the tree by keyboard alone at 2,000 pages, folders
// by page name, the pages sheet read back with its changes to confirm, and the calendar.
#include <filesystem>
#include <iostream>

#include "app/config.hpp"
#include "app/paths.hpp"
#include "sandbox/sample_media.hpp"
#include "support/test_support.hpp"
#include "ui_support.hpp"

using app::Json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Plays a planner's work through the window and compares three things: what the page shows, where
// the keyboard focus is, and what the config file on disk holds. Each test opens a generated set
// of pages with the remembered fold choices cleared, acts by key or click, and waits for the page
// to show the result before it reads anything else. The folder and import tests read the file both
// before and after the confirming click, which proves that the preview alone stores nothing. The
// calendar test checks what is drawn for reels on a schedule and a video without one.
class Planner : public ui_tests::WindowTest {
  protected:
    // Presses a key on whatever has the focus, counting the presses.
    void key(const std::string& k, int times = 1) {
        for (int i = 0; i < times; ++i) {
            tab->press(k);
            ++presses;
        }
    }
    // Names the focused element in one string so that a failed check reads well: a page row gives
    // "p:103000", an account row "a:acct3", and anything else its id or, without one, its tag
    // name. The page id is tried first.
    std::string focused() {
        return js("(() => { const a = document.activeElement; return a.dataset.id ? 'p:' + "
                  "a.dataset.id :"
                  " a.dataset.account ? 'a:' + a.dataset.account : a.id || a.tagName; })()")
            .get<std::string>();
    }
    void ctrl_click_page(const std::string& id) {
        tab->call_function(
            "function(id) { document.querySelector(`li.page[data-id='${id}'] .page-name`)"
            ".dispatchEvent(new MouseEvent('click', {bubbles: true, ctrlKey: true})); }",
            Json::array({id}));
    }
    // Opens the window with nothing remembered from an earlier test (fold choices).
    void open(const Json& config) {
        open_window(config);
        // localStorage belongs to the loaded page, so the window has to be open before it can be
        // cleared; the reload then starts the page again with nothing stored.
        js("localStorage.clear()");
        reload();
    }
    // Counts only presses made through key(). GoogleTest builds a new fixture object for each
    // test, so it starts at 0 every time.
    int presses = 0;
};

// Reads the config file afresh on each call, so a check on the result proves that the change
// reached the disk and not just the window. An unknown id gives null. The file must already hold
// "pages", as a const lookup cannot add it.
Json stored_page(const std::string& id) {
    const Json doc = app::load_config(app::CONFIG_FILE()).doc;
    for (const auto& pg : doc["pages"])
        if (pg["page_id"] == id) return pg;
    return nullptr;
}

}  // namespace

TEST_F(Planner, KeyboardAloneReachesAPageEditorInATwoThousandPageTree) {
    // 40 accounts of 50 pages. The ids asserted below follow 100000 + 1000 × account + page, so
    // page 10 of account 3 is 103010.
    open(ui_tests::many_pages(40, 50));
    ASSERT_TRUE(wait_js("document.querySelectorAll('#accounts li.account').length === 40", 30s));
    EXPECT_EQ(js("document.querySelectorAll('#accounts li.page').length"), 0)
        << "above 20 pages the accounts start folded";
    // The arrow keys move within the tree, so just one of its elements may carry tabindex 0; a
    // second one would add a Tab stop.
    EXPECT_EQ(js("document.querySelectorAll('#accounts [tabindex=\"0\"]').length"), 1)
        << "the whole tree is one Tab stop";
    EXPECT_EQ(
        js("[...document.querySelectorAll('#accounts button, #accounts input, #accounts summary')]"
           ".filter((b) => !b.closest('.menu-items'))"
           ".filter((b) => b.tabIndex >= 0).length"),
        0);

    // From the filter: into the tree, down to the fourth account, open it, down to its
    // eleventh page, open it in the editor.
    js("document.getElementById('tree-filter').focus()");
    key("ArrowDown");
    EXPECT_EQ(focused(), "a:acct0");
    // The first Down landed on acct0, so three more reach acct3. The accounts are still folded, so
    // no page rows lie between them.
    key("ArrowDown", 3);
    EXPECT_EQ(focused(), "a:acct3");
    key("ArrowRight");
    ASSERT_TRUE(wait_js("document.querySelectorAll('#accounts li.page').length === 50"));
    EXPECT_EQ(focused(), "a:acct3") << "unfolding keeps the account focused";
    // Right has two meanings: on a folded account it unfolds, on an open one it steps to the first
    // page. That is why the same key is pressed twice here.
    key("ArrowRight");
    EXPECT_EQ(focused(), "p:103000");
    key("ArrowDown", 10);
    EXPECT_EQ(focused(), "p:103010");
    key("Enter");
    ASSERT_TRUE(wait_js("document.getElementById('ed-name').textContent === 'Page 3-10'"));
    std::cout << "key presses from the filter to the editor of Page 3-10 of 2,000 pages: "
              << presses << "\n";
    // The path above takes 1 + 3 + 1 + 1 + 10 + 1 = 17 presses, so the limit leaves three to
    // spare. Keys pressed later in the test are not part of this check.
    EXPECT_LE(presses, 20);
    screenshots("tree-keyboard");

    // Left goes up to the account, again folds it; Space ticks a page off; Home/End.
    key("ArrowLeft");
    EXPECT_EQ(focused(), "a:acct3");
    key("ArrowRight");
    key("ArrowRight");
    key(" ");
    EXPECT_TRUE(
        wait_js("document.querySelector(\"li.page[data-id='103000']\").classList.contains('off')"));
    EXPECT_EQ(stored_page("103000")["enabled"], false);
    EXPECT_EQ(focused(), "p:103000") << "the redraw after the toggle keeps the focus";
    // The last account is folded, so the last row of the tree is acct39 itself and not one of its
    // pages.
    key("End");
    EXPECT_EQ(focused(), "a:acct39");
    key("Home");
    EXPECT_EQ(focused(), "a:acct0");
    // One Tab leaves the tree, Shift+Tab comes back to the same item.
    key("Tab");
    EXPECT_FALSE(
        js("document.getElementById('accounts').contains(document.activeElement)").get<bool>());
    key("Shift+Tab");
    EXPECT_EQ(focused(), "a:acct0");

    // The fold choice outlives a reload of the window.
    reload();
    // Only acct3 was unfolded, so 50 rows show that its state alone was remembered. Storage was
    // cleared when the test opened the window, so the choice can only come from this run.
    ASSERT_TRUE(wait_js("document.querySelectorAll('#accounts li.page').length === 50", 30s));
    EXPECT_EQ(js("document.querySelector('#accounts li.page').dataset.id"), "103000");
    click("[data-fold-all='unfold']");
    EXPECT_TRUE(wait_js("document.querySelectorAll('#accounts li.page').length === 2000", 30s));
    click("[data-fold-all='fold']");
    EXPECT_TRUE(wait_js("document.querySelectorAll('#accounts li.page').length === 0"));
    EXPECT_EQ(page_errors(), std::vector<std::string>{});
}

TEST_F(Planner, FolderPatternShowsWhatMatchesBeforeApplying) {
    testing_support::TempDir dir;
    const fs::path root = dir / "pages";
    // Two folders differ from the page names only in case and must still match; "unrelated" fits
    // no page, and Page 0-2 has no folder at all.
    for (auto n : {"page 0-0", "PAGE 0-1", "unrelated"}) fs::create_directories(root / n);
    open(ui_tests::many_pages(1, 4));
    ASSERT_TRUE(wait_js("document.querySelectorAll('#accounts li.page').length === 4"));
    // The plain click selects the first page and the ctrl-clicks add two more. The fourth page,
    // 100003, stays out so that the end of the test can show it was left alone.
    click("li.page[data-id='100000'] .page-name");
    for (auto id : {"100001", "100002"}) ctrl_click_page(id);
    ASSERT_TRUE(wait_js("!document.getElementById('selection-bar').hidden"));
    click("[data-bulk='folders']");
    ASSERT_TRUE(wait_js("!!document.getElementById('fp-root')"));
    fill("#fp-root", root.string());
    click("#fp-check");
    ASSERT_TRUE(wait_js("document.querySelectorAll('#fp-result li').length === 3"))
        << text("#fp-result");
    const std::string shown = text("#fp-result");
    EXPECT_NE(shown.find("2 matched"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Page 0-1 (Account 0) → " + (root / "PAGE 0-1").string()),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Page 0-2 (Account 0): no folder named like the page"), std::string::npos)
        << shown;
    EXPECT_EQ(text("#fp-apply"), "Apply to 2 pages");
    EXPECT_FALSE(stored_page("100000").contains("reel_folder")) << "the preview stores nothing";
    screenshots("folder-pattern");

    // With this ticked, the page without a folder counts too, so the button goes from 2 pages to
    // 3.
    click("#fp-create");
    ASSERT_TRUE(wait_js("document.getElementById('fp-apply').textContent === 'Apply to 3 pages'"));
    click("#fp-apply");
    ASSERT_TRUE(wait_js("!document.getElementById('fp-root')"));
    // A matched folder keeps its spelling on disk, "PAGE 0-1", while a created one takes the
    // page's own name, "Page 0-2".
    EXPECT_EQ(stored_page("100001")["reel_folder"], (root / "PAGE 0-1").string());
    EXPECT_EQ(stored_page("100002")["reel_folder"], (root / "Page 0-2").string());
    EXPECT_EQ(stored_page("100001")["reel_enabled"], true)
        << "the kind is turned on with its folder";
    EXPECT_EQ(stored_page("100002")["reel_enabled"], true);
    EXPECT_TRUE(fs::is_directory(root / "Page 0-2"));
    EXPECT_FALSE(stored_page("100003").contains("reel_folder")) << "not selected";
    EXPECT_EQ(page_errors(), std::vector<std::string>{});
}

TEST_F(Planner, ImportListsTheSheetsChangesAndStoresThemOnlyWhenConfirmed) {
    testing_support::TempDir dir;
    open(ui_tests::many_pages(1, 3));
    const fs::path sheet = dir / "pages.csv";
    ASSERT_EQ(api->call("export_pages", {sheet.string()}).value["ok"], true);
    std::string text_of = testing_support::read_file(sheet);
    // Page 0-1: five reels a day; page 0-2: a wrong-typed cell.
    auto edit_row = [&](const std::string& id, const std::string& from, const std::string& to) {
        // The line break before the id ties the match to the start of a row. The text to replace
        // is the first one found from there on, so it must occur in that row, or a later row would
        // be edited. An id that is not found leaves npos as the start, the second search fails
        // too, and the assertion reports it.
        auto row = text_of.find("\r\n" + id + ",");
        auto at = text_of.find(from, row);
        ASSERT_NE(at, std::string::npos);
        text_of.replace(at, from.size(), to);
    };
    edit_row("100001", ",1,60,", ",5,60,");
    edit_row("100002", ",1,60,", ",many,60,");
    testing_support::write_file(sheet, text_of);

    click("#tab-settings");
    click("#sheet-import-open");
    ASSERT_TRUE(wait_js("!!document.getElementById('sheet-in')"));
    fill("#sheet-in", sheet.string());
    click("#sheet-check");
    // Two lines are expected from three rows: one for the valid change and one for the refused
    // cell. The untouched page gets none, and the summary counts only the valid change.
    ASSERT_TRUE(wait_js("document.querySelectorAll('#sheet-result li').length === 2"))
        << text("#sheet-result");
    const std::string shown = text("#sheet-result");
    EXPECT_NE(shown.find("1 change in 3 rows"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Page 0-1 (Account 0) · reel_per_day: 1 → 5"), std::string::npos) << shown;
    EXPECT_NE(shown.find("reel per_day takes a whole number, not \"many\"."), std::string::npos)
        << shown;
    // The stored page has no reel_per_day of its own, so the old value must be shown as the
    // default 1 and not as an empty JSON value.
    EXPECT_EQ(shown.find("null"), std::string::npos) << shown;
    EXPECT_FALSE(stored_page("100001").contains("reel_per_day")) << "checking stores nothing";
    screenshots("import-confirm");
    click("#sheet-apply");
    ASSERT_TRUE(wait_js("!document.getElementById('sheet-in')"));
    // One bad cell does not hold back the rest: the valid change is stored, and the page with the
    // refused cell stays as it was.
    EXPECT_EQ(stored_page("100001")["reel_per_day"], 5);
    EXPECT_FALSE(stored_page("100002").contains("reel_per_day"));
    EXPECT_EQ(page_errors(), std::vector<std::string>{});
}

TEST_F(Planner, CalendarShowsTheWeekAndTheMonthWithNextRunItems) {
    testing_support::TempDir dir;
    fs::create_directories(dir / "reels");
    fs::create_directories(dir / "videos");
    for (auto n : {"r1.mp4", "r2.mp4", "r3.mp4", "r4.mp4"}) sandbox::make_clip(dir / "reels" / n);
    sandbox::make_clip(dir / "videos" / "v1.mp4");
    Json config = ui_tests::many_pages(2, 2);
    // Two reels a day for two days use up the four clips in dated slots. The video kind is enabled
    // without a mode or time, so its single clip belongs under the next run instead.
    config["pages"][0].update({{"reel_enabled", true},
                               {"reel_folder", (dir / "reels").string()},
                               {"reel_per_day", 2},
                               {"reel_mode", "schedule"},
                               {"reel_sched_time", "10:00"},
                               {"reel_sched_days", 2},
                               {"video_enabled", true},
                               {"video_folder", (dir / "videos").string()}});
    config["pages"][0]["name"] = "Calendar <i>Page</i>";
    open(config);
    click("#tab-calendar");
    ASSERT_TRUE(wait_js("document.querySelectorAll('#cal-next-run .cal-item').length === 1", 30s))
        << text("#cal-body");
    const int week = js("document.querySelectorAll('#cal-grid .cal-item').length").get<int>();
    const std::string count = text("#cal-count");
    // Four reels over two days from the next 10:00: all in this week, or some after it.
    EXPECT_NE(count.find("1 next run"), std::string::npos) << count;
    EXPECT_GE(week, 1) << count;
    EXPECT_EQ(js("document.querySelectorAll('#cal-grid .cal-day').length"), 7);
    EXPECT_EQ(js("document.querySelector('#cal-grid .cal-item .cal-page').textContent"),
              "Calendar <i>Page</i>");
    // The page name contains markup; no i element in the calendar means that it was inserted as
    // text.
    EXPECT_EQ(js("document.querySelectorAll('#cal-body i').length"), 0);
    EXPECT_EQ(js("document.querySelector('#cal-next-run .cal-item').dataset.kind"), "video");
    screenshots("calendar-week");

    // Setting a select's value from script fires no event, so the change event is sent by hand to
    // make the page redraw.
    js("document.getElementById('cal-mode').value = 'month';"
       "document.getElementById('cal-mode').dispatchEvent(new Event('change', {bubbles: true}))");
    // 28 is the length of the shortest month, so the check holds whatever the date of the run.
    ASSERT_TRUE(wait_js("document.querySelectorAll('#cal-grid .cal-day').length >= 28"));
    EXPECT_TRUE(wait_js("document.querySelectorAll('#cal-grid .cal-item').length >= 1"));
    screenshots("calendar-month");

    // An item opens its page in the editor.
    js("document.querySelector('#cal-grid .cal-open').click()");
    ASSERT_TRUE(
        wait_js("document.getElementById('ed-name').textContent === 'Calendar <i>Page</i>'"));
    EXPECT_EQ(page_errors(), std::vector<std::string>{});
}
