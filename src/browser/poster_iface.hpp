// What the posting engine needs of a publisher. `Poster` (the real browser) implements
// it; engine tests script a fake one. The browser code never includes the engine.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "app/clock.hpp"
#include "app/enum_text.hpp"
#include "app/json.hpp"
#include "app/kinds.hpp"
#include "browser/step_failure.hpp"

namespace browser {

// Thrown by post() when the account's browser went away during the post (killed, crashed):
// the rest of the account's work cannot go on in it.
struct BrowserGone : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What the session check of an account found on the home page.
enum class AccountHealth {
    ok,
    verify,    // held at a checkpoint, asked to confirm its identity
    block,     // temporarily blocked from a feature
    disabled,  // disabled or suspended
    logout,    // the login is gone
    unknown,   // the check itself failed
};
// The texts stored in `account_status` and shown in the log.
inline constexpr app::TextTable<AccountHealth, 6> HEALTH_TEXTS = {{
    {AccountHealth::ok, "ok"},
    {AccountHealth::verify, "verify"},
    {AccountHealth::block, "block"},
    {AccountHealth::disabled, "disabled"},
    {AccountHealth::logout, "logout"},
    {AccountHealth::unknown, "unknown"},
}};
constexpr std::string_view health_text(AccountHealth h) {
    return app::text_in(HEALTH_TEXTS, h);
}
constexpr std::optional<AccountHealth> parse_health(std::string_view text) {
    return app::parse_in(HEALTH_TEXTS, text);
}

// What the check of a Page's Business Suite home found.
enum class PageState {
    ok,
    suspended,   // unpublished, removed or suspended
    restricted,  // reach restricted
    unknown,     // the check itself failed
};
inline constexpr app::TextTable<PageState, 4> PAGE_STATE_TEXTS = {{
    {PageState::ok, "ok"},
    {PageState::suspended, "suspended"},
    {PageState::restricted, "restricted"},
    {PageState::unknown, "unknown"},
}};
constexpr std::string_view page_state_text(PageState s) {
    return app::text_in(PAGE_STATE_TEXTS, s);
}
constexpr std::optional<PageState> parse_page_state(std::string_view text) {
    return app::parse_in(PAGE_STATE_TEXTS, text);
}

// One item to publish.
struct PostRequest {
    std::string page_id;
    app::PostKind kind = app::PostKind::reel;
    std::optional<std::string> video_path;  // absent for "text"
    std::string caption;
    std::optional<app::LocalDateTime> schedule_dt;  // absent: publish at once
    app::StopFn should_stop;                        // never-true when empty
    std::string collab;
    // Called once, just before the final Publish / Share / Schedule of the post is pressed
    // (the publisher's caller writes its in-flight mark there). False cancels the press:
    // the post then fails without anything submitted. Empty: the press goes ahead.
    std::function<bool()> before_final_press;
};

// Why a post failed, as far as the publisher itself can tell.
enum class PostCause {
    none,         // posted, or a failure only the reason's words can tell apart
    unconfirmed,  // Share / Publish / Schedule was pressed; neither a confirmation nor an
                  // error came, so the post may have gone out
    refused,      // pressed, and the page showed an error: its words are in the reason
    bad_file,     // the item cannot be posted as it is
    account,      // the account cannot post (logged out, held at a checkpoint)
    page,         // the Page cannot post (unpublished, restricted)
};

// What post() came to.
struct PostOutcome {
    bool ok = false;  // publication or scheduling was confirmed
    PostCause cause = PostCause::none;
    // Why it failed, in one line ("" after a success): the flow's last line, followed by
    // the page's own error when it showed one. Logged and written to the history as it is.
    std::string reason;
    // The flow's step that could not go on, when the flow named it: the engine decides
    // from its cause, not from the reason's words.
    std::optional<StepFailure> step;

    static PostOutcome posted() { return {true, PostCause::none, "", std::nullopt}; }
    static PostOutcome failed(PostCause cause, std::string reason) {
        return {false, cause, std::move(reason), std::nullopt};
    }
    static PostOutcome failed_at(StepFailure step) {
        std::string reason = step_failure_text(step);
        return {false, PostCause::none, std::move(reason), std::move(step)};
    }
};

// What a look for a post on its Page came to.
enum class PageLook {
    found,           // the caption is among the Page's newest posts (or its scheduled ones)
    not_found,       // the list was read and the caption is not in it
    could_not_look,  // the list could not be read (no browser, a page that did not load)
};
inline constexpr app::TextTable<PageLook, 3> PAGE_LOOK_TEXTS = {{
    {PageLook::found, "found"},
    {PageLook::not_found, "not found"},
    {PageLook::could_not_look, "could not look"},
}};
constexpr std::string_view page_look_text(PageLook l) {
    return app::text_in(PAGE_LOOK_TEXTS, l);
}

// What adding a comment under a post came to.
struct CommentOutcome {
    bool ok = false;
    std::string reason;  // why it failed, in one line ("" after a success)
};

class IPoster {
  public:
    virtual ~IPoster() = default;
    // Enters the scope: the account's browser opens. Throws when it cannot be launched.
    virtual void open() = 0;
    // Leaves the scope: the browser closes. Never throws; safe to call twice.
    virtual void close() noexcept = 0;

    virtual bool logged_in() = 0;
    virtual AccountHealth health() = 0;
    virtual PageState page_state(const std::string& page_id, const std::string& name) = 0;
    // Publishes or schedules one item. Throws BrowserGone when the browser went away
    // during the post, and other errors of the browser as they come.
    virtual PostOutcome post(const PostRequest& req) = 0;
    // Looks for a post of `kind` with `caption` on the Page itself: among its newest posts,
    // or, when `scheduled`, in its list of scheduled posts. A publisher that cannot look
    // says so.
    virtual PageLook find_on_page(const std::string& page_id, app::PostKind kind,
                                  const std::string& caption, bool scheduled) {
        (void)page_id, (void)kind, (void)caption, (void)scheduled;
        return PageLook::could_not_look;
    }
    // Finds the post of `kind` with `caption` among the Page's newest posts, opens it and
    // adds `comment` under it as the Page.
    virtual CommentOutcome add_first_comment(const std::string& page_id, app::PostKind kind,
                                             const std::string& caption,
                                             const std::string& comment) {
        (void)page_id, (void)kind, (void)caption, (void)comment;
        return {false, "this publisher cannot add comments"};
    }
};

// How the engine gets a publisher for an account: profile name, log callback, hidden.
using PosterFactory = std::function<std::unique_ptr<IPoster>(const std::string& profile,
                                                             app::LogFn log, bool hidden)>;

}  // namespace browser
