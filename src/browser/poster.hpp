// The posting session of one Facebook account: one Chrome on the account's profile with a
// single tab, the account and page checks, and the publishing flows that drive Business
// Suite's composers. A scoped resource: open() starts the browser, close() (or the
// destructor, also when an exception leaves the scope) ends it.
//
// The members are spread over several sources, one per part of the work:
//   poster.cpp              life, `logged_in`, `health`, `page_state`
//   poster_composer.cpp     reaching a Page's composer
//   poster_routines.cpp     the page routines every flow shares
//   poster_post.cpp         `post` and its dispatch on the kind
//   post_reel.cpp           the reel flow and the end of the reel composer
//   post_reel_media.cpp     the upload wait and the collaborator field
//   schedule_controls.cpp   the schedule fields of both composers
//   post_video.cpp          the video flow
//   post_feed.cpp           photo and text posts: opening "Create post", the caption
//   post_feed_attach.cpp    attaching a file through the post and story composers
//   post_feed_submit.cpp    submitting and confirming in the post composer
//   post_story.cpp          the story flow
//   page_proof.cpp          looking for a post on the Page itself
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/clock.hpp"
#include "app/json.hpp"
#include "browser/cdp/browser.hpp"
#include "browser/cdp/locator.hpp"
#include "browser/cdp/tab.hpp"
#include "browser/poster_iface.hpp"

namespace browser {

struct AttachPlan;
struct ProofPlace;

// The longest caption the composer of a kind takes, in characters.
std::size_t caption_limit(app::PostKind kind);
// A bad-file reason naming the caption's length and the limit, when it is over the limit.
std::optional<std::string> caption_too_long(app::PostKind kind, std::string_view caption);

// Which flow's rules the post composer's submit loop follows.
// Both press once: a press the page took is never repeated; only a press that visibly did
// nothing is made again, within the budget.
enum class SubmitStyle {
    video,  // the time typed again once, the address looked at
    post,   // photos and text posts: Escape at the end
};

// The lines of one caption step in the post composer.
struct EditorLines {
    const char* typed;         // after the text was typed
    const char* missing;       // when there is no editor
    const char* error_prefix;  // before the error's message
};

// What a Poster has waited so far: the fixed pauses its flows ask for (`_w` pauses and
// the plain pauses beside them) and the pauses between two polls of a waiting loop.
struct WaitTally {
    std::chrono::milliseconds fixed{0};
    std::chrono::milliseconds polling{0};
};

class Poster : public IPoster {
  public:
    // No browser yet. The default log writes each line to standard output.
    explicit Poster(std::string profile_name, app::LogFn log = {}, bool hidden = true);
    ~Poster() override;
    Poster(const Poster&) = delete;
    Poster& operator=(const Poster&) = delete;

    // Starts Chrome on the profile (off-screen when hidden) and takes its first tab.
    // Throws cdp::BrowserError when it cannot be started; nothing is left running then.
    void open() override;
    // Closes the browser. Never throws; safe to call twice.
    void close() noexcept override;

    // The login cookie test, without navigating.
    bool logged_in() override;
    // The home page's marks; unknown when the check failed.
    AccountHealth health() override;
    // The Page's Business Suite home's marks; unknown when the check failed.
    PageState page_state(const std::string& page_id, const std::string& name = "") override;
    // Publishes or schedules one item; ok only when the flow confirmed it. A failure's
    // reason is the flow's last log line (see poster_post.cpp).
    PostOutcome post(const PostRequest& req) override;
    // Opens the Page's timeline (a reel also its reels; a scheduled post Business Suite's
    // list of scheduled posts; a story its stories list) in the one tab and looks for the
    // caption (a story: its file's name) among the newest posts. could_not_look for an
    // empty caption or when no list could be read.
    PageLook find_on_page(const std::string& page_id, app::PostKind kind,
                          const std::string& caption, bool scheduled) override;
    // Opens the Page's timeline (a reel also its reels), finds the newest post showing the
    // caption, opens its own page through its time link, picks the Page in "Comment as",
    // types the comment and sends it; ok once the comment shows under the post.
    CommentOutcome add_first_comment(const std::string& page_id, app::PostKind kind,
                                     const std::string& caption,
                                     const std::string& comment) override;

    // The one tab (throws cdp::BrowserError when the browser is not open).
    cdp::Tab& tab();
    // The posts of one of the Page's lists open in the tab.
    cdp::Locator proof_items(const ProofPlace& place);
    const std::string& profile_name() const { return profile_name_; }
    WaitTally waited() const { return waited_; }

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

