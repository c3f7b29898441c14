// What a person relies on when planning hundreds of pages, in the real window: an open
// editor that never writes stale values over a bulk change, a log that tells parallel
// accounts apart, and a calendar that shows what happened beside what will.
#include <filesystem>
#include <fstream>

#include "app/config.hpp"
#include "app/paths.hpp"
#include "engine/host.hpp"
#include "sandbox/sample_media.hpp"
#include "support/test_support.hpp"
#include "ui_support.hpp"

using app::Json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class Trust : public ui_tests::WindowTest {
  protected:
    void open(const Json& config) {
        open_window(config);
        // Clears what the page keeps in localStorage, then reloads, because the page has by then
        // already been drawn with it; each test thus starts from the page's defaults.
        js("localStorage.clear()");
        reload();
    }
    // WindowTest::click takes no modifier keys, so the click is made as an event; bubbles lets a
    // listener on an enclosing element receive it.
    void ctrl_click_page(const std::string& id) {
        tab->call_function(
            "function(id) { document.querySelector(`li.page[data-id='${id}'] .page-name`)"
            ".dispatchEvent(new MouseEvent('click', {bubbles: true, ctrlKey: true})); }",
            Json::array({id}));
    }
    // Setting value from a script raises no change event, so the page would not notice the choice
    // without this one.
    void set_select(const std::string& css, const std::string& value) {
        tab->call_function(
            "function(s, v) { const e = document.querySelector(s); e.value = v;"
            " e.dispatchEvent(new Event('change', {bubbles: true})); }",
            Json::array({css, value}));
    }
};

// Reads the configuration file anew on every call, so a comparison shows what was saved and not
// what the Api holds in memory. An unknown id gives a JSON null; a field looked up in that is null
// too and fails the comparison.
Json stored_page(const std::string& id) {
    const Json doc = app::load_config(app::CONFIG_FILE()).doc;
    for (const auto& pg : doc["pages"])
        if (pg["page_id"] == id) return pg;
    return nullptr;
}

}  // namespace

TEST_F(Trust, FoldersThenSaveKeepsTheFolderTheEditorNeverShowsAStaleOne) {
    testing_support::TempDir dir;
    const fs::path root = dir / "pages";
    // The folders carry the names of two of the three pages, which is how the dialog finds each
    // page's own folder.
    for (auto n : {"Page 0-0", "Page 0-1"}) fs::create_directories(root / n);
    open(ui_tests::many_pages(1, 3));
    ASSERT_TRUE(wait_js("document.querySelectorAll('#accounts li.page').length === 3"));
    click("li.page[data-id='100000'] .page-name");
    ASSERT_TRUE(wait_js("document.getElementById('ed-name').textContent === 'Page 0-0'"));
    ASSERT_TRUE(wait_js("document.getElementById('ed-folder').value === ''"));
    // The second page joins the selection while the first stays open in the editor, so the bulk
    // change below happens behind an editor that was filled when the folder was empty.
    ctrl_click_page("100001");
    ASSERT_TRUE(wait_js("!document.getElementById('selection-bar').hidden"));
    click("[data-bulk='folders']");
    ASSERT_TRUE(wait_js("!!document.getElementById('fp-root')"));
    fill("#fp-root", root.string());
    click("#fp-check");
    ASSERT_TRUE(wait_js("!document.getElementById('fp-apply').disabled"));
    click("#fp-apply");
    ASSERT_TRUE(wait_js("!document.getElementById('fp-root')"));
    const std::string folder = (root / "Page 0-0").string();
    ASSERT_EQ(stored_page("100000")["reel_folder"], folder);
    // The open editor shows the new folder, and a Save of another field keeps it.
    EXPECT_TRUE(wait_js("document.getElementById('ed-folder').value === " + Json(folder).dump()))
        << js("document.getElementById('ed-folder').value");
    fill("#ed-per_day", "3");
    screenshots("editor-after-folders");
    click("#ed-save");
    // The button going back to disabled is the sign that the save is through; the file is read
    // after that.
    ASSERT_TRUE(wait_js("document.getElementById('ed-save').disabled"));
    // Had the form been saved as it was first filled, this would be empty again.
    EXPECT_EQ(stored_page("100000")["reel_folder"], folder);
    EXPECT_EQ(stored_page("100000")["reel_per_day"], 3);

    // A field changed in the editor and elsewhere meanwhile: Save refuses and offers a reload.
    fill("#ed-folder", "/my/own");
    // Goes past the editor, as another writer of the configuration would, and hits the very field
    // holding an unsaved draft. pages[0] is page 100000, the one being edited.
    api->cfg().update([](Json& c) { c["pages"][0]["reel_folder"] = "/set/elsewhere"; });
    click("#ed-save");
    ASSERT_TRUE(
        wait_js("[...document.querySelectorAll('dialog[open]')].some((d) =>"
                " d.textContent.includes('changed elsewhere'))"));
    EXPECT_EQ(stored_page("100000")["reel_folder"], "/set/elsewhere");
    screenshots("editor-changed-elsewhere");
    js("[...document.querySelectorAll('dialog[open] button')].find((b) => b.textContent === "
       "'Reload').click()");
    EXPECT_TRUE(wait_js("document.getElementById('ed-folder').value === '/set/elsewhere'"));
    EXPECT_EQ(page_errors(), std::vector<std::string>{});
}

