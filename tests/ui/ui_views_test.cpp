// The editor's selection and bulk apply, the unsaved-changes prompt, the theme switch and
// refusals shown beside the control that caused them, in the real window.
#include "app/config.hpp"
#include "app/paths.hpp"
#include "browser_support.hpp"
#include "ui_support.hpp"

using app::Json;
using namespace std::chrono_literals;

namespace {

class Views : public ui_tests::WindowTest {
  protected:
    // Reads the configuration file afresh on each call, so a test sees what was stored and not
    // what the window shows. An unknown id gives a null value. The document is const, so "pages"
    // and each page's "page_id" must be there: the const operator[] does not add a missing key.
    Json stored_page(const std::string& id) {
        const Json doc = app::load_config(app::CONFIG_FILE()).doc;
        for (const auto& pg : doc["pages"])
            if (pg["page_id"] == id) return pg;
        return nullptr;
    }
    // A click on a page's name, with Ctrl or Shift held when asked.
    void click_page(const std::string& id, const std::string& modifier = "") {
        if (modifier.empty()) return click("li.page[data-id='" + id + "'] .page-name");
        // The event is built by hand to carry the modifier key. It must bubble, so that a listener
        // on the row or the list around the name hears it too. Id and modifier travel as
        // arguments; a modifier other than "ctrl" or "shift" would give a plain click.
        tab->call_function(
            "function(id, mod) { document.querySelector(`li.page[data-id='${id}'] .page-name`)"
            ".dispatchEvent(new MouseEvent('click', {bubbles: true, ctrlKey: mod === 'ctrl', "
            "shiftKey: mod === 'shift'})); }",
            Json::array({id, modifier}));
    }
    // Setting a select's value from script fires no change event, so one is dispatched here;
    // without it the page's own listener would not run and nothing would be stored.
    void set_select(const std::string& css, const std::string& value) {
        tab->call_function(
            "function(s, v) { const e = document.querySelector(s); e.value = v;"
            " e.dispatchEvent(new Event('change', {bubbles: true})); }",
            Json::array({css, value}));
    }
};

// Ids of the first account's four pages, in list order: the tests below see A as "Page 0-0", C as
// "Page 0-2" and D as "Page 0-3". They depend on the ids that many_pages gives out.
const std::string A = "100000", B = "100001", C = "100002", D = "100003";

}  // namespace

