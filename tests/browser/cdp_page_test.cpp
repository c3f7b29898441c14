// Lookups and actions in a real Chromium on the fixture pages; one browser for the file.
#include <gtest/gtest.h>

#include "app/paths.hpp"
#include "browser/cdp/browser_error.hpp"
#include "browser/debug_capture.hpp"
#include "browser/launch.hpp"
#include "browser/timing.hpp"
#include "browser_support.hpp"
#include "support/test_support.hpp"

using browser_tests::FixtureServer;
using browser_tests::wait_until;
using cdp::Locator;
using cdp::Match;
using cdp::Tab;
using namespace std::chrono_literals;

// Checks lookups, clicks, typing, file choosers, navigation and captures against a real browser.
// The browser, its tab, the fixture server and the data folder are made once and shared through
// static members. Each test begins by opening a fixture page in that one tab, which discards what
// the test before did to the document. Lookups are Locators that the tests count, read or act on,
// and a failing action shows itself as an exception whose text, and in places timing, is checked.
class Page : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        data_ = new testing_support::TempDir();
        // Set before the launch, so that the profile and the captures go to the temporary folder.
        app::set_data_dir(data_->path());
        setenv("QUINT_DEBUG", "1", 1);  // read once, at the first capture
        server_ = new FixtureServer(browser_tests::fixtures());
        // The static member is a plain pointer, so ownership is released here and ended by the
        // `delete` in the teardown.
        browser_ = browser::_launch("pages", browser::OFFSCREEN()).release();
        tab_ = browser_->first_tab();
    }
    static void TearDownTestSuite() {
        // The tab is let go before its browser, and the data folder is deleted last because the
        // browser works in it until it has closed.
        tab_.reset();
        delete browser_;
        delete server_;
        delete data_;
    }
    static void open(const std::string& page) { tab_->navigate(server_->url("/" + page)); }

    // The ids of what a lookup finds, in document order.
    static std::vector<std::string> ids(const Locator& l) {
        std::vector<std::string> out;
        int n = l.count();
        // An element without an id is kept as "?", so an unexpected match shows up in the
        // comparison instead of vanishing.
        for (int i = 0; i < n; ++i) out.push_back(l.nth(i).get_attribute("id", 2s).value_or("?"));
        return out;
    }

    static testing_support::TempDir* data_;
    static FixtureServer* server_;
    static cdp::Browser* browser_;
    static std::shared_ptr<Tab> tab_;
};

testing_support::TempDir* Page::data_ = nullptr;
FixtureServer* Page::server_ = nullptr;
cdp::Browser* Page::browser_ = nullptr;
std::shared_ptr<Tab> Page::tab_;

using V = std::vector<std::string>;