TEST_F(Trust, TheLogNamesEachLinesAccountAndPageAndFiltersByAccount) {
    open(ui_tests::many_pages(2, 2));
    auto& log = api->log_stream();
    // Belongs to no account, so it has to vanish under an account filter.
    log.log("▶ Native posting started (browser hidden). [auto-tune x1.0: balanced]");
    // The labels come from the engine's own function, so the test compares the placing of the
    // label and does not fix its wording.
    const std::string a = engine::log_who("Account 0", ""), b = engine::log_who("Account 1", "");
    const std::string a0 = engine::log_who("Account 0", "Page 0-0"),
                      b0 = engine::log_who("Account 1", "Page 1-0");
    log.log_as(a, "=== Account: Account 0 ===");
    log.log_as(b, "=== Account: Account 1 ===");
    log.log_as(a0, "[Page 0-0] reel now: morning.mp4");
    log.log_as(b0, "[Page 1-0] reel now: evening.mp4");
    // The same text from two accounts: the label alone tells these two lines apart.
    log.log_as(a0, "    composer opened, uploading…");
    log.log_as(b0, "    composer opened, uploading…");
    log.log_as(b0, "  OK (native).");
    log.log_as(a0, "  retry 1/2 — Share button never appeared — 20s ruk kar dobara…");
    ASSERT_TRUE(wait_js("document.querySelectorAll('#log .line').length >= 9")) << text("#log");
    // One entry for all accounts, whose value is empty, plus one for each of the two.
    EXPECT_TRUE(wait_js("document.querySelectorAll('#log-account option').length === 3"));
    const std::string all = text("#log");
    EXPECT_NE(all.find(b0 + " [Page 1-0] reel now: evening.mp4"), std::string::npos) << all;
    screenshots("log-two-accounts");

    set_select("#log-account", "Account 1");
    // Account 1 has its heading, the reel line, the composer line and the OK: four of the nine.
    // The wait comes first since text() reads the log once.
    ASSERT_TRUE(wait_js("document.querySelectorAll('#log .line').length === 4")) << text("#log");
    const std::string one = text("#log");
    EXPECT_EQ(one.find("Account 0"), std::string::npos) << one;
    EXPECT_NE(one.find("OK (native)."), std::string::npos) << one;
    screenshots("log-one-account");
    set_select("#log-account", "");
    EXPECT_TRUE(wait_js("document.querySelectorAll('#log .line').length >= 9"));
    EXPECT_EQ(page_errors(), std::vector<std::string>{});
}

