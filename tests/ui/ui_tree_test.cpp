// The account tree with many pages (filter, redraw on tree_dirty keeping scroll and
// selection, the 2,000-page redraw figure) and the log view, in the real window.
#include <algorithm>
#include <iostream>

#include "ui_support.hpp"

using app::Json;
using namespace std::chrono_literals;

namespace {

// pages_shown counts the list items present in the document, whether or not they are scrolled into
// view, and takes one reading without waiting; the tests wait with wait_js first.
class Tree : public ui_tests::WindowTest {
  protected:
    int pages_shown() {
        return js("document.querySelectorAll('#accounts li.page').length").get<int>();
    }
    void filter(const std::string& text) { fill("#tree-filter", text); }
};

}  // namespace

TEST_F(Tree, FilterNarrowsThreeHundredPagesAndARedrawKeepsScrollAndSelection) {
    open_window(ui_tests::many_pages(6, 50));
    click("[data-fold-all='unfold']");  // above 20 pages the accounts start folded
    ASSERT_TRUE(wait_js("document.querySelectorAll('#accounts li.page').length === 300"));
    struct Case {
        const char* typed;
        int shown;
    };
    // "page 3-4" matches Page 3-4 and Page 3-40 to 3-49, 1 + 10 = 11, whatever the case. "Account
    // 2" matches an account's name and keeps its 50 pages. The empty filter comes last so that the
    // steps below start from the full tree.
    for (const Case& c :
         {Case{"page 3-4", 11}, Case{"Account 2", 50}, Case{"nothing like it", 0}, Case{"", 300}}) {
        filter(c.typed);
        EXPECT_TRUE(wait_js("document.querySelectorAll('#accounts li.page').length === " +
                            std::to_string(c.shown)))
            << "'" << c.typed << "' shows " << pages_shown();
    }
    EXPECT_TRUE(wait_js("document.getElementById('no-match').hidden"));

    // Scrolled down with a page open: a tree change from the host redraws without losing either.
    js("document.querySelector('.tree-scroll').scrollTop = 1500");
    click("li.page[data-id='102010'] .page-name");
    ASSERT_TRUE(wait_js("document.getElementById('ed-name').textContent === 'Page 2-10'"));
    fill("#ed-per_day", "4");
    // Read back instead of assuming 1500, because clicking the page may itself have scrolled the
    // tree to reach it.
    const double scrolled = js("document.querySelector('.tree-scroll').scrollTop").get<double>();
    js("document.querySelector('#accounts').dataset.before = 'x'; 0");
    // A redraw replaces the list items, so this kept node leaving the document is the proof that
    // one took place; otherwise the checks below could pass on the untouched tree. The closing 0
    // keeps the script's result a plain number rather than a DOM node.
    js("window.__old = document.querySelector('#accounts li.page'); 0");
    api->runs().set_tree_dirty();
    ASSERT_TRUE(wait_js("window.__old && !window.__old.isConnected")) << "the tree was not redrawn";
    EXPECT_EQ(js("document.querySelector('.tree-scroll').scrollTop").get<double>(), scrolled);
    EXPECT_EQ(
        js("[...document.querySelectorAll('li.page.selected')].map((l) => l.dataset.id).join()"),
        "102010");
    EXPECT_EQ(js("document.getElementById('ed-per_day').value"), "4")
        << "the open editor keeps its draft";
    EXPECT_EQ(page_errors(), std::vector<std::string>{});
}