TEST_F(Page, LookupTable) {
    open("lookups.html");
    Tab& t = *tab_;
    // `want` holds the expected ids in document order; an empty list means that nothing may match.
    struct Row {
        const char* what;
        Locator loc;
        V want;
    };
    // The match modes differ in case and extent. Against the buttons b-save-draft and b-save, the
    // default "SAVE" finds both, exact "save" finds none, and whole "save" finds just b-save. The
    // rows are used again below to check the batch calls.
    const Row rows[] = {
        {"role name contains, ignoring case", t.role("button", "SAVE"), {"b-save-draft", "b-save"}},
        {"role name exact", t.role("button", "Save", Match::exact), {"b-save"}},
        {"role name exact is case-sensitive", t.role("button", "save", Match::exact), {}},
        {"role name whole, ignoring case", t.role("button", "save", Match::whole), {"b-save"}},
        {"aria-label names the button", t.role("button", "close dialog"), {"b-aria"}},
        {"aria-label replaces the content", t.role("button", "X", Match::exact), {}},
        {"aria-labelledby", t.role("button", "Publish now", Match::exact), {"b-labelledby"}},
        {"wrapping label", t.role("textbox", "Page name", Match::exact), {"i-wrapped"}},
        {"label for=", t.role("textbox", "Category", Match::exact), {"i-for"}},
        {"placeholder names a textbox",
         t.role("textbox", "Write a caption...", Match::exact),
         {"i-caption"}},
        {"input value of a submit", t.role("button", "Share reel", Match::exact), {"i-submit"}},
        {"content across elements", t.role("link", "Learn more", Match::exact), {"a-learn"}},
        {"img alt", t.role("img", "profile"), {"img-profile"}},
        {"role lookups skip hidden elements", t.role("button", "Next", Match::exact), {"b-next"}},
        {"text lookups do not",
         t.text("Next", Match::exact),
         {"b-display-none", "b-visibility-hidden", "b-aria-hidden", "b-next"}},
        {"text: the deepest element", t.text("Add video"), {"s-add-video"}},
        {"text spanning children picks the parent", t.text("add VIDEO or drag"), {"d-outer"}},
        {"text exact normalises white space",
         t.text("Photo/video upload", Match::exact),
         {"d-spaces"}},
        {"text exact is case-sensitive", t.text("Create reel", Match::exact), {}},
        {"text whole ignoring case", t.text("create reel", Match::whole), {"p-create"}},
        {"text whole is not a substring", t.text("create", Match::whole), {}},
        {"placeholder contains, ignoring case", t.placeholder("REEL"), {"t-describe"}},
        {"label: wrapping", t.label("page name"), {"i-wrapped"}},
        {"label: for=", t.label("Category", Match::exact), {"i-for"}},
        {"label: aria-label", t.label("Close dialog"), {"b-aria"}},
        {"css", t.css("#names input[type=text]"), {"i-wrapped", "i-for"}},
        {"first / last / nth", t.role("button", "Save").last(), {"b-save"}},
        {"nth out of range", t.role("button", "Save").nth(5), {}},
        {"the editor", t.editor(), {"editor"}},
        {"role without name", t.css("#nine [role=button], #nine button").first(), {"p1"}},
    };
    // A failed row does not end the loop, so one run reports every row that is wrong.
    for (const auto& r : rows)
        EXPECT_EQ(ids(r.loc), r.want) << r.what << " — " << r.loc.description();

    // Nine matching buttons: only the ninth is enabled (fieldset, disabled attribute,
    // aria-disabled on the element or an ancestor, any letter case).
    Locator post = t.role("button", "Post", Match::exact);
    ASSERT_EQ(post.count(), 9);
    // Indexes start at 0, so `i == 8` is the ninth button, the one with the id p9; the message
    // counts from 1.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(post.nth(i).is_enabled(), i == 8) << "button " << i + 1;
    EXPECT_EQ(post.last().get_attribute("id"), "p9");
    EXPECT_TRUE(post.last().is_visible());
    // A css lookup finds hidden elements as well, so this asks about an element that exists but
    // does not show. The next check has no element at all; both answer false without an error.
    EXPECT_FALSE(t.css("#b-display-none").is_visible());
    EXPECT_FALSE(t.css("#nothing").is_visible());

    // The lookups of the table in one round trip give what each gives alone.
    std::vector<Locator> all;
    // The expected values are gathered one lookup at a time, to be compared with the answers of
    // the batch calls.
    std::vector<int> counts;
    std::vector<bool> visible;
    for (const auto& r : rows) {
        all.push_back(r.loc);
        counts.push_back(static_cast<int>(r.want.size()));
        // `first` narrows a row with two matches, such as "SAVE", to one element, and a row
        // without matches gives false.
        visible.push_back(r.loc.first().is_visible());
    }
    // Results come in the order of the lookups passed in, so the vectors can be compared directly.
    EXPECT_EQ(t.count_each(all), counts);
    std::vector<Locator> firsts;
    for (const auto& l : all) firsts.push_back(l.first());
    EXPECT_EQ(t.visible_each(firsts), visible);
    // One invalid selector fails the whole batch; it is not passed off as a count of 0.
    EXPECT_THROW(t.count_each({t.css("#ok"), t.css("[[bad")}), cdp::BrowserError);
}