TEST_F(Trust, TheCalendarShowsHistoryBesideTheForecastAndADayOpensWhole) {
    testing_support::TempDir dir;
    fs::create_directories(dir / "reels");
    for (auto n : {"r1.mp4", "r2.mp4", "r3.mp4"}) sandbox::make_clip(dir / "reels" / n);
    const auto today_t = app::to_local(clock.now());
    const std::string today = app::format_local(today_t, "%Y-%m-%d");
    const std::string tomorrow = app::format_local(app::add_days(today_t, 1), "%Y-%m-%d");
    Json config = ui_tests::many_pages(2, 1);
    // Two posts a day from 10:00, 120 minutes apart, give the slots 10:00 and 12:00, starting
    // tomorrow so that today holds history alone.
    config["pages"][0].update({{"reel_enabled", true},
                               {"reel_folder", (dir / "reels").string()},
                               {"reel_per_day", 2},
                               {"reel_mode", "schedule"},
                               {"reel_sched_time", "10:00"},
                               {"reel_sched_gap", 120},
                               {"reel_sched_date", tomorrow},
                               {"reel_sched_days", 2}});
    open(config);
    // Five rows follow the header. Four count for today: one success, two failed, one unconfirmed.
    // The fifth, d.mp4, is written today too but names a slot tomorrow, so it lands in tomorrow's
    // cell.
    const std::string now = history_now();
    append_history_row("datetime,account,page,kind,file,scheduled_for,caption,status,reason");
    append_history_row(now + ",Account 0,Page 0-0,reel,a.mp4,immediate,A,success,");
    append_history_row(now + ",Account 0,Page 0-0,reel,b.mp4,immediate,B,failed,timeout");
    append_history_row(now + ",Account 0,Page 0-0,reel,c.mp4,immediate,C,unconfirmed,no answer");
    // Skipping a page leaves a row with neither file nor caption; it still counts as a failure of
    // that day.
    append_history_row(now +
                       ",Account 1,Page 1-0,page,,immediate,,failed,page suspended — skipped");
    // Already scheduled on the site, in tomorrow's first slot: the forecast leaves it alone.
    append_history_row(now + ",Account 0,Page 0-0,reel,d.mp4," + tomorrow + " 10:02,D,success,");
    click("#tab-calendar");
    set_select("#cal-mode", "month");
    // No month has fewer than 28 days, so this shows that the grid is filled whatever the date.
    ASSERT_TRUE(wait_js("document.querySelectorAll('#cal-grid .cal-day').length >= 28", 30s));
    if (!js("!!document.querySelector(\"#cal-grid [data-date='" + tomorrow + "']\")").get<bool>())
        click("#cal-next");  // the last day of a month: tomorrow is in the next one
    const std::string day_of = "#cal-grid [data-date='" + today + "'] .cal-item";
    const std::string next_of = "#cal-grid [data-date='" + tomorrow + "'] .cal-item";
    ASSERT_TRUE(wait_js("document.querySelectorAll(\"" + next_of + "\").length === 2", 30s))
        << text("#cal-body");
    // Times are cut to four characters, 10:02 to "10:0", which leaves the last digit of the minute
    // open.
    EXPECT_EQ(js("[...document.querySelectorAll(\"" + next_of +
                 "\")].map((i) => i.dataset.status + ' ' + "
                 "i.querySelector('.cal-time').textContent.slice(0, 4)).join()"),
              "scheduled 10:0,planned 12:0")
        << "the planned post takes the free slot, not the one already scheduled";
    // Four posts from today and one for tomorrow: the scheduled row is a success in the file but
    // is counted apart from the posted ones.
    const std::string count = text("#cal-count");
    EXPECT_NE(count.find("1 posted"), std::string::npos) << count;
    EXPECT_NE(count.find("2 failed"), std::string::npos) << count;
    EXPECT_NE(count.find("1 not confirmed"), std::string::npos) << count;
    EXPECT_NE(count.find("1 scheduled"), std::string::npos) << count;
    screenshots("calendar-history");

    // Four rows today, three written out: "+1 more" opens the whole day.
    bool in_view =
        js("!!document.querySelector(\"#cal-grid [data-date='" + today + "']\")").get<bool>();
    // Needed when the test went on to the next month for tomorrow's cell.
    if (!in_view) click("#cal-prev");
    ASSERT_TRUE(
        wait_js("!!document.querySelector(\"#cal-grid [data-date='" + today + "'] .cal-more\")"))
        << text("#cal-body");
    EXPECT_EQ(text("#cal-grid [data-date='" + today + "'] .cal-more"), "+1 more");
    click("#cal-grid [data-date='" + today + "'] .cal-more");
    ASSERT_TRUE(wait_js("document.querySelectorAll('#cal-day-list .cal-item').length === 4"));
    // Sorted, so the order in the day's list does not matter.
    EXPECT_EQ(js("[...document.querySelectorAll('#cal-day-list .cal-item')].map((i) => "
                 "i.dataset.status).sort().join()"),
              "failed,failed,success,unconfirmed");
    const std::string listed = text("#cal-day-list");
    EXPECT_NE(listed.find("Account 1"), std::string::npos)
        << "the account beside the page: " << listed;
    screenshots("calendar-day-open");
    // Opens the first entry that leads to a page. Which one that is stays open, so the check below
    // asks for a name beginning with "Page ".
    js("document.querySelector('#cal-day-dialog .cal-open:not([disabled])').click()");
    EXPECT_TRUE(wait_js("document.getElementById('ed-name').textContent.startsWith('Page ')"));
    EXPECT_EQ(page_errors(), std::vector<std::string>{});
}

