/*
 * Drives a Connection against a fake Chrome, with the test thread playing the browser's side. A
 * call blocks until its reply, so most calls run in std::async while the test thread picks up the
 * nth command with sent(n), copies its id into a reply and pushes that back. The future then
 * yields the result or rethrows the error on the test thread. Events, deadlines and a closed pipe
 * are tested the same way, and the last test feeds the frame splitter directly, without a
 * connection.
 */
#include "browser/cdp/connection.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "browser/cdp/browser_error.hpp"
#include "browser/cdp/pipe.hpp"
#include "fake_chrome.hpp"

using cdp::BrowserError;
using cdp::Connection;
using cdp::Json;
using namespace std::chrono_literals;

using Fixture = cdp_test::FakeChrome;

TEST(Connection, SendsNumberedCommandsAndRoutesRepliesById) {
    Fixture f;
    auto a = std::async(std::launch::async, [&] {
        return f.conn.call("Page.navigate", {{"url", "x"}}, "S1");
    });
    // Waiting for the first command before the second call starts settles which of them is number
    // 1; otherwise the two threads could send in either order.
    Json first = f.sent(1);
    auto b = std::async(std::launch::async, [&] { return f.conn.call("Target.getTargets"); });
    Json second = f.sent(2);

    EXPECT_EQ(first["method"], "Page.navigate");
    EXPECT_EQ(first["params"]["url"], "x");
    EXPECT_EQ(first["sessionId"], "S1");
    EXPECT_FALSE(second.contains("sessionId"));
    EXPECT_NE(first["id"], second["id"]);

    // Replies in the other order still reach their own callers.
    f.push({{"id", second["id"]}, {"result", {{"targetInfos", Json::array()}}}});
    f.push({{"id", first["id"]}, {"sessionId", "S1"}, {"result", {{"frameId", "F"}}}});
    EXPECT_EQ(a.get()["frameId"], "F");
    EXPECT_TRUE(b.get()["targetInfos"].is_array());
}

TEST(Connection, ErrorReplyThrowsWithMethodAndMessage) {
    Fixture f;
    auto call = std::async(std::launch::async, [&] { f.conn.call("DOM.setFileInputFiles"); });
    // The reply must carry the id that was really sent, since that is how it finds its caller. The
    // error code in the reply does not appear in the exception's text, just the method and the
    // message.
    Json sent = f.sent(1);
    f.push({{"id", sent["id"]},
            {"error", {{"code", -32000}, {"message", "Node is not a file input element"}}}});
    try {
        call.get();
        FAIL() << "no error";
    } catch (const BrowserError& e) {
        EXPECT_STREQ(e.what(), "DOM.setFileInputFiles: Node is not a file input element");
    }
}

TEST(Connection, DeadlinePassesWithoutReply) {
    Fixture f;
    auto start = std::chrono::steady_clock::now();
    // No reply is needed, so the call can run on the test thread itself. The upper limit of 2 s
    // below shows that the 150 ms passed here decides, not some longer wait.
    EXPECT_THROW(f.conn.call("Runtime.evaluate", Json::object(), "", 150ms), BrowserError);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 150ms);
    EXPECT_LT(took, 2s);
    // A late reply to the abandoned command is dropped; the connection keeps working.
    f.push({{"id", f.sent(1)["id"]}, {"result", Json::object()}});
    auto next = std::async(std::launch::async, [&] { return f.conn.call("Browser.getVersion"); });
    f.push({{"id", f.sent(2)["id"]}, {"result", {{"product", "Chrome"}}}});
    EXPECT_EQ(next.get()["product"], "Chrome");
}