TEST_F(Page, ActionsFailFastOnBadLookupsAndWaitOnDisabledOnes) {
    open("lookups.html");
    // Gives the error text and the time the action took. An action that does not throw leaves the
    // text empty, so the search for the message then fails.
    auto quick = [](const std::function<void()>& fn) {
        auto start = std::chrono::steady_clock::now();
        std::string msg;
        try {
            fn();
        } catch (const cdp::BrowserError& e) {
            msg = e.what();
        }
        return std::make_pair(msg, std::chrono::steady_clock::now() - start);
    };
    // A bad selector cannot become valid by waiting, so the error must come well before the 5 s
    // are used up.
    auto [invalid, t1] = quick([] { tab_->css("div[[").click(5s); });
    EXPECT_NE(invalid.find("invalid selector"), std::string::npos) << invalid;
    EXPECT_LT(t1, 2s);
    // "Save" is contained in the names of b-save-draft and b-save, and a click needs exactly one
    // match. This too is reported without waiting.
    auto [strict, t2] = quick([] { tab_->role("button", "Save").click(5s); });
    EXPECT_NE(strict.find("2 elements match"), std::string::npos) << strict;
    EXPECT_LT(t2, 2s);
    // A disabled button may become enabled, so here the click does use its 600 ms. The lower bound
    // of 500 ms leaves some slack.
    auto [disabled, t3] = quick([] { tab_->css("#p3").click(600ms); });
    EXPECT_NE(disabled.find("not enabled"), std::string::npos) << disabled;
    EXPECT_GE(t3, 500ms);
    // An element may still appear, so a missing one is waited for as well, and the message names
    // the limit that was given.
    auto [missing, t4] = quick([] { tab_->css("#nothing").click(300ms); });
    EXPECT_NE(missing.find("timed out after 300 ms"), std::string::npos) << missing;
    // A forced click skips the enabled check.
    EXPECT_NO_THROW(tab_->css("#p3").force_click(1s));
}

TEST_F(Page, ClicksWaitForMovingElementsAndRefuseCoveredOnes) {
    open("interact.html");
    // A button that, once asked to, moves a few pixels every frame for a while; a click
    // records whether it was still moving then.
    tab_->evaluate(R"((() => {
      const b = document.createElement('button');
      b.id = 'mover';
      b.textContent = 'Mover';
      b.style.cssText = 'position: fixed; left: 10px; top: 200px';
      b.addEventListener('click', () => { b.dataset.clicked = b.dataset.moving; });
      document.body.append(b);
      window.startMoving = (ms) => {
        const end = performance.now() + ms;
        b.dataset.moving = 'yes';
        const step = () => {
          b.style.left = parseFloat(b.style.left) + 3 + 'px';
          if (performance.now() < end) requestAnimationFrame(step);
          else b.dataset.moving = 'no';
        };
        step();
      };
      return true;
    })())");
    Locator mover = tab_->css("#mover");
    for (const char* seen_still_just_before : {"no", "yes"}) {
        // Names the pass in a failure message, as both run the same checks.
        SCOPED_TRACE(seen_still_just_before);
        // An element seen standing still a moment ago is looked at again once it moves.
        if (std::string(seen_still_just_before) == "yes") mover.scroll_into_view();
        tab_->evaluate("startMoving(300)");
        // The limit is ten times the length of the movement, so the click has time to wait until
        // the button rests.
        mover.click(3s);
        EXPECT_EQ(mover.get_attribute("data-clicked"), "no");
    }

    // The fixed div fills the viewport above the button, which itself stays visible, enabled and
    // still. What remains to stop the click is the check of which element lies at that point.
    tab_->evaluate(R"((() => {
      const c = document.createElement('div');
      c.id = 'cover';
      c.style.cssText = 'position: fixed; inset: 0; z-index: 5';
      document.body.append(c);
      return true;
    })())");
    try {
        // The cover never goes away, so the click has to run into its limit and name the element
        // in the way.
        mover.click(400ms);
        ADD_FAILURE() << "a covered element was clicked";
    } catch (const cdp::TimeoutError& e) {
        EXPECT_NE(std::string(e.what()).find("<div id=\"cover\"> would receive the click"),
                  std::string::npos)
            << e.what();
    }
}

