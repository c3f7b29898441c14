// A scripted publisher for engine tests: answers post() from a queue of outcomes and
// records every request.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "browser/poster_iface.hpp"
#include "media/preflight.hpp"

namespace engine_test {

struct Outcome {
    bool ok = true;
    std::string reason;  // last_reason after a failure
    bool raise = false;  // post() throws std::runtime_error(reason)
    bool gone = false;   // post() throws browser::BrowserGone(reason): the browser died
    bool unconfirmed = false;  // a failure after Share was pressed with nothing confirmed
};

struct PosterScript {
    bool logged_in = true;
    std::string health = "ok";
    std::map<std::string, std::string> page_state;  // page id -> state ("ok" when absent)
    std::deque<Outcome> outcomes;                   // consumed in order; success when empty
    std::function<void(const browser::PostRequest&)> on_post;
    bool fail_open = false;

    // Filled by the poster.
    std::vector<browser::PostRequest> posts;
    int opened = 0, closed = 0, health_calls = 0, page_calls = 0;
    std::mutex mu;
};

class FakePoster : public browser::IPoster {
  public:
    explicit FakePoster(PosterScript& s) : s_(s) {}
    void open() override {
        std::lock_guard l(s_.mu);
        if (s_.fail_open) throw std::runtime_error("Chrome could not be launched");
        ++s_.opened;
    }
    void close() noexcept override {
        std::lock_guard l(s_.mu);
        ++s_.closed;
    }
    bool logged_in() override { return s_.logged_in; }
    std::string health() override {
        ++s_.health_calls;
        return s_.health;
    }
    std::string page_state(const std::string& id, const std::string&) override {
        ++s_.page_calls;
        auto it = s_.page_state.find(id);
        return it == s_.page_state.end() ? "ok" : it->second;
    }
    bool post(const browser::PostRequest& req) override {
        Outcome o;
        {
            std::lock_guard l(s_.mu);
            s_.posts.push_back(req);
            if (!s_.outcomes.empty()) {
                o = s_.outcomes.front();
                s_.outcomes.pop_front();
            }
        }
        if (s_.on_post) s_.on_post(req);
        last_ = o.ok ? "" : o.reason;
        unconfirmed_ = !o.ok && o.unconfirmed;
        if (o.gone) throw browser::BrowserGone(o.reason);
        if (o.raise) throw std::runtime_error(o.reason);
        return o.ok;
    }
    std::string last_reason() const override { return last_; }
    bool last_unconfirmed() const override { return unconfirmed_; }

  private:
    PosterScript& s_;
    std::string last_;
    bool unconfirmed_ = false;
};

inline browser::PosterFactory factory_for(PosterScript& s) {
    return [&s](const std::string&, app::LogFn, bool) { return std::make_unique<FakePoster>(s); };
}

// A pre-flight that passes every file: these tests post placeholder bytes.
inline media::Verdict accept_any_file(const std::string&, const std::string&) {
    return {};
}

}  // namespace engine_test