TEST_F(Views, SelectionBulkApplyAndTheUnsavedChangesPrompt) {
    open_window(ui_tests::many_pages(2, 4));
    click_page(A);
    ASSERT_TRUE(wait_js("!document.getElementById('ed-body').hidden"));
    // Shift extends the selection from A, the page clicked last, to C and takes in B between them,
    // hence three.
    click_page(C, "shift");
    EXPECT_TRUE(wait_js("document.getElementById('selection-count').textContent === '3 selected'"))
        << text("#selection-count");
    // Ctrl toggles a single page, so B drops out and A and C remain. The bulk steps below need
    // this gap to show that the selection is applied, not the range.
    click_page(B, "ctrl");
    EXPECT_TRUE(wait_js("document.getElementById('selection-count').textContent === '2 selected'"));
    EXPECT_EQ(
        js("[...document.querySelectorAll('li.page.selected')].map((l) => l.dataset.id).join()"),
        A + "," + C);

    // The editor shows page A; its reel settings go to both selected pages.
    click("#ed-enabled");
    fill("#ed-per_day", "3");
    fill("#ed-gap", "7");
    click("#ed-bulk-sched");
    fill("#ed-bulk-date", "2027-01-05");
    fill("#ed-bulk-days", "3");
    click("#ed-bulk-go");
    ASSERT_TRUE(wait_js("document.querySelector('dialog[open]') !== null"));
    // The question has to be read while the dialog is open; the click on the primary button below
    // answers it.
    const std::string question = text("dialog[open] p");
    EXPECT_NE(
        question.find("Reels settings on 2 pages: Page 0-0 (Account 0), Page 0-2 (Account 0)"),
        std::string::npos)
        << question;
    click("dialog[open] button.primary");
    // This note is the sign that the change has been stored. The loop below reads the file once
    // per page without waiting, so it must not start earlier.
    ASSERT_TRUE(
        wait_js("[...document.querySelectorAll('.note')].some((n) => n.textContent === '2 pages "
                "changed.')"));
    // A is the page open in the editor, C is only selected; both must end up with the same values.
    for (const auto& id : {A, C}) {
        Json pg = stored_page(id);
        EXPECT_EQ(pg["reel_enabled"], true) << id;
        EXPECT_EQ(pg["reel_per_day"], 3) << id;
        EXPECT_EQ(pg["reel_gap"], 7) << id;
        EXPECT_EQ(pg["reel_sched_date"], "2027-01-05") << id;
        EXPECT_EQ(pg["reel_sched_days"], 3) << id;
        EXPECT_FALSE(pg.contains("reel_folder")) << "folders stay per page";
        EXPECT_FALSE(pg.contains("video_per_day")) << "only the ticked kind";
    }
    // B left the selection through Ctrl and D was not in it. The key must be absent, not merely
    // hold a default.
    for (const auto& id : {B, D}) EXPECT_FALSE(stored_page(id).contains("reel_per_day")) << id;

    // What Apply stored is no unsaved change of the open page.
    EXPECT_TRUE(wait_js("document.getElementById('ed-dirty').hidden"));
    // Leaving a page with unsaved changes asks first; "Keep editing" stays on it.
    fill("#ed-per_day", "5");
    // Checked without a wait: the unsaved mark has to be up as soon as the field is filled. The
    // stored value is 3 from the bulk apply, so 5 is a real change.
    EXPECT_FALSE(js("document.getElementById('ed-dirty').hidden").get<bool>());
    click_page(D);
    ASSERT_TRUE(wait_js("document.querySelector('dialog[open]') !== null"));
    EXPECT_EQ(text("dialog[open] h3"), "Unsaved changes");
    tab->role("button", "Keep editing").click();
    EXPECT_TRUE(wait_js("document.querySelector('dialog[open]') === null"));
    // The editor still shows A although D was clicked, so the click alone did not switch pages.
    EXPECT_EQ(text("#ed-name"), "Page 0-0");
    // "Discard" lets the other page open.
    click_page(D);
    ASSERT_TRUE(wait_js("document.querySelector('dialog[open]') !== null"));
    tab->role("button", "Discard").click();
    EXPECT_TRUE(wait_js("document.getElementById('ed-name').textContent === 'Page 0-3'"));
    EXPECT_EQ(page_errors(), std::vector<std::string>{});
}

TEST_F(Views, ThemeSwitchChangesTheLookAndIsKeptAfterAReload) {
    open_window(ui_tests::many_pages(3, 4));
    click("#tab-settings");
    ASSERT_TRUE(wait_js("!document.getElementById('view-settings').hidden"));
    screenshots("settings");
    // Taken before the switch, as the value that the light theme is compared with, both here and
    // after the reload.
    const Json dark_bg = js("getComputedStyle(document.body).backgroundColor");
    set_select("#set-theme", "light");
    ASSERT_TRUE(wait_js("document.documentElement.dataset.theme === 'light'"));
    EXPECT_NE(js("getComputedStyle(document.body).backgroundColor"), dark_bg);
    // Read once, without polling: the theme has to be on disk by the time the page has taken the
    // new look.
    EXPECT_EQ(app::load_config(app::CONFIG_FILE()).doc["theme"], "light");

    // Numbers come back as the host stored them (clamped).
    fill("#set-browsers", "9");
    js("document.getElementById('set-browsers').dispatchEvent(new Event('change', {bubbles: "
       "true}))");
    // 9 is typed and 6 comes back, so waiting for 6 also waits for the host's answer.
    EXPECT_TRUE(wait_js("document.getElementById('set-browsers').value === '6'"));
    set_select("#set-language", "ur");
    // The test has no sign in the page to wait for here, so it polls the file. The default ""
    // covers the time before the key exists.
    EXPECT_TRUE(browser_tests::wait_until(
        [] { return app::load_config(app::CONFIG_FILE()).doc.value("language", "") == "ur"; },
        std::chrono::seconds(10)));

    reload();
    EXPECT_EQ(js("document.getElementById('set-language').value"), "ur");
    EXPECT_EQ(js("document.documentElement.dataset.theme"), "light");
    // The attribute alone would not prove that the styles follow it, so the computed colour is
    // compared as well.
    EXPECT_NE(js("getComputedStyle(document.body).backgroundColor"), dark_bg);
    click_page(B);
    ASSERT_TRUE(wait_js("!document.getElementById('ed-body').hidden"));
    screenshots("light-theme");
    EXPECT_EQ(page_errors(), std::vector<std::string>{});
}

