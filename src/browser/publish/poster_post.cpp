// `post`: one item through the flow of its kind, with the log captured for the length of
// the post so that a failure can say why in the flow's own last words.
#include "app/json_util.hpp"
#include "browser/page_scripts.hpp"
#include "browser/publish/poster.hpp"
#include "browser/publish/poster_budget.hpp"
#include "browser/timing.hpp"

namespace browser {

using namespace std::chrono_literals;

namespace {

// Puts the saved log callback back when the post ends, also by an exception.
class LogSwap {
  public:
    LogSwap(app::LogFn& slot, app::LogFn replacement) : slot_(slot), saved_(slot) {
        slot_ = std::move(replacement);
    }
    ~LogSwap() { slot_ = std::move(saved_); }
    LogSwap(const LogSwap&) = delete;
    LogSwap& operator=(const LogSwap&) = delete;

  private:
    app::LogFn& slot_;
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
    collab_ = app::trim(req.collab);
    // A browser that went away ends the post's waits at once, like Stop.
    const app::StopFn user_stop =
        req.should_stop ? req.should_stop : app::StopFn([] { return false; });
    const auto gone = [this] { return browser_ && !browser_->connected(); };
    stop_ = app::StopFn([user_stop, gone] { return gone() || user_stop(); });
    submitted_ = false;
    refusal_.clear();
    failed_step_.reset();
    flow_ = app::kind_name(req.kind);
    before_press_ = req.before_final_press;
    press_asked_ = false;
    press_cancelled_ = false;
    const app::StopFn should_stop = *stop_;
    // Refused before a composer opens: typing it would take long and be cut off anyway.
    if (auto too_long = caption_too_long(req.kind, req.caption)) {
        say("  " + *too_long);
        return PostOutcome::failed(PostCause::bad_file, *too_long);
    }

    std::string remembered;
    app::LogFn saved = log_;
    LogSwap swap(log_, [&remembered, saved](std::string_view message) {
        try {
            std::string line = app::trim(message);
            // Periodic progress lines ("...") never stand for why a post failed.
            if (!line.empty() && !starts_with(line, "...")) remembered = std::move(line);
        } catch (...) {
            // The capture must never cost the line itself.
        }
        saved(message);
    });

    bool ok = false;
    switch (app::kind_row(req.kind).flow) {
        case app::KindFlow::video:
            ok =
                _post_video(req.page_id, req.video_path, req.caption, req.schedule_dt, should_stop);
            break;
        case app::KindFlow::feed:
            // The feed composer posts a photo, or text alone for a kind that takes no file.
            ok = app::kind_row(req.kind).media == app::KindMedia::none
                     ? _post_text(req.page_id, req.caption, req.schedule_dt, should_stop)
                     : _post_image(req.page_id, req.video_path, req.caption, req.schedule_dt,
                                   should_stop);
            break;
        case app::KindFlow::story:
            ok =
                _post_story(req.page_id, req.video_path, req.caption, req.schedule_dt, should_stop);
            break;
        case app::KindFlow::reel:
            ok = _post_reel(req.page_id, req.video_path, req.caption, req.schedule_dt, should_stop);
            break;
    }
    if (ok) return PostOutcome::posted();
    // Nothing was pressed: the caller's own reason (its mark could not be written) decides.
    if (press_cancelled_)
        return PostOutcome::failed(PostCause::none,
                                   remembered.empty() ? "final press cancelled" : remembered);
    if (gone())
        throw BrowserGone("the browser closed during the " + std::string(app::kind_text(req.kind)) +
                          " post");
    std::string reason = remembered.empty() ? "browser step did not confirm publish" : remembered;
    if (!submitted_ && failed_step_) return PostOutcome::failed_at(*failed_step_);
    if (!submitted_) return PostOutcome::failed(PostCause::none, std::move(reason));
    note_refusal();
    if (refusal_.empty()) return PostOutcome::failed(PostCause::unconfirmed, std::move(reason));
    PostOutcome refused =
        PostOutcome::failed(PostCause::refused, reason + " (the page said: " + refusal_ + ")");
    // Only the page's own words are read for what they mean.
    const app::KindFlow flow = app::kind_row(req.kind).flow;
    const bool shares = flow == app::KindFlow::reel || flow == app::KindFlow::story;
    refused.step = StepFailure{flow_,
                               shares ? "share" : (req.schedule_dt ? "schedule" : "publish"),
                               StepCause::site_error,
                               {},
                               {},
                               refusal_};
    return refused;
}

Poster::Press Poster::final_press(const cdp::Locator& button, const std::string& label) {
    if (!press_asked_) {
        press_asked_ = true;
        if (before_press_ && !before_press_()) {
            press_cancelled_ = true;
            say("in-flight mark could not be written \u2014 " + label + " not pressed.");
            return Press::cancelled;
        }
    }
    static const std::string probe(poster_press_probe_script());
    const std::string call = "(" + probe + ")(" + app::Json(label).dump() + ", ";
    try {
        tab().evaluate(call + "'arm')");
    } catch (const std::exception&) {
        // Unarmed, the look below finds no note and counts the press as taken.
    }
    std::string error;
    try {
        button.scroll_into_view(2s);
        button.click(7s);
    } catch (const std::exception& e) {
        error = e.what();  // the click may still have reached the page: the look decides
    }
    const auto taken = [&] {
        try {
            app::Json r = tab().evaluate(call + "'taken')");
            return !r.is_boolean() || r.get<bool>();
        } catch (const std::exception&) {
            return true;  // a page that cannot be read now may be the next one
        }
    };
    Budget watch(_ws(2.5));
    do {
        if (taken()) {
            note_submitted();
            return Press::taken;
        }
        if (browser_gone()) break;
        poll_pause(_w(250));
    } while (watch.left());
    if (!error.empty()) {
        say(label + " click: " + error);
        return Press::failed;
    }
    return Press::nothing;
}

bool Poster::await_confirmation(const std::function<bool()>& confirmed, double budget_s) {
    Budget budget(budget_s);
    do {
        if (confirmed()) return true;
        note_refusal();
        if (!refusal_.empty() || browser_gone()) return false;
        poll_pause(_w(1500));
    } while (budget.left());
    return confirmed();
}

void Poster::note_refusal() {
    if (!submitted_ || !refusal_.empty() || !page_) return;
    // A visible dialog or alert whose text says that the action failed.
    static const std::string probe(poster_refusal_probe_script());
    try {
        app::Json found = tab().evaluate(probe);
        if (found.is_string()) refusal_ = found.get<std::string>();
    } catch (const std::exception&) {
        // The page cannot be read now; a later look may still see the error.
    }
}

}  // namespace browser
