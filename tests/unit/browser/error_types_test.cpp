// Which exception type each failure of the DevTools client throws: a time-out, a tab that
// went away, a closed pipe, and every other error as the plain BrowserError.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>
#include <typeinfo>

#include "browser/cdp/browser_error.hpp"
#include "browser/cdp/chrome_messages.hpp"
#include "browser/cdp/tab.hpp"
#include "fake_chrome.hpp"

using cdp::Json;
using cdp_test::FakeChrome;
using namespace std::chrono_literals;

namespace {

// No id is given here; the same holds for the answers in page_chrome(), which carry just a result.
Json error_reply(const std::string& message) {
    return {{"error", {{"code", -32001}, {"message", message}}}};
}

// Answers what a tab and its lookups ask for: a navigation starts loading at once.
// A lookup never finds its element, an evaluation never ends, a reload never commits.
cdp_test::Answer page_chrome() {
    // Returning nullopt leaves a command without a reply, which is how the rows below produce
    // their time-outs.
    return [](const Json& c) -> std::optional<Json> {
        const std::string method = c.value("method", "");
        // The navigation is accepted, but no load event ever follows by itself, so a navigate call
        // goes on waiting until its deadline or until a test pushes something.
        if (method == "Page.navigate")
            return Json{{"result", {{"frameId", "T1"}, {"loaderId", "L1"}}}};
        if (method == "Page.createIsolatedWorld")
            return Json{{"result", {{"executionContextId", 7}}}};
        // Must come before the general Runtime.evaluate test further down, which would otherwise
        // leave this evaluation in the isolated world unanswered and stall each lookup.
        if (method == "Runtime.evaluate" && c["params"].contains("contextId"))
            return Json{{"result", {{"result", {{"objectId", "lib"}}}}}};
        // The message given here returns in the text of the click time-out, as "(no element
        // matches)".
        if (method == "Runtime.callFunctionOn")
            return Json{{"result",
                         {{"result",
                           {{"value", {{"status", "none"}, {"message", "no element matches"}}}}}}}};
        if (method == "Runtime.evaluate") return std::nullopt;
        return Json{{"result", Json::object()}};
    };
}

// A tab on session S1 of target T1, initialised against page_chrome().
struct TabOnFake {
    // Declared before tab so that it is destroyed after it: the tab was built on chrome.conn.
    FakeChrome chrome;
    std::unique_ptr<cdp::Tab> tab;
    TabOnFake() {
        // The answers have to be in place before init, which runs against them.
        chrome.answer(page_chrome());
        tab = std::make_unique<cdp::Tab>(chrome.conn, "T1", "S1");
        tab->init(std::nullopt);
    }
};

// Runs `act` on another thread, then `meanwhile` once `method` is on the wire; gives what
// `act` threw.
void while_waiting(FakeChrome& chrome, const std::string& method, const std::function<void()>& act,
                   const std::function<void()>& meanwhile) {
    // The call blocks, so it needs its own thread; this one stays free to act as the browser.
    auto running = std::async(std::launch::async, act);
    // Holds `meanwhile` back until the command has been sent; otherwise the event could arrive
    // before there is anything pending to fail.
    chrome.sent(method);
    meanwhile();
    // get rethrows on this thread what `act` threw, so that expect_error can catch it.
    running.get();
}

// Checks that `act` throws exactly `type` (not a type beneath it) with `message`.
void expect_error(const char* condition, const std::function<void()>& act,
                  const std::type_info& type, const std::string& message) {
    try {
        act();
        ADD_FAILURE() << condition << ": nothing thrown";
    } catch (const cdp::BrowserError& e) {
        // Caught by reference, e keeps its real type, and typeid gives that type. A TimeoutError
        // would pass the catch but fail here if the plain BrowserError was expected.
        EXPECT_EQ(typeid(e), type) << condition << ": " << e.what();
        EXPECT_EQ(e.what(), message) << condition;
    }
}

}  // namespace