TEST_F(Trust, FoldersMarksPagesThatWouldShareAFolderAndAsks) {
    testing_support::TempDir dir;
    const fs::path root = dir / "pages";
    fs::create_directories(root / "News");
    Json config = ui_tests::many_pages(2, 1);
    // Both accounts get a page called News, and there is one News folder, so matching by name
    // leads both pages to it.
    config["pages"][0]["name"] = "News";
    config["pages"][1]["name"] = "News";
    open(config);
    ASSERT_TRUE(wait_js("document.querySelectorAll('#accounts li.page').length === 2"));
    click("li.page[data-id='100000'] .page-name");
    ctrl_click_page("101000");
    ASSERT_TRUE(wait_js("!document.getElementById('selection-bar').hidden"));
    click("[data-bulk='folders']");
    ASSERT_TRUE(wait_js("!!document.getElementById('fp-root')"));
    fill("#fp-root", root.string());
    click("#fp-check");
    ASSERT_TRUE(wait_js("!!document.getElementById('fp-shared')")) << text("#fp-result");
    const std::string shown = text("#fp-result");
    EXPECT_NE(shown.find("News (Account 0)"), std::string::npos) << shown;
    EXPECT_NE(shown.find("News (Account 1)"), std::string::npos) << shown;
    EXPECT_EQ(js("document.querySelectorAll('#fp-result li[data-shared]').length"), 2);
    screenshots("folders-shared");
    click("#fp-apply");
    ASSERT_TRUE(
        wait_js("[...document.querySelectorAll('dialog[open]')].some((d) =>"
                " d.textContent.includes('Share them anyway'))"));
    // The dialog's text is checked as well as the button's, since the folders dialog stays open
    // beneath and may have a Cancel of its own.
    js("[...document.querySelectorAll('dialog[open] button')].find((b) => b.textContent === "
       "'Cancel'"
       " && b.closest('dialog').textContent.includes('Share them')).click()");
    EXPECT_FALSE(stored_page("100000").contains("reel_folder")) << "nothing shared without a yes";
    // Works without a new check: declining the question has left the folders dialog as it was.
    click("#fp-apply");
    ASSERT_TRUE(
        wait_js("[...document.querySelectorAll('dialog[open] button')].some((b) => b.textContent "
                "=== 'Share anyway')"));
    js("[...document.querySelectorAll('dialog[open] button')].find((b) => b.textContent === 'Share "
       "anyway').click()");
    ASSERT_TRUE(wait_js("!document.getElementById('fp-root')"));
    EXPECT_EQ(stored_page("100000")["reel_folder"], (root / "News").string());
    EXPECT_EQ(stored_page("101000")["reel_folder"], (root / "News").string())
        << "sharing stays possible";
    // many_pages sets no reel_enabled, so applying a folder must have switched reels on.
    EXPECT_EQ(stored_page("101000")["reel_enabled"], true);
    EXPECT_EQ(page_errors(), std::vector<std::string>{});
}