TEST_F(Views, RefusalsAndFailedCallsShowBesideTheControl) {
    open_window(ui_tests::many_pages(1, 3));  // pages without any folder
    click("#btn-play");
    // A note names its control in data-for, which is how the tests tell the notes of different
    // buttons apart.
    ASSERT_TRUE(wait_js("document.querySelector(\".note[data-for='btn-play']\") !== null"));
    EXPECT_EQ(text(".note[data-for='btn-play']"),
              "Set a folder / Drive link (or text file) for a page first.");
    // Right under the button, not somewhere else in the window.
    const Json gap = js(R"((() => {
        const b = document.getElementById('btn-play').getBoundingClientRect();
        const n = document.querySelector(".note[data-for='btn-play']").getBoundingClientRect();
        return [n.top - b.bottom, Math.abs(n.left - b.left)]; })())");
    // The first number is the distance from the button's bottom edge to the note's top edge, the
    // second the offset of their left edges. A button ending at 100 with a note starting at 106
    // gives 6; a negative number would mean overlap or a note above the button.
    EXPECT_GE(gap[0].get<double>(), 0);
    EXPECT_LE(gap[0].get<double>(), 20);
    EXPECT_LE(gap[1].get<double>(), 20);
    EXPECT_FALSE(text("#log").find("Set a folder") != std::string::npos)
        << "not only in the log, not in it at all";

    // A call that fails outright (the promise rejects) is shown the same way.
    js("import('./bridge.js').then((b) => b.act(document.getElementById('btn-check'), "
       "'no_such_method'))");
    // While there is no note, the empty object gives an undefined text, so the wait goes on
    // instead of failing on null.
    EXPECT_TRUE(
        wait_js("(document.querySelector(\".note[data-for='btn-check']\") || {}).textContent === "
                "'unknown method: no_such_method'"));

    // A save that stored a value other than the one typed says so beside the Save button.
    const std::string first = js("document.querySelector('li.page').dataset.id").get<std::string>();
    click_page(first);
    ASSERT_TRUE(wait_js("!document.getElementById('ed-body').hidden"));
    click("#kind-reel");
    fill("#ed-per_day", "-3");
    click("#ed-save");
    ASSERT_TRUE(wait_js("document.querySelector(\".note[data-for='ed-save']\") !== null"));
    // The note gives both the typed and the stored number: -3 is raised to 0, and the file must
    // agree with it.
    EXPECT_EQ(text(".note[data-for='ed-save']"), "Saved, with changes: reel per_day -3 → 0.");
    EXPECT_EQ(stored_page(first)["reel_per_day"], 0);
    EXPECT_EQ(page_errors(), std::vector<std::string>{});
}