TEST(BrowserErrors, EachConditionThrowsItsOwnType) {
    struct Case {
        const char* condition;
        std::function<void()> act;
        // A reference, because type_info objects cannot be copied; the ones that typeid names last
        // until the program ends.
        const std::type_info& type;
        std::string message;
    };
    // One connection serves all the rows, and an answer set by one row stays in force for those
    // after it. The first row relies on none having been set yet: nobody replies, and its 60 ms
    // run out.
    FakeChrome c;
    const Case connection_cases[] = {
        {"a command without a reply in time",
         [&] { c.conn.call("Browser.getVersion", Json::object(), "", 60ms); },
         typeid(cdp::TimeoutError), "Browser.getVersion: no reply within 60 ms"},
        {"an error reply for a session Chrome no longer has",
         [&] {
             // The type is chosen by the message: this text and the one in the next row mean a
             // target that is gone, while "Invalid parameters" gives the plain BrowserError.
             c.answer([](const Json&) { return error_reply("Session with given id not found."); });
             c.conn.call("Runtime.evaluate", Json::object(), "S9");
         },
         typeid(cdp::TargetClosed), "Runtime.evaluate: Session with given id not found."},
        {"an error reply for a target that is gone",
         [&] {
             c.answer([](const Json&) { return error_reply("No target with given id found"); });
             c.conn.call("Target.attachToTarget", {{"targetId", "T9"}});
         },
         typeid(cdp::TargetClosed), "Target.attachToTarget: No target with given id found"},
        {"any other error reply",
         [&] {
             c.answer([](const Json&) { return error_reply("Invalid parameters"); });
             c.conn.call("Input.dispatchMouseEvent");
         },
         typeid(cdp::BrowserError), "Input.dispatchMouseEvent: Invalid parameters"},
        {"a pending command whose target detaches",
         [&] {
             // Silence replaces the error reply of the row before, so that the command is still
             // pending when the detach event arrives.
             c.answer([](const Json&) { return std::nullopt; });
             while_waiting(
                 c, "DOM.getDocument",
                 [&] { c.conn.call("DOM.getDocument", Json::object(), "S1", 60s); },
                 [&] {
                     // The event itself comes without a session of its own; the S1 in its params
                     // tells which pending commands must fail, long before their 60 s are over.
                     c.push({{"method", "Target.detachedFromTarget"},
                             {"params", {{"sessionId", "S1"}, {"targetId", "T1"}}}});
                 });
         },
         typeid(cdp::TargetClosed), "DOM.getDocument: the target closed"},
        {"a pending command when the pipe closes",
         [&] {
             // Still uses the silent answer of the row above, which keeps Page.navigate pending
             // until the pipe closes.
             while_waiting(
                 c, "Page.navigate",
                 [&] { c.conn.call("Page.navigate", Json::object(), "S2", 60s); },
                 [&] { c.close_remote(); });
         },
         typeid(cdp::ConnectionClosed), "Page.navigate: browser connection closed"},
        {"a command after the pipe closed", [&] { c.conn.call("Target.getTargets"); },
         typeid(cdp::ConnectionClosed), "Target.getTargets: browser connection closed"},
    };
    // In this order: the last two close the connection.
    for (const auto& k : connection_cases) expect_error(k.condition, k.act, k.type, k.message);
}

