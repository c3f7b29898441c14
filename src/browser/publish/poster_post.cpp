// `post`: one item through the flow of its kind, with the log captured for the length of
// the post so that a failure can say why in the flow's own last words.
#include "app/json_util.hpp"
#include "browser/publish/flows.hpp"
#include "browser/publish/poster.hpp"

namespace browser {

namespace {

// Puts the saved log callback back when the post ends, also by an exception.
// `wrap` makes the replacement from the log it replaces.
class LogSwap {
  public:
    template <typename Wrap>
    LogSwap(ComposerSession& session, Wrap wrap) : session_(session) {
        saved_ = session_.exchange_log({});
        session_.exchange_log(wrap(saved_));
    }
    ~LogSwap() { session_.exchange_log(std::move(saved_)); }
    LogSwap(const LogSwap&) = delete;
    LogSwap& operator=(const LogSwap&) = delete;

  private:
    ComposerSession& session_;
    app::LogFn saved_;
};

bool starts_with(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

}  // namespace

std::size_t caption_limit(app::PostKind kind) {
    return app::kind_row(kind).caption_limit;
}

std::optional<std::string> caption_too_long(app::PostKind kind, std::string_view caption) {
    std::size_t limit = caption_limit(kind);
    std::size_t length = app::utf8_length(caption);
    if (length <= limit) return std::nullopt;
    return "invalid file: the caption is " + std::to_string(length) + " characters, the " +
           std::string(app::kind_text(kind)) + " composer takes at most " + std::to_string(limit);
}

PostOutcome Poster::post(const PostRequest& req) {
    const app::StopFn should_stop = session_.begin_post(req);
    // Refused before a composer opens: typing it would take long and be cut off anyway.
    if (auto too_long = caption_too_long(req.kind, req.caption)) {
        session_.say("  " + *too_long);
        return PostOutcome::failed(PostCause::bad_file, *too_long);
    }

    std::string remembered;
    LogSwap swap(session_, [&remembered](const app::LogFn& saved) {
        return [&remembered, saved](std::string_view message) {
            try {
                std::string line = app::trim(message);
                // Periodic progress lines ("...") never stand for why a post failed.
                if (!line.empty() && !starts_with(line, "...")) remembered = std::move(line);
            } catch (...) {
                // The capture must never cost the line itself.
            }
            saved(message);
        };
    });

    const std::unique_ptr<Flow> flow = make_flow(app::kind_row(req.kind).flow, session_);
    const bool ok = flow->run(
        {req.kind, req.page_id, req.video_path, req.caption, req.schedule_dt, should_stop});
    if (ok) return PostOutcome::posted();
    // Nothing was pressed: the caller's own reason (its mark could not be written) decides.
    if (session_.press_cancelled())
        return PostOutcome::failed(PostCause::none,
                                   remembered.empty() ? "final press cancelled" : remembered);
    if (session_.browser_gone())
        throw BrowserGone("the browser closed during the " + std::string(app::kind_text(req.kind)) +
                          " post");
    std::string reason = remembered.empty() ? "browser step did not confirm publish" : remembered;
    if (!session_.submitted() && session_.failed_step())
        return PostOutcome::failed_at(*session_.failed_step());
    if (!session_.submitted()) return PostOutcome::failed(PostCause::none, std::move(reason));
    session_.note_refusal();
    const std::string& refusal = session_.refusal();
    if (refusal.empty()) return PostOutcome::failed(PostCause::unconfirmed, std::move(reason));
    PostOutcome refused =
        PostOutcome::failed(PostCause::refused, reason + " (the page said: " + refusal + ")");
    // Only the page's own words are read for what they mean.
    refused.step = StepFailure{session_.flow(),
                               flow->final_step(req.schedule_dt.has_value()),
                               StepCause::site_error,
                               {},
                               {},
                               refusal};
    return refused;
}

}  // namespace browser