    // ---- the flows ----
    bool _post_reel(const std::string& page_id, const std::optional<std::string>& video_path,
                    const std::string& caption,
                    const std::optional<app::LocalDateTime>& schedule_dt,
                    const app::StopFn& should_stop);
    bool _post_video(const std::string& page_id, const std::optional<std::string>& video_path,
                     const std::string& caption,
                     const std::optional<app::LocalDateTime>& schedule_dt,
                     const app::StopFn& should_stop);
    bool _post_image(const std::string& page_id, const std::optional<std::string>& video_path,
                     const std::string& caption,
                     const std::optional<app::LocalDateTime>& schedule_dt,
                     const app::StopFn& should_stop);
    bool _post_story(const std::string& page_id, const std::optional<std::string>& video_path,
                     const std::string& caption,
                     const std::optional<app::LocalDateTime>& schedule_dt,
                     const app::StopFn& should_stop);
    bool _post_text(const std::string& page_id, const std::string& text,
                    const std::optional<app::LocalDateTime>& schedule_dt,
                    const app::StopFn& should_stop);
    // Opens the post composer ("Create post") and types the caption into its editor;
    // true when the composer is open, also when the caption could not be typed.
    bool _open_create_post(const std::string& page_id, const std::string& caption);
    // Hands a photo or video to the post or story composer; true when the page took it.
    // `labels` are the launchers; the upload menu's items are `flow`'s "upload" step.
    bool _attach_media(const std::string& media_path, const std::vector<std::string>& labels,
                       const std::string& flow = "image");
    // Publishes (or, with a time, schedules) the open post composer and confirms it.
    bool _finalize_post(const std::optional<app::LocalDateTime>& schedule_dt,
                        const app::StopFn& should_stop);
    // Takes a Create / Edit / Share composer to its end, submits and confirms.
    bool _finish_reel(const std::optional<app::LocalDateTime>& schedule_dt,
                      const app::StopFn& should_stop);
    // Waits while an upload keeps making progress.
    void _wait_upload();
    // Fills the Collaborator field when the Page is offered one.
    void _add_collaborator(const std::string& name);

    // ---- schedule controls ----
    // The time itself, or now + 30 minutes when it is less than 25 minutes ahead.
    std::optional<app::LocalDateTime> _safe_schedule(const std::optional<app::LocalDateTime>& dt);
    // Reel composer, Share step: selects Schedule and fills the date and time.
    bool _set_schedule(const app::LocalDateTime& schedule_dt);
    void _fill_reel_datetime(const app::LocalDateTime& dt);
    // Post composer: reveals the schedule fields; true when a control was clicked.
    bool _open_schedule();
    void _fill_datetime(const app::LocalDateTime& dt);
    void _set_date(const app::LocalDateTime& dt);

  protected:
    // Writes one line to the log with the two leading blanks of every Poster line.
    void say(const std::string& line);
    // A fixed pause of the flows.
    void pause(long long ms);
    // The pause between two polls of a waiting loop.
    void poll_pause(long long ms);
    // The stop predicate of the post under way (never true before the first post).
    bool stopping() const;

  private:
    bool composer_markers();
    bool on_planner();
    bool editor_exists();
    bool load_with_budget(const std::string& address, double budget_s);
    bool reel_done();
    bool composer_gone();
    bool advance_reel(const app::StopFn& should_stop);
    bool submit_reel(bool scheduled);
    bool confirm_reel();
    bool attach_video(const std::string& video_path);
    // Opens the post composer's address and makes sure a composer is open (clicking one of
    // the flow's "create" labels when not); a failure is the "create" step's.
    bool reach_post_composer(const std::string& page_id, const std::string& tag);
    bool attach_file(const AttachPlan& plan, const std::string& path);
    bool attach_post_video(const std::string& video_path);
    void type_in_editor(const std::string& text, const EditorLines& lines);
    void settle_schedule_fields();
    bool opened_as_reel();
    void await_processing(const app::StopFn& should_stop);
    bool success_seen(const std::vector<std::string>& texts);
    bool post_composer_open(SubmitStyle style, const std::string& label);
    void write_diagnostic();
    bool submit_and_confirm(SubmitStyle style, const std::optional<app::LocalDateTime>& schedule_dt,
                            const app::StopFn& should_stop);
    bool share_story(const app::StopFn& should_stop);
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
    bool browser_gone() const { return browser_ && !browser_->connected(); }
    // The post's submit button was pressed: from now on an error shown by the page is
    // looked for, so that a refused post is told apart from one that went unconfirmed.
    void note_submitted() { submitted_ = true; }
    // Looks, once a submit was pressed, for an error the page shows in a dialog or alert
    // ("Something went wrong"); remembers its text.
    void note_refusal();
    bool set_field(const std::string& label, const std::string& value);
    // Notes that `flow`'s `step` cannot go on (what was looked for, and the buttons the
    // page shows now) and logs its sentence; post() hands it to the engine. The first step
    // that failed stands: the later ones only failed after it.
    void fail_step(const std::string& flow, const std::string& step, StepCause cause,
                   std::vector<std::string> looked_for);
    // An attach that did not hand the file over: the flow's `add_step` when none of its
    // launchers is on the page, else its "upload" step (the menu item or file input).
    void fail_attach(const std::string& flow, const std::string& add_step,
                     const std::vector<std::string>& launchers);
    // The labels a lookup of a step in the post composer tries: the kind's flow's.
    std::vector<std::string> step_labels(const std::string& step) const;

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