TEST_F(Tree, AnAccountTaggedFromItsMenuIsFoundByTagInTheFilter) {
    open_window(ui_tests::many_pages(40, 50));
    click("li.account[data-account='acct3'] summary");
    click("[data-act='tag'][data-account='acct3']");
    ASSERT_TRUE(wait_js("document.querySelector('dialog[open] input') !== null"));
    fill("dialog[open] input", "Food");
    click("dialog[open] button.primary");
    ASSERT_TRUE(
        wait_js("document.querySelector(\"li.account[data-account='acct3'] .tag\")"
                "?.textContent === 'Food'"));
    // acct3 was tagged through the menu with a capital; acct7 gets the lower-case spelling
    // straight from the Api, so the filter has to treat both as one tag.
    ASSERT_EQ(api->accounts().set_account_tag("acct7", "food")["ok"], true);
    api->runs().set_tree_dirty();
    ASSERT_TRUE(
        wait_js("document.querySelector(\"li.account[data-account='acct7'] .tag\") !== null"));
    struct Case {
        const char* typed;
        const char* accounts;
    };
    // The tag is compared whole, without regard to case or surrounding blanks: "tag:foo" finds
    // nothing although "food" starts with it. Without the prefix the word does not reach the tags,
    // and no account or page is called Food.
    for (const Case& c : {Case{"tag:FOOD", "acct3,acct7"}, Case{"tag: food ", "acct3,acct7"},
                          Case{"tag:foo", ""}, Case{"Food", ""}}) {
        filter(c.typed);
        const std::string shown =
            "[...document.querySelectorAll('#accounts li.account')].map((l) => "
            "l.dataset.account).join()";
        EXPECT_TRUE(wait_js(shown + " === '" + c.accounts + "'"))
            << "'" << c.typed << "' shows " << js(shown);
    }
    filter("tag:food");
    click("[data-fold-all='unfold']");
    // Two tagged accounts of 50 pages are left, so unfolding all shows 100 of the 2000.
    ASSERT_TRUE(wait_js("document.querySelectorAll('#accounts li.page').length === 100"));
    screenshots("tree-tag-filter");
    EXPECT_EQ(page_errors(), std::vector<std::string>{});
}

TEST_F(Tree, TheToolbarAndTheSelectionBarEachFitOneLineAt1024) {
    open_window(ui_tests::many_pages(40, 50));
    // The browser keeps one instance per module address, so this import reaches the state the page
    // itself works with. Selecting all 2000 pages brings up the selection bar; then(() => 0)
    // leaves a plain result to send back.
    js("import('./state.js').then((s) => s.select([...s.state.pagesById.keys()])).then(() => 0)");
    ASSERT_TRUE(wait_js("!document.getElementById('selection-bar').hidden"));
    tab->session().call(
        "Emulation.setDeviceMetricsOverride",
        {{"width", 1024}, {"height", 640}, {"deviceScaleFactor", 1}, {"mobile", false}});
    js("new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))");
    // Tops may differ by less than 4 px, which allows for controls of unequal height. clientWidth
    // leaves out the tree's scroll bar, and the limit lies 8 px inside that. A control with no
    // width fails too, so nothing passes by being hidden.
    for (const char* bar : {"tree-toolbar", "selection-bar"}) {
        // One line: every control on the first one's row, none past the tree's right edge.
        const Json fits =
            js(std::string("(() => { const b = document.getElementById('") + bar +
               "'); const kids = [...b.children]; const t = document.getElementById('tree'); "
               "const r = { right: t.getBoundingClientRect().left + t.clientWidth - 8 }; "
               "return kids.every((k) => { const c = k.getBoundingClientRect(); "
               "return Math.abs(c.top - kids[0].getBoundingClientRect().top) < 4 && "
               "c.right <= r.right + 0.5 && c.width > 0; }); })()");
        EXPECT_TRUE(fits.get<bool>()) << bar << " takes more than one line at 1024 px";
    }
    screenshots("tree-bars");
    EXPECT_EQ(page_errors(), std::vector<std::string>{});
}

