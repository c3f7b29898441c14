// What the posting engine needs of a publisher. `Poster` (the real browser) implements
// it; engine tests script a fake one. The browser code never includes the engine.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/clock.hpp"
#include "app/json.hpp"

namespace browser {

// Thrown by post() when the account's browser went away during the post (killed, crashed):
// the rest of the account's work cannot go on in it.
struct BrowserGone : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One item to publish.
struct PostRequest {
    std::string page_id;
    std::string kind;
    std::optional<std::string> video_path;  // absent for "text"
    std::string caption;
    std::optional<app::LocalDateTime> schedule_dt;  // absent: publish at once
    app::StopFn should_stop;                        // never-true when empty
    std::string collab;
};

class IPoster {
  public:
    virtual ~IPoster() = default;
    // Enters the scope: the account's browser opens. Throws when it cannot be launched.
    virtual void open() = 0;
    // Leaves the scope: the browser closes. Never throws; safe to call twice.
    virtual void close() noexcept = 0;

    virtual bool logged_in() = 0;
    // "ok", "verify", "block", "disabled", "logout" or "unknown".
    virtual std::string health() = 0;
    // "ok", "suspended", "restricted" or "unknown".
    virtual std::string page_state(const std::string& page_id, const std::string& name) = 0;
    // True only when publication or scheduling was confirmed; otherwise last_reason() says why.
    virtual bool post(const PostRequest& req) = 0;
    virtual std::string last_reason() const = 0;
    // After a failed post(): true when its Share / Publish / Schedule was pressed and no
    // confirmation came while the composer showed no error either, so the post may have
    // gone out. Such a file is not posted again without the user's word.
    virtual bool last_unconfirmed() const { return false; }
};

// How the engine gets a publisher for an account: profile name, log callback, hidden.
using PosterFactory = std::function<std::unique_ptr<IPoster>(const std::string& profile,
                                                             app::LogFn log, bool hidden)>;

}  // namespace browser
