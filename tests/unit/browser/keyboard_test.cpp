// Typing ends when the stop predicate turns true: between characters and within a long
// delay, not after the whole text.
#include "browser/cdp/keyboard.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "browser/cdp/connection.hpp"
#include "browser/publish/poster.hpp"

using cdp::Json;
using namespace std::chrono_literals;

namespace {

// Answers every command at once and counts the key events.
class EchoTransport : public cdp::Transport {
  public:
    bool send(std::string_view message) override {
        Json msg = Json::parse(message);
        std::lock_guard lock(mu_);
        if (msg.value("method", "") == "Input.dispatchKeyEvent") ++key_events;
        inbox_.push_back(Json{{"id", msg["id"]}, {"result", Json::object()}}.dump());
        cv_.notify_all();
        return true;
    }
    std::optional<std::string> receive() override {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return closed_ || !inbox_.empty(); });
        if (inbox_.empty()) return std::nullopt;
        std::string m = std::move(inbox_.front());
        inbox_.pop_front();
        return m;
    }
    void close() override {
        std::lock_guard lock(mu_);
        closed_ = true;
        cv_.notify_all();
    }
    int events() {
        std::lock_guard lock(mu_);
        return key_events;
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::string> inbox_;
    bool closed_ = false;
    int key_events = 0;
};

}  // namespace

TEST(Keyboard, TypingEndsWhenTheStopPredicateTurnsTrue) {
    struct Case {
        std::chrono::milliseconds delay;
        int stop_at_check;  // the predicate is true from this call on
        int key_events;     // down + up per character typed
    } cases[] = {
        {0ms, 51, 100},  // a long caption stops after 50 characters
        {1200ms, 3, 2},  // a long delay is cut into half-second waits that each ask
    };
    for (const auto& c : cases) {
        auto* transport = new EchoTransport;
        cdp::Connection conn{std::unique_ptr<cdp::Transport>(transport)};
        cdp::Keyboard keyboard(cdp::Session(conn, "s"));
        int checks = 0;
        bool whole = keyboard.type(std::string(20000, 'a'), c.delay,
                                   [&] { return ++checks >= c.stop_at_check; });
        EXPECT_FALSE(whole);
        EXPECT_EQ(transport->events(), c.key_events) << c.delay.count();
        EXPECT_EQ(checks, c.stop_at_check);
    }
    auto* transport = new EchoTransport;
    cdp::Connection conn{std::unique_ptr<cdp::Transport>(transport)};
    EXPECT_TRUE(cdp::Keyboard(cdp::Session(conn, "s")).type("ab", 0ms, [] { return false; }));
    EXPECT_EQ(transport->events(), 4);
}

TEST(CaptionLimit, ACaptionOverTheComposersLimitIsABadFileNamingBoth) {
    EXPECT_EQ(browser::caption_limit(app::PostKind::text), 63206u);
    EXPECT_FALSE(browser::caption_too_long(app::PostKind::reel, std::string(63206, 'x')));
    EXPECT_EQ(
        browser::caption_too_long(app::PostKind::text, std::string(63207, 'x')),
        "invalid file: the caption is 63207 characters, the text composer takes at most 63206");
    // Characters, not bytes: 63,206 two-byte letters still fit.
    std::string wide;
    for (int i = 0; i < 63206; ++i) wide += "é";
    EXPECT_FALSE(browser::caption_too_long(app::PostKind::story, wide));
}
