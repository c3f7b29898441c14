// A DevTools connection over a fake transport: the test sees every command sent and
// pushes what Chrome would answer, by hand or through a rule that answers each command.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "browser/cdp/connection.hpp"

namespace cdp_test {

using cdp::Json;

// Gives the reply to a command ({"result": ...} or {"error": ...}), or nothing to leave it
// unanswered.
using Answer = std::function<std::optional<Json>(const Json& command)>;

// Records what was sent; the test pushes what Chrome would answer.
class FakeTransport : public cdp::Transport {
  public:
    struct Shared {
        std::mutex mu;
        std::condition_variable cv;
        std::vector<Json> sent;
        std::deque<std::string> inbox;
        Answer answer;
        bool closed = false;
    };
    explicit FakeTransport(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
    bool send(std::string_view message) override {
        std::lock_guard lock(s_->mu);
        if (s_->closed) return false;
        Json command = Json::parse(message);
        if (s_->answer) {
            if (auto reply = s_->answer(command)) {
                (*reply)["id"] = command["id"];
                if (command.contains("sessionId")) (*reply)["sessionId"] = command["sessionId"];
                s_->inbox.push_back(reply->dump());
            }
        }
        s_->sent.push_back(std::move(command));
        s_->cv.notify_all();
        return true;
    }
    std::optional<std::string> receive() override {
        std::unique_lock lock(s_->mu);
        s_->cv.wait(lock, [&] { return s_->closed || !s_->inbox.empty(); });
        if (s_->inbox.empty()) return std::nullopt;
        std::string m = std::move(s_->inbox.front());
        s_->inbox.pop_front();
        return m;
    }
    void close() override {
        std::lock_guard lock(s_->mu);
        s_->closed = true;
        s_->cv.notify_all();
    }

  private:
    std::shared_ptr<Shared> s_;
};

struct FakeChrome {
    std::shared_ptr<FakeTransport::Shared> s = std::make_shared<FakeTransport::Shared>();
    cdp::Connection conn{std::make_unique<FakeTransport>(s)};

    void push(const Json& msg) {
        std::lock_guard lock(s->mu);
        s->inbox.push_back(msg.dump());
        s->cv.notify_all();
    }
    // Waits until `n` messages were sent and gives the n-th.
    Json sent(std::size_t n) {
        std::unique_lock lock(s->mu);
        s->cv.wait_for(lock, std::chrono::seconds(2), [&] { return s->sent.size() >= n; });
        return s->sent.size() >= n ? s->sent[n - 1] : Json();
    }
    // Waits until a command `method` was sent and gives the last such.
    Json sent(const std::string& method) {
        std::unique_lock lock(s->mu);
        Json found;
        s->cv.wait_for(lock, std::chrono::seconds(2), [&] {
            for (const auto& m : s->sent)
                if (m.value("method", "") == method) found = m;
            return !found.is_null();
        });
        return found;
    }
    // Answers every later command by `rule`.
    void answer(Answer rule) {
        std::lock_guard lock(s->mu);
        s->answer = std::move(rule);
    }
    void close_remote() {
        std::lock_guard lock(s->mu);
        s->closed = true;
        s->cv.notify_all();
    }
};

}  // namespace cdp_test
