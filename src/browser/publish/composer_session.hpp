// What every publishing flow shares: one Chrome on the account's profile with its single
// tab, the waits (fixed pauses and polls, both ended by a browser that went away), the
// state of the post under way (its stop, the final press and the page's refusal, the step
// it could not go on at, its site-texts flow), and the page routines of Business Suite's
// composers. The flows (flows.hpp) and the two composers' shared steps
// (post_composer.hpp, reel_composer.hpp, schedule_controls.hpp) work through it.
//
// The members are spread over several sources, one per part of the work:
//   composer_session.cpp    life, the waits, the post under way, the final press
//   session_composer.cpp    reaching a Page's composer
//   session_routines.cpp    the page routines every flow shares
//   session_steps.cpp       a step that cannot go on, the labels of a step
//   session_media.cpp       the upload wait and the collaborator field
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/clock.hpp"
#include "browser/cdp/browser.hpp"
#include "browser/cdp/locator.hpp"
#include "browser/cdp/tab.hpp"
#include "browser/poster_iface.hpp"

namespace browser {

// What a session has waited so far: the fixed pauses its flows ask for (`_w` pauses and
// the plain pauses beside them) and the pauses between two polls of a waiting loop.
struct WaitTally {
    std::chrono::milliseconds fixed{0};
    std::chrono::milliseconds polling{0};
};

class ComposerSession {
  public:
    // No browser yet. The default log writes each line to standard output.
    explicit ComposerSession(std::string profile_name, app::LogFn log = {}, bool hidden = true);
    ~ComposerSession();
    ComposerSession(const ComposerSession&) = delete;
    ComposerSession& operator=(const ComposerSession&) = delete;

    // Starts Chrome on the profile (off-screen when hidden) and takes its first tab.
    // Throws cdp::BrowserError when it cannot be started; nothing is left running then.
    void open();
    // Closes the browser. Never throws; safe to call twice.
    void close() noexcept;
    // The browser (throws cdp::BrowserError when it is not open).
    cdp::Browser& browser();
    // The one tab (throws cdp::BrowserError when the browser is not open).
    cdp::Tab& tab();
    const std::string& profile_name() const { return profile_name_; }
    WaitTally waited() const { return waited_; }
    // Puts `fn` in the log's place and hands back the log it replaced.
    app::LogFn exchange_log(app::LogFn fn);

    // ---- the post under way ----
    // Forgets the last post and takes this one's stop, press callback, collaborator and
    // site-texts flow; the stop it hands back is also true once the browser went away.
    app::StopFn begin_post(const PostRequest& req);
    const std::string& collab() const { return collab_; }
    // The site-texts flow of the post under way ("reel", "video", "image", ...).
    const std::string& flow() const { return flow_; }
    // This post's submit button was pressed and the press taken.
    bool submitted() const { return submitted_; }
    // The caller's before_final_press said no: nothing was pressed.
    bool press_cancelled() const { return press_cancelled_; }
    // The error the page showed after the press, if any.
    const std::string& refusal() const { return refusal_; }
    // The step this post could not go on at.
    const std::optional<StepFailure>& failed_step() const { return failed_step_; }
    bool browser_gone() const { return browser_ && !browser_->connected(); }

    // ---- waits and lines ----
    // Writes one line to the log with the two leading blanks of every Poster line.
    void say(const std::string& line);
    // A fixed pause of the flows.
    void pause(long long ms);
    // The pause between two polls of a waiting loop.
    void poll_pause(long long ms);
    // The stop predicate of the post under way (never true before the first post).
    bool stopping() const;

    // ---- the final press ----
    // How one press of a final submit button went.
    enum class Press {
        taken,      // the page took it: the button went busy or away, the page changed
        nothing,    // clicked, and nothing at all changed: it may be pressed again
        cancelled,  // the caller's before_final_press said no: never pressed
        failed,     // the click itself failed and the page did not change
    };
    // Presses a final submit button once (the caller's before_final_press first, on the
    // post's first press) and tells whether the page took the press.
    Press final_press(const cdp::Locator& button, const std::string& label);
    // After a press that was taken: waits up to `budget_s` for `confirmed`; ends at once on
    // an error the page shows or a browser that went away. Stop does not cut it short: the
    // file being pressed is finished.
    bool await_confirmation(const std::function<bool()>& confirmed, double budget_s);
    // Looks, once a submit was pressed, for an error the page shows in a dialog or alert
    // ("Something went wrong"); remembers its text.
    void note_refusal();

    // ---- a step that cannot go on ----
    // Notes that `flow`'s `step` cannot go on (what was looked for, and the buttons the
    // page shows now) and logs its sentence; post() hands it to the engine. The first step
    // that failed stands: the later ones only failed after it.
    void fail_step(const std::string& flow, const std::string& step, StepCause cause,
                   std::vector<std::string> looked_for);
    // An attach that did not hand the file over: the flow's `add_step` when none of its
    // launchers is on the page, else its "upload" step (the menu item or file input).
    void fail_attach(const std::string& flow, const std::string& add_step,
                     const std::vector<std::string>& launchers);
    // The labels a lookup of a step tries: the site texts of the post's flow.
    std::vector<std::string> step_labels(const std::string& step) const;

    // ---- reaching the composer ----
    // Brings the tab to a Page's composer: "reels_composer" or, otherwise, the post composer.
    void _open_composer(const std::string& page_id, const std::string& composer = "composer");
    // True when a composer is open, or when one of the launcher labels was clicked.
    bool _ensure_created(const std::vector<std::string>& labels);
    // Waits (up to _ws(45)) until the composer shows its editor or media buttons.
    void _wait_for_composer();

    // ---- page routines shared by the flows ----
    void _dismiss_coachmarks(cdp::Tab& page);
    void _scroll_to_publish(cdp::Tab& page);
    // The first enabled element among the first 8 matches.
    static std::optional<cdp::Locator> _any_enabled(const cdp::Locator& matches);
    // The enabled match nearest the end.
    static std::optional<cdp::Locator> _last_enabled(const cdp::Locator& matches);
    // Clicks the first label found, trying six lookups per label; true when one was clicked.
    bool _click_label(cdp::Tab& page, const std::vector<std::string>& labels);

    // ---- steps of every media flow ----
    // Waits while an upload keeps making progress.
    void _wait_upload();
    // Fills the Collaborator field when the Page is offered one.
    void _add_collaborator(const std::string& name);

  private:
    bool composer_markers();
    bool on_planner();
    bool editor_exists();
    bool load_with_budget(const std::string& address, double budget_s);

    std::string profile_name_;
    app::LogFn log_;
    bool hidden_;
    std::unique_ptr<cdp::Browser> browser_;
    std::shared_ptr<cdp::Tab> page_;
    std::string collab_;
    std::optional<app::StopFn> stop_;
    bool submitted_ = false;  // this post's submit button was pressed and the press taken
    std::function<bool()> before_press_;      // the post's before_final_press
    bool press_asked_ = false;                // before_press_ was called for this post
    bool press_cancelled_ = false;            // ... and said no
    std::string refusal_;                     // the error the page showed after it, if any
    std::optional<StepFailure> failed_step_;  // the step this post could not go on at
    std::string flow_ = "reel";               // the site-texts flow of the post under way
    WaitTally waited_;
};

}  // namespace browser