TEST_F(Page, FileChooserAndFileInputReachThePage) {
    open("interact.html");
    testing_support::TempDir files;
    auto video = files / "clip one.mp4";
    // Ten bytes, which the page reports below as ":10" after the name. The space in the file name
    // must survive the way to the page.
    testing_support::write_file(video, "0123456789");

    // Atomic because the handler may run on another thread than the test.
    std::atomic<int> asked{0};
    tab_->set_file_chooser_handler([&](const cdp::FileChooserRequest&) {
        ++asked;
        return std::vector<std::filesystem::path>{video};
    });
    tab_->text("Add video", Match::exact).click();
    EXPECT_TRUE(wait_until([] { return tab_->css("#chosen").inner_text() == "clip one.mp4"; }));
    EXPECT_EQ(tab_->css("#clicks").inner_text(), "trusted");
    EXPECT_EQ(asked.load(), 1);
    // The handler refers to the local `asked` and `video` while the tab lives on after this test,
    // so it must be removed before they go out of scope.
    tab_->remove_file_chooser_handler();

    // Sets the file on the input itself, with no chooser and no handler involved.
    tab_->css("#direct").set_input_files({video});
    EXPECT_TRUE(
        wait_until([] { return tab_->css("#direct-out").inner_text() == "clip one.mp4:10"; }));
    EXPECT_THROW(tab_->css("#caption").set_input_files({video}, 1s), cdp::BrowserError);
}

TEST_F(Page, TypingFillingKeysAndWheel) {
    open("interact.html");
    tab_->editor().type("Hello there\nsecond line", 5ms);
    EXPECT_EQ(tab_->css("#editor").inner_text(), "Hello there\nsecond line");
    // Selects the whole text so that the typing below replaces it; otherwise the new text would
    // join the old.
    tab_->editor().press("Control+A");
    // Without a pause the keys go out together; a character without a key (ü) is
    // inserted in its place.
    tab_->keyboard().type("X, then: grün\nend!", 0ms);
    EXPECT_EQ(tab_->css("#editor").inner_text(), "X, then: grün\nend!");

    Locator caption = tab_->placeholder("caption");
    caption.fill("first");
    // Filling again replaces "first" instead of adding to it, and takes characters outside ASCII.
    caption.fill("ünïcode ✓");
    EXPECT_EQ(caption.input_value(), "ünïcode ✓");
    caption.clear();
    EXPECT_EQ(caption.input_value(), "");

    // Starting from 0 makes sure that the later offset comes from the wheel.
    EXPECT_EQ(tab_->evaluate("window.scrollY").get<double>(), 0.0);
    tab_->wheel(0, 900);
    // The page may scroll a little after the wheel event, so the offset is polled. Any clear
    // movement will do, not the full 900.
    EXPECT_TRUE(wait_until([] { return tab_->evaluate("window.scrollY").get<double>() > 100; }));
    tab_->press("End");
    // The list supplies the arguments in order: a is 2 and b is {n: 3}, so the result is 2 + 3 =
    // 5.
    EXPECT_EQ(tab_->call_function("(a, b) => a + b.n", {2, {{"n", 3}}}).get<int>(), 5);
}

TEST_F(Page, NavigationPageTextAndScreenshot) {
    open("plain.html");
    EXPECT_EQ(tab_->url(), server_->url("/plain.html"));
    std::string html = tab_->content();
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the text.
    EXPECT_EQ(html.rfind("<!DOCTYPE html><html>", 0), 0u) << html.substr(0, 40);
    EXPECT_EQ(tab_->body_text(), "A plain page.");
    std::string png = tab_->screenshot();
    ASSERT_GT(png.size(), 8u);
    // A PNG file starts with one non-ASCII byte followed by these three letters.
    EXPECT_EQ(png.substr(1, 3), "PNG");

    // Captures: "native_" files with QUINT_DEBUG=1, "mon_" always; a repeated tag replaces.
    ASSERT_TRUE(browser::DEBUG_CAPTURE());
    browser::_dbg(*tab_, "plain");
    browser::_mon_capture(*tab_, "plain");
    browser::_mon_capture(*tab_, "plain");
    auto dir = browser::DEBUG_DIR();
    EXPECT_EQ(testing_support::read_file(dir / "native_plain.png").substr(1, 3), "PNG");
    EXPECT_EQ(testing_support::read_file(dir / "native_plain.html"), html);
    EXPECT_EQ(testing_support::read_file(dir / "mon_plain.html"), html);
    // The whole folder is counted: native_plain.png, native_plain.html and one mon_plain.html make
    // 3, as the second "mon_" capture replaced the first. A capture made by another test of this
    // suite would change the number.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              3);

    // A refused connection is a navigation error.
    EXPECT_THROW(tab_->navigate("http://127.0.0.1:1/"), cdp::BrowserError);
}