TEST(BrowserErrors, TabAndLocatorWaitsKeepTheirTypeThroughTheirOwnMessages) {
    struct Case {
        const char* condition;
        std::function<void(TabOnFake&)> act;
        const std::type_info& type;
        std::string message;
    };
    const Case cases[] = {
        {"a page load that never reaches DOMContentLoaded",
         [](TabOnFake& t) { t.tab->navigate("http://x/", 300ms); }, typeid(cdp::TimeoutError),
         "navigate to http://x/: DOMContentLoaded did not come in time"},
        {"a page load whose tab is destroyed",
         [](TabOnFake& t) {
             while_waiting(
                 t.chrome, "Page.navigate", [&] { t.tab->navigate("http://x/", 60s); },
                 [&] {
                     // This event names the target, not the session, so the tab has to recognise
                     // itself by T1.
                     t.chrome.push(
                         {{"method", "Target.targetDestroyed"}, {"params", {{"targetId", "T1"}}}});
                 });
         },
         typeid(cdp::TargetClosed), "navigate to http://x/: the tab was closed"},
        {"a navigation command that gets no reply",
         [](TabOnFake& t) {
             // Set after the constructor has finished init, so only the navigation goes
             // unanswered. The 60 ms given to navigate limit the command too, not just the wait
             // for the page.
             t.chrome.answer([](const Json&) { return std::nullopt; });
             t.tab->navigate("http://x/", 60ms);
         },
         typeid(cdp::TimeoutError), "navigate to http://x/: Page.navigate: no reply within 60 ms"},
        {"a navigation whose session Chrome no longer has",
         [](TabOnFake& t) {
             t.chrome.answer(
                 [](const Json&) { return error_reply("Session with given id not found."); });
             t.tab->navigate("http://x/", 1s);
         },
         typeid(cdp::TargetClosed),
         "navigate to http://x/: Page.navigate: Session with given id not found."},
        {"a reload that never commits", [](TabOnFake& t) { t.tab->reload(300ms); },
         typeid(cdp::TimeoutError), "reload: the page did not commit in time"},
        {"a click on an element that never appears",
         [](TabOnFake& t) { t.tab->css("#late").click(80ms); }, typeid(cdp::TimeoutError),
         "click css \"#late\": timed out after 80 ms (no element matches)"},
        {"a lookup when the pipe closes",
         [](TabOnFake& t) {
             t.chrome.close_remote();
             // The closing is noticed on another thread, so this gives the tab up to 200 times 5
             // ms, one second, before the lookup starts.
             for (int i = 0; i < 200 && !t.tab->closed(); ++i) std::this_thread::sleep_for(5ms);
             t.tab->css("#x").count();
         },
         typeid(cdp::ConnectionClosed), "Page.createIsolatedWorld: browser connection closed"},
    };
    for (const auto& k : cases) {
        // Each row gets a fresh tab and connection, unlike the test above, because rows replace
        // the answers, destroy the tab or close the pipe.
        TabOnFake t;
        expect_error(
            k.condition, [&] { k.act(t); }, k.type, k.message);
    }
}

// The texts are recognised with or without a method name in front. A closed pipe counts as neither
// kind, although it also ends the tab's work, and no row is both.
TEST(ChromeMessages, OnlyChromesOwnWordsForAGoneTargetOrContextCount) {
    struct Case {
        const char* message;
        bool target_gone;
        bool context_gone;
    } cases[] = {
        {"Runtime.evaluate: Session with given id not found.", true, false},
        {"Target.closeTarget: No target with given id found", true, false},
        {"Runtime.callFunctionOn: Execution context was destroyed.", false, true},
        {"Runtime.callFunctionOn: Cannot find context with specified id", false, true},
        {"Could not find object with given id", false, true},
        {"Inspected target navigated or closed", false, true},
        {"Page.navigate: browser connection closed", false, false},
        {"DOM.setFileInputFiles: Node is not a file input element", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cdp::target_gone(c.message), c.target_gone) << c.message;
        EXPECT_EQ(cdp::context_gone(c.message), c.context_gone) << c.message;
    }
    EXPECT_TRUE(cdp::profile_in_use("Opening in existing browser session."));
    // Upper case must match as well, so the comparison ignores case.
    EXPECT_TRUE(cdp::profile_in_use("The profile appears to be ALREADY IN USE by another process"));
    EXPECT_FALSE(cdp::profile_in_use("profile folder is open in another browser of this program"))
        << "the program's own claim must not start the stale-browser cleanup";
}