TEST_F(Trust, TheTreeMarksEachPagesStateAndFiltersByIt) {
    testing_support::TempDir dir;
    Json config = ui_tests::many_pages(2, 4);
    auto source = [&](Json& pg) {
        pg.update({{"reel_enabled", true}, {"reel_folder", (dir / "r").string()}});
    };
    // Every page first gets a source, so that the settings below are what makes the pages differ.
    // The folder itself is not created: the mark "ready" does not depend on its being there.
    for (auto& pg : config["pages"]) source(pg);
    config["pages"][0]["enabled"] = false;             // off
    config["pages"][1]["reel_enabled"] = false;        // nothing to post
    config["page_status"] = {{"100002", "suspended"},  // skipped by the page check
                             {"100003", "failed"},
                             {"101000", "posted"},
                             {"101001", "unconfirmed"}};
    config["accounts"][1]["tag"] = "food";
    open(config);
    ASSERT_TRUE(wait_js("document.querySelectorAll('#accounts li.page').length === 8"));
    // Cutting the common part turns "state-mark state-off" into "off". Tree order is 100000 to
    // 100003, then 101000 to 101003; the last two have a source and no status, hence ready.
    EXPECT_EQ(js("[...document.querySelectorAll('#accounts li.page .state-mark')].map((m) =>"
                 " m.className.replace('state-mark state-', '')).join()"),
              "off,idle,suspended,failed,posted,unconfirmed,ready,ready");
    EXPECT_NE(js("document.querySelector(\"li.page[data-id='100001'] .state-mark\").title")
                  .get<std::string>()
                  .find("Nothing to post"),
              std::string::npos);
    screenshots("tree-state-marks");
    auto shown = [&] {
        return js("[...document.querySelectorAll('#accounts li.page')].map((l) => "
                  "l.dataset.id).join()")
            .get<std::string>();
    };
    fill("#tree-filter", "state:failed");
    EXPECT_TRUE(wait_js("document.querySelectorAll('#accounts li.page').length === 1"));
    EXPECT_EQ(shown(), "100003");
    fill("#tree-filter", "state:idle");
    EXPECT_TRUE(wait_js("document.querySelectorAll('#accounts li.page').length === 1"));
    EXPECT_EQ(shown(), "100001");
    // A tag and a name together.
    fill("#tree-filter", "tag:food 1-3");
    EXPECT_TRUE(wait_js("document.querySelectorAll('#accounts li.page').length === 1"));
    // Both words have to match: tag:food leaves the four pages of Account 1, and "1-3" picks one
    // of them.
    EXPECT_EQ(shown(), "101003");
    EXPECT_EQ(page_errors(), std::vector<std::string>{});
}