TEST_F(Views, AccountRowSwitchesRenamesRemovesAndCancelsAnAdd) {
    open_window(ui_tests::many_pages(2, 4));
    // The page switch and the Active tick save at once; the counts follow.
    click("li.page[data-id='" + B + "'] .switch");
    // The selector takes the first account's counts: B is one of its four pages, so switching it
    // off leaves three on.
    EXPECT_TRUE(wait_js(
        "document.querySelector(\".account-meta .counts\").textContent === '4 pages · 3 on'"))
        << text(".account-meta .counts");
    EXPECT_EQ(stored_page(B)["enabled"], false);
    click("#active-acct0");
    // A missing "account_active" or a missing entry counts as active, so this keeps polling until
    // an explicit false is stored.
    EXPECT_TRUE(browser_tests::wait_until([] {
        return app::load_config(app::CONFIG_FILE())
                   .doc.value("account_active", Json::object())
                   .value("acct0", true) == false;
    }));
    EXPECT_FALSE(js("document.getElementById('active-acct0').checked").get<bool>());
    click("[data-act='none'][data-account='acct1']");
    EXPECT_TRUE(
        wait_js("document.querySelectorAll(\"li.account[data-account='acct1'] "
                "li.page.off\").length === 4"));

    // Rename through the account's menu.
    click("li.account[data-account='acct0'] summary");
    click("[data-act='rename'][data-account='acct0']");
    ASSERT_TRUE(wait_js("document.querySelector('dialog[open] input') !== null"));
    fill("dialog[open] input", "Karachi Team");
    click("dialog[open] button.primary");
    EXPECT_TRUE(
        wait_js("document.querySelector(\"li.account[data-account='acct0'] "
                ".account-name\").textContent === "
                "'Karachi Team'"));

    // Removing asks first, naming the account and how many pages go. A redraw that lands
    // while the menu is open (a refresh after a save) leaves it open.
    click("li.account[data-account='acct1'] summary");
    // The flag is set only once refresh() has resolved, so the check that follows looks at the
    // menu after the redraw, not before it.
    js("import('./state.js').then((s) => s.refresh()).then(() => { window.__redrawn = true; })");
    ASSERT_TRUE(wait_js("window.__redrawn === true"));
    ASSERT_TRUE(js("document.querySelector(\"li.account[data-account='acct1'] details.menu\").open")
                    .get<bool>());
    click("[data-act='remove-account'][data-account='acct1']");
    ASSERT_TRUE(wait_js("document.querySelector('dialog[open]') !== null"));
    const std::string question = text("dialog[open] p");
    EXPECT_NE(question.find("“Account 1” and its 4 pages"), std::string::npos) << question;
    click("dialog[open] button.danger");
    EXPECT_TRUE(wait_js("document.querySelector(\"li.account[data-account='acct1']\") === null"));
    // Two accounts of four pages each were opened; removing one takes its pages along and leaves
    // four.
    EXPECT_EQ(app::load_config(app::CONFIG_FILE()).doc["pages"].size(), 4u);

    // Cancel in the add-account dialog ends the login and stores nothing.
    click("#btn-add-account");
    fill("#add-label", "Never Mind");
    click("#add-start");
    // The finish button appears once the login has started. Cancelling before that would not test
    // the end of a running login.
    ASSERT_TRUE(wait_js("!document.getElementById('add-finish').hidden"));
    click("#add-cancel");
    EXPECT_TRUE(wait_js("document.querySelector('dialog[open]') === null"));
    EXPECT_TRUE(wait_js(
        "document.getElementById('log').textContent.includes('Add account cancelled.')", 60s))
        << text("#log");
    // Only the first account is left after the removal above, so a count of 2 would mean that the
    // cancelled one was stored.
    EXPECT_EQ(app::load_config(app::CONFIG_FILE()).doc["accounts"].size(), 1u);
    EXPECT_EQ(page_errors(), std::vector<std::string>{});
}

TEST_F(Views, TheWindowOpensInsideTheScreen) {
    // The test display (1280x1024) is narrower than the window's first size.
    open_window(ui_tests::many_pages(1, 2));
    // The four numbers are the free space at the left, top, right and bottom of the usable screen
    // area. With 1280 available, a window at 0 that is 1200 wide leaves 80 at the right; a
    // negative number means that this edge is off the screen.
    const Json placed =
        js("[screenX - screen.availLeft, screenY - screen.availTop, "
           "screen.availWidth - screenX - outerWidth, screen.availHeight - screenY - outerHeight]");
    for (const auto& gap : placed) EXPECT_GE(gap.get<int>(), 0) << placed.dump();
    EXPECT_EQ(page_errors(), std::vector<std::string>{});
}