// dispatchEvent runs the listeners before it returns, and reading offsetHeight forces the layout,
// so both fall inside the measured time. Sorted from fastest to slowest, index 3 of seven is the
// median, which a single slow pass cannot shift much.
TEST_F(Tree, TwoThousandPagesRedrawFigure) {
    open_window(ui_tests::many_pages(40, 50));
    click("[data-fold-all='unfold']");  // above 20 pages the accounts start folded
    ASSERT_TRUE(wait_js("document.querySelectorAll('#accounts li.page').length === 2000", 30s));
    // One whole redraw (build, swap, layout), as after a tree change; the median of seven.
    const Json ms = js(R"((() => {
        const f = document.getElementById('tree-filter');
        const times = [];
        for (let i = 0; i < 7; i++) {
            const t = performance.now();
            f.dispatchEvent(new Event('input'));
            document.body.offsetHeight;
            times.push(performance.now() - t);
        }
        return times.sort((a, b) => a - b)[3]; })())");
    // The time is printed, not asserted, so a slow machine does not fail the test; what is checked
    // is that the tree still holds all its pages.
    std::cout << "figure: a tree of 2000 pages redraws in " << ms.get<double>()
              << " ms (goal: under 100 ms)\n";
    EXPECT_EQ(pages_shown(), 2000);
}

TEST_F(Tree, LogFollowsTheNewestLineFiltersAndClears) {
    open_window(ui_tests::many_pages(1, 2));
    for (int i = 0; i < 60; ++i) api->log_stream().log("line " + std::to_string(i));
    ASSERT_TRUE(wait_js("document.getElementById('log').textContent.includes('line 59')"));
    EXPECT_TRUE(
        wait_js("(() => { const l = document.getElementById('log'); return l.scrollTop + "
                "l.clientHeight >= l.scrollHeight - 8; })()"))
        << "kept at the newest line";
    // The browser sends its own scroll event later, with a coming frame. Dispatching one at once
    // lets the page know it has left the bottom before the next lines arrive.
    js("document.getElementById('log').scrollTop = 0; "
       "document.getElementById('log').dispatchEvent(new Event('scroll')); 0");
    api->log_stream().log("  ✗ upload failed");
    api->log_stream().log("✅ all good");
    ASSERT_TRUE(wait_js("!document.getElementById('log-jump').hidden"))
        << "scrolled up: jump to latest shows";
    EXPECT_EQ(js("document.getElementById('log').scrollTop").get<double>(), 0);
    // slice(11) drops the stamp "[HH:MM:SS] ", ten characters and a blank. The line's own leading
    // blanks stay and are compared.
    EXPECT_EQ(js("[...document.querySelectorAll('#log .line.bad')].map((l) => "
                 "l.textContent.slice(11)).join('|')"),
              "  ✗ upload failed");
    EXPECT_EQ(js("[...document.querySelectorAll('#log .line.good')].map((l) => "
                 "l.textContent.slice(11)).join('|')"),
              "✅ all good");
    click("#log-jump");
    EXPECT_TRUE(wait_js("document.getElementById('log-jump').hidden"));

    fill("#log-filter", "line 4");
    EXPECT_TRUE(wait_js("document.querySelectorAll('#log .line').length === 11"));
    fill("#log-filter", "");
    click("#log-clear");
    EXPECT_TRUE(wait_js("document.querySelectorAll('#log .line').length === 0"));
    api->log_stream().log("after clear");
    EXPECT_TRUE(wait_js("document.querySelectorAll('#log .line').length === 1"));
    EXPECT_EQ(page_errors(), std::vector<std::string>{});
}

TEST_F(Tree, TheLogsHeightChangedOnItsBarIsKeptAfterAReload) {
    open_window(ui_tests::many_pages(1, 2));
    const std::string height = "document.getElementById('log-pane').offsetHeight";
    const int before = js(height).get<int>();
    js("document.querySelector('.log-splitter').focus(); 0");
    for (int i = 0; i < 5; ++i) tab->press("ArrowUp");
    // Five presses of 24 px make 120: a pane of 200 px has to reach 320.
    ASSERT_TRUE(wait_js(height + " === " + std::to_string(before + 5 * 24))) << js(height);
    reload();
    EXPECT_EQ(js(height).get<int>(), before + 5 * 24) << "the height was not kept";
    // Never taller than leaves room for the views above it.
    js("document.querySelector('.log-splitter').focus(); 0");
    // These presses ask for 40 * 24 = 960 px more, so the limit has to step in.
    for (int i = 0; i < 40; ++i) tab->press("ArrowUp");
    EXPECT_GE(js("document.getElementById('views').offsetHeight").get<int>(), 150);
    screenshots("log-tall");
    EXPECT_EQ(page_errors(), std::vector<std::string>{});
}