TEST_F(Trust, TheAccountMenuIsNeverClippedAndTakesTheArrowKeys) {
    open(ui_tests::many_pages(30, 1));
    ASSERT_TRUE(wait_js("document.querySelectorAll('#accounts li.account').length === 30"));
    // At both window sizes: the menu of the account lowest in the tree's visible part.
    const std::string pick =
        "(() => { const box = "
        "document.getElementById('accounts').parentElement.getBoundingClientRect();"
        " const s = [...document.querySelectorAll('#accounts details.menu > summary')]"
        ".filter((x) => x.getBoundingClientRect().bottom <= Math.min(box.bottom, innerHeight));"
        " return s[s.length - 1]; })()";
    const auto dir = fs::path(QUINT_BINARY_DIR) / "ui-screenshots";
    fs::create_directories(dir);
    // screenshots() is not used here, since at each size the menu has to be opened, tested and
    // pictured while it is open.
    for (auto [w, h] : {std::pair{1360, 860}, std::pair{1024, 640}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        tab->session().call(
            "Emulation.setDeviceMetricsOverride",
            {{"width", w}, {"height", h}, {"deviceScaleFactor", 1}, {"mobile", false}});
        js("new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))");
        // A click on a summary toggles its details element, so the menu must be closed when a
        // round begins; Escape at the end of the round sees to that.
        js(pick + ".click()");
        ASSERT_TRUE(wait_js("!!document.querySelector('#accounts details.menu[open]')"));
        // Every item is inside the window and is what a click there reaches.
        const Json reach = js(
            "[...document.querySelectorAll('#accounts details.menu[open] .menu-items "
            "button')].map((b) => {"
            " const r = b.getBoundingClientRect(); const hit = document.elementFromPoint(r.left + "
            "r.width / 2, r.top + r.height / 2);"
            " return r.bottom <= innerHeight && r.top >= 0 && (hit === b || b.contains(hit)); })");
        // elementFromPoint gives the topmost element at a point and nothing outside the window, so
        // an item that is cut off by the tree or covered answers false.
        ASSERT_EQ(reach.size(), 6u);
        for (const auto& r : reach) EXPECT_EQ(r, true) << reach.dump();
        std::ofstream(
            dir / ("account-menu-" + std::to_string(w) + "x" + std::to_string(h) + ".png"),
            std::ios::binary)
            << tab->screenshot();
        // The arrow keys walk the items; Escape closes the menu.
        js("document.querySelector('#accounts details.menu[open] .menu-items button').focus()");
        // From the first item, down leads to the second, "Tag…". Two presses up go back to the
        // first and then round to the last, "Remove account…".
        tab->press("ArrowDown");
        EXPECT_EQ(js("document.activeElement.textContent"), "Tag…");
        tab->press("ArrowUp");
        tab->press("ArrowUp");
        EXPECT_EQ(js("document.activeElement.textContent"), "Remove account…");
        tab->press("Escape");
        EXPECT_TRUE(wait_js("!document.querySelector('#accounts details.menu[open]')"));
    }
    tab->session().call("Emulation.clearDeviceMetricsOverride", Json::object());
    EXPECT_EQ(page_errors(), std::vector<std::string>{});
}

TEST_F(Trust, SettingsInstallsShowsAndRemovesTheDailySchedule) {
    open(ui_tests::many_pages(1, 1));
    click("#tab-settings");
    ASSERT_TRUE(wait_js(
        "document.getElementById('sched-status').textContent === 'No schedule is installed.'"));
    EXPECT_TRUE(wait_js("!!document.getElementById('set-refusals')"));
    // A form field's value is text even for a number, hence "3"; the configuration sets none, so
    // this is the default.
    EXPECT_EQ(js("document.getElementById('set-refusals').value"), "3")
        << "the refusals setting beside the retries";
    // Commas and blanks both separate times. 25:00 is no time of day, and one bad entry turns down
    // the whole list.
    fill("#sched-times", "18:30, 9:00 25:00");
    click("#sched-install");
    ASSERT_TRUE(wait_js(
        "[...document.querySelectorAll('.note')].some((n) => n.textContent.includes('25:00'))"));
    EXPECT_EQ(schedule_times, "");
    fill("#sched-times", "18:30 9:00");
    click("#sched-install");
    // The times come back in order of the day and padded to five characters, 9:00 as 09:00.
    ASSERT_TRUE(
        wait_js("document.getElementById('sched-status').textContent === 'Run once every day at "
                "09:00, 18:30.'"));
    EXPECT_EQ(schedule_times, "09:00, 18:30");
    click("#sched-show");
    ASSERT_TRUE(wait_js("document.getElementById('sched-status').textContent === 'Installed:'"));
    // The text is what the fixture's show function gives, built from the schedule_times that
    // install stored.
    EXPECT_NE(text("#sched-text").find("09:00, 18:30"), std::string::npos);
    js("document.getElementById('sched-install').scrollIntoView()");
    screenshots("settings-schedule");
    click("#sched-remove");
    ASSERT_TRUE(
        wait_js("document.getElementById('sched-status').textContent.startsWith('Removed')"));
    // The status line alone could change without effect; this shows that the fixture's remove
    // function ran.
    EXPECT_EQ(schedule_times, "");
    EXPECT_EQ(page_errors(), std::vector<std::string>{});
}
