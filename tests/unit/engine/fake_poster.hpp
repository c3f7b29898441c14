// A scripted publisher for engine tests: answers post() from a queue of outcomes and
// records every request.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "browser/poster_iface.hpp"
#include "media/preflight.hpp"

namespace engine_test {

struct Outcome {
    bool ok = true;
    std::string reason;  // the outcome's reason after a failure
    bool raise = false;  // post() throws std::runtime_error(reason)
    bool gone = false;   // post() throws browser::BrowserGone(reason): the browser died
    // What the publisher names as the failure's cause (unconfirmed: Share was pressed with
    // nothing confirmed).
    browser::PostCause cause = browser::PostCause::none;
    // The final press is made (before_final_press asked first): always for a success, an
    // unconfirmed or a refused post, and for the others when this is set.
    bool press = false;
    // The flow's step that could not go on (the outcome is then failed_at(step)).
    std::optional<browser::StepFailure> step = std::nullopt;
};

struct PosterScript {
    bool logged_in = true;
    browser::AccountHealth health = browser::AccountHealth::ok;
    // Page id -> state (ok when absent).
    std::map<std::string, browser::PageState> page_state;
    std::deque<Outcome> outcomes;  // consumed in order; success when empty
    std::function<void(const browser::PostRequest&)> on_post;
    // What a look on the Page finds (could not look when empty); every look is recorded.
    struct Look {
        std::string page_id;
        app::PostKind kind;
        std::string caption;
        bool scheduled;
    };
    std::function<browser::PageLook(const Look&)> on_find;
    std::vector<Look> looks;
    // What adding a first comment comes to (success when empty); every comment asked for
    // is recorded as "{page_id}|{caption}|{comment}".
    std::function<browser::CommentOutcome(const std::string& comment)> on_comment;
    std::vector<std::string> comments;
    bool fail_open = false;

    // Filled by the poster.
    std::vector<browser::PostRequest> posts;
    int presses = 0;  // final presses made (before_final_press said yes)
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
    browser::AccountHealth health() override {
        std::lock_guard l(s_.mu);  // accounts of a pooled run share the script
        ++s_.health_calls;
        return s_.health;
    }
    browser::PageState page_state(const std::string& id, const std::string&) override {
        std::lock_guard l(s_.mu);
        ++s_.page_calls;
        auto it = s_.page_state.find(id);
        return it == s_.page_state.end() ? browser::PageState::ok : it->second;
    }
    browser::PostOutcome post(const browser::PostRequest& req) override {
        Outcome o;
        {
            std::lock_guard l(s_.mu);
            s_.posts.push_back(req);
            if (!s_.outcomes.empty()) {
                o = s_.outcomes.front();
                s_.outcomes.pop_front();
            }
        }
        const bool pressing = o.press || o.ok || o.cause == browser::PostCause::unconfirmed ||
                              o.cause == browser::PostCause::refused;
        if (pressing && req.before_final_press && !req.before_final_press())
            return browser::PostOutcome::failed(browser::PostCause::none,
                                                "in-flight mark could not be written");
        if (pressing) {
            std::lock_guard l(s_.mu);
            ++s_.presses;
        }
        if (s_.on_post) s_.on_post(req);
        if (o.gone) throw browser::BrowserGone(o.reason);
        if (o.raise) throw std::runtime_error(o.reason);
        if (o.ok) return browser::PostOutcome::posted();
        if (o.step) return browser::PostOutcome::failed_at(*o.step);
        return browser::PostOutcome::failed(o.cause, o.reason);
    }

    browser::PageLook find_on_page(const std::string& page_id, app::PostKind kind,
                                   const std::string& caption, bool scheduled) override {
        PosterScript::Look look{page_id, kind, caption, scheduled};
        {
            std::lock_guard l(s_.mu);
            s_.looks.push_back(look);
        }
        return s_.on_find ? s_.on_find(look) : browser::PageLook::could_not_look;
    }

    browser::CommentOutcome add_first_comment(const std::string& page_id, app::PostKind,
                                              const std::string& caption,
                                              const std::string& comment) override {
        {
            std::lock_guard l(s_.mu);
            s_.comments.push_back(page_id + "|" + caption + "|" + comment);
        }
        return s_.on_comment ? s_.on_comment(comment) : browser::CommentOutcome{true, ""};
    }

  private:
    PosterScript& s_;
};

inline browser::PosterFactory factory_for(PosterScript& s) {
    return [&s](const std::string&, app::LogFn, bool) { return std::make_unique<FakePoster>(s); };
}

// A pre-flight that passes every file: these tests post placeholder bytes.
inline media::Verdict accept_any_file(const std::string&, const std::string&) {
    return {};
}

}  // namespace engine_test