TEST(Connection, ClosedPipeFailsEveryPendingCommandAtOnce) {
    Fixture f;
    std::vector<std::future<void>> calls;
    // With a deadline of 60 s, an exception within the 2 s checked below can only come from the
    // closed pipe.
    for (int i = 0; i < 3; ++i)
        calls.push_back(std::async(std::launch::async,
                                   [&] { f.conn.call("Page.navigate", Json::object(), "", 60s); }));
    // All three commands must be pending before the pipe closes; a call that started later would
    // test the refusal of new commands instead.
    f.sent(3);
    bool closed_seen = false;
    f.conn.on_close([&] { closed_seen = true; });
    auto start = std::chrono::steady_clock::now();
    f.close_remote();
    for (auto& c : calls) EXPECT_THROW(c.get(), BrowserError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_TRUE(f.conn.closed());
    // A new command on a closed connection is refused as well, so callers need not check closed()
    // first.
    EXPECT_THROW(f.conn.call("Target.getTargets"), BrowserError);
    // Close handlers run on the event thread; one added later runs at once.
    for (int i = 0; i < 100 && !closed_seen; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(closed_seen);
    bool late = false;
    f.conn.on_close([&] { late = true; });
    EXPECT_TRUE(late);
}

TEST(Connection, CallAllSendsEveryCommandBeforeAnyReplyAndKeepsTheirOrder) {
    Fixture f;
    auto all = std::async(std::launch::async, [&] {
        return f.conn.call_all({{"Input.dispatchMouseEvent", {{"type", "mouseMoved"}}},
                                {"Input.dispatchMouseEvent", {{"type", "mousePressed"}}},
                                {"Input.dispatchMouseEvent", {{"type", "mouseReleased"}}}},
                               "S1");
    });
    // All three are on the wire while none has been answered.
    Json third = f.sent(3);
    EXPECT_EQ(f.sent(1)["params"]["type"], "mouseMoved");
    EXPECT_EQ(third["params"]["type"], "mouseReleased");
    EXPECT_EQ(third["sessionId"], "S1");
    // Replies come in the order 3, 1, 2 and each carries its own number, so finding 1 in the first
    // slot and 3 in the last shows that results follow the commands, not the replies.
    for (int n : {3, 1, 2}) f.push({{"id", f.sent(n)["id"]}, {"result", {{"n", n}}}});
    auto results = all.get();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0]["n"], 1);
    EXPECT_EQ(results[2]["n"], 3);

    // One error reply fails the whole batch with that command's message, after the others.
    auto failing = std::async(std::launch::async, [&] {
        f.conn.call_all({{"Input.dispatchMouseEvent", {{"type", "mouseMoved"}}},
                         {"Input.dispatchMouseEvent", {{"type", "mousePressed"}}}});
    });
    // sent counts on through the whole fixture: the first batch used 1 to 3, so this one has 4 and
    // 5. The good reply to 5 goes first, and the error for 4 must still decide the outcome.
    f.push({{"id", f.sent(5)["id"]}, {"result", Json::object()}});
    f.push({{"id", f.sent(4)["id"]}, {"error", {{"message", "Invalid x"}}}});
    try {
        failing.get();
        FAIL() << "no error";
    } catch (const BrowserError& e) {
        EXPECT_STREQ(e.what(), "Input.dispatchMouseEvent: Invalid x");
    }
}

TEST(Connection, EventsReachSubscribersOfTheirSessionOnly) {
    Fixture f;
    std::mutex mu;
    std::vector<std::string> got;
    // The inner lambda copies who, because the parameter is gone once record returns, but it
    // refers to mu and got, which live as long as the test. The lock is needed since handlers do
    // not run on the test thread.
    auto record = [&](std::string who) {
        return [&, who](const Json& p) {
            std::lock_guard lock(mu);
            got.push_back(who + ":" + p.value("name", ""));
        };
    };
    f.conn.subscribe("Page.lifecycleEvent", "A", record("A"));
    auto b = f.conn.subscribe("Page.lifecycleEvent", "B", record("B"));
    // An empty session id subscribes to events that carry no sessionId, such as the targetCreated
    // event below.
    f.conn.subscribe("Target.targetCreated", "", record("root"));

    f.push({{"method", "Page.lifecycleEvent"}, {"sessionId", "A"}, {"params", {{"name", "load"}}}});
    f.push(
        {{"method", "Page.lifecycleEvent"}, {"sessionId", "B"}, {"params", {{"name", "commit"}}}});
    f.push({{"method", "Target.targetCreated"}, {"params", {{"name", "t"}}}});
    // A marker reply tells us the three events above were read.
    auto sync = [&](std::size_t n) {
        auto c = std::async(std::launch::async, [&] { f.conn.call("Runtime.evaluate"); });
        f.push({{"id", f.sent(n)["id"]}, {"result", Json::object()}});
        c.get();
        std::this_thread::sleep_for(50ms);
    };
    sync(1);
    // Unsubscribing comes after the first sync, so "commit" has been recorded by then and "late"
    // must not be.
    f.conn.unsubscribe(b);
    f.push({{"method", "Page.lifecycleEvent"}, {"sessionId", "B"}, {"params", {{"name", "late"}}}});
    sync(2);

    std::lock_guard lock(mu);
    EXPECT_EQ(got, (std::vector<std::string>{"A:load", "B:commit", "root:t"}));
}

TEST(FrameSplitter, SplitsOnNulAndKeepsTheTail) {
    cdp::FrameSplitter s;
    std::string out;
    // The length is passed because the text contains a NUL: 7 bytes of the first frame, the NUL
    // and 4 bytes of the next make 12. The 4 bytes without an ending NUL wait for the next feed.
    s.feed("{\"a\":1}\0{\"b\"", 12);
    ASSERT_TRUE(s.next(out));
    EXPECT_EQ(out, "{\"a\":1}");
    EXPECT_FALSE(s.next(out));
    // The second NUL ends a frame with nothing in it, and next returns that as an empty frame
    // instead of skipping it.
    s.feed(":2}\0\0", 5);
    ASSERT_TRUE(s.next(out));
    EXPECT_EQ(out, "{\"b\":2}");
    ASSERT_TRUE(s.next(out));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(s.next(out));
}