TEST_F(Tree, TheHeaderKeepsItsHeightWhenTheProgressLineAppears) {
    open_window(ui_tests::many_pages(1, 2));
    const std::string height = "document.querySelector('header').offsetHeight";
    const int before = js(height).get<int>();
    // The report is made by hand, without a run. Its 3 accounts differ from the one configured,
    // and the finished count keeps its default, hence "Accounts 0 of 3".
    engine::RunProgress p;
    p.running = true;
    p.accounts_total = 3;
    p.posted = 2;
    p.current = "Account 0";
    api->runs().report_progress(p);
    ASSERT_TRUE(
        wait_js("document.getElementById('progress').textContent.includes('Accounts 0 of 3')"));
    EXPECT_EQ(js(height).get<int>(), before);
    EXPECT_EQ(page_errors(), std::vector<std::string>{});
}

TEST_F(Tree, FailureLinesAreRedInBothThemesAndOrdinaryOnesAreNot) {
    open_window(ui_tests::many_pages(1, 2));
    struct Case {
        const char* line;
        bool red;
    };
    // Bare words are not enough to tell a failure: "0 failed" in a summary and "(confirmed)" must
    // stay plain, while "NOT confirmed", a cross mark and "error:" in either case turn red.
    const Case cases[] = {
        {"  reel NOT confirmed \u2014 marking FAILED (video likely not posted).", true},
        {"  \u2717 FAILED (1):", true},
        {"  \u26d4 ACCOUNT LOGOUT (checkpoint) \u2014 file KAHIN shift nahi ki", true},
        {"  error: Chrome could not be started", true},
        {"analytics Error: timed out", true},
        {"\u25a0 Done.  Summary: 2 posted, 0 failed.", false},
        {"[Caf\u00e9] reel now: clip1.mp4", false},
        {"  OK (native).", false},
        {"  reel published (confirmed).", false},
    };
    for (const Case& c : cases) api->log_stream().log(c.line);
    ASSERT_TRUE(wait_js("document.querySelectorAll('#log .line').length >= 9"));
    // Each line as shown: its text after the [HH:MM:SS] stamp, whether it is marked as a
    // failure, and its colour against the theme's red.
    const std::string shown = R"((() => {
        const probe = document.createElement('span');
        probe.style.color = 'var(--red)';
        document.body.append(probe);
        const red = getComputedStyle(probe).color;
        probe.remove();
        return [...document.querySelectorAll('#log .line')].map((l) => ({
            text: l.textContent.slice(11), bad: l.classList.contains('bad'),
            red: getComputedStyle(l).color === red }));
    })())";
    for (const char* theme : {"dark", "light"}) {
        SCOPED_TRACE(theme);
        // Switching the attribute changes what var(--red) resolves to, so the script measures its
        // probe anew for each theme.
        js(std::string("document.documentElement.dataset.theme = '") + theme + "'");
        const Json lines = js(shown);
        ASSERT_EQ(lines.size(), std::size(cases));
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            EXPECT_EQ(lines[i]["text"], cases[i].line);
            // Class and colour are checked apart: a theme could mark the line and still draw it in
            // another colour.
            EXPECT_EQ(lines[i]["bad"], cases[i].red) << cases[i].line;
            EXPECT_EQ(lines[i]["red"], cases[i].red) << cases[i].line;
        }
        screenshots(std::string("log-failures-") + theme);
    }
    EXPECT_EQ(page_errors(), std::vector<std::string>{});
}
