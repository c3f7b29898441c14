// Submitting the post composer and confirming the post, for videos and for photo and text
// posts. The submit button is "Schedule" when a time is given, else "Publish"; a post
// counts as confirmed by a success text, or by a composer that closed after a click.
#include <string>
#include <vector>

#include "browser/account/account_check.hpp"
#include "browser/debug_capture.hpp"
#include "browser/publish/post_composer.hpp"
#include "browser/publish/poster_budget.hpp"
#include "browser/publish/schedule_controls.hpp"
#include "browser/timing.hpp"

namespace browser {

using cdp::Match;
using namespace std::chrono_literals;

namespace {

// Addresses that mean the composer has handed over to a list of posts, although some of
// them still contain "composer".
constexpr const char* LEFT_COMPOSER[] = {"scheduled_post_composer", "scheduled_posts",
                                         "content_calendar", "/planner", "post_scheduled"};

// Seconds of a disabled "Schedule" after which the video flow types the time again.
constexpr double REFILL_AFTER_S = 30;
// Seconds a press that was taken is given to be confirmed.
constexpr double CONFIRM_WAIT_S = 75;
// The first `n` characters (code points) of a UTF-8 text.
std::string first_chars(const std::string& s, size_t n) {
    size_t i = 0, seen = 0;
    while (i < s.size() && seen < n) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        ++seen;
    }
    return s.substr(0, i);
}

// The last `n` characters (code points) of a UTF-8 text.
std::string last_chars(const std::string& s, size_t n) {
    size_t i = s.size(), seen = 0;
    while (i > 0 && seen < n) {
        --i;
        while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
        ++seen;
    }
    return s.substr(i);
}

// Every line break as " / ", so that the text fits on one log line.
std::string one_line(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
        if (s[i] == '\r' || s[i] == '\n')
            out += " / ";
        else
            out += s[i];
    }
    return out;
}

// The submit button: role button label (exact) when there is one, else text label (exact).
cdp::Locator submit_button(cdp::Tab& t, const std::string& label) {
    auto buttons = t.role("button", label, Match::exact);
    return buttons.count() > 0 ? buttons : t.text(label, Match::exact);
}

}  // namespace

bool PostComposer::success_seen(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
        try {
            if (s_.tab().text(text).count() > 0) {
                s_._dismiss_coachmarks(s_.tab());
                return true;
            }
        } catch (const std::exception&) {
            // One failed lookup does not decide; the others may.
        }
    }
    return false;
}

bool PostComposer::composer_open(SubmitStyle style, const std::string& label) {
    try {
        if (success_seen(s_.step_labels("done"))) return false;
        if (style == SubmitStyle::video) {
            const std::string url = lower(s_.tab().url());
            for (const char* part : LEFT_COMPOSER)
                if (url.find(part) != std::string::npos) return false;
            if (url.find("composer") == std::string::npos) return false;
        }
        return s_.tab().editor().count() > 0 || submit_button(s_.tab(), label).count() > 0 ||
               s_.tab().text("Finish later", Match::exact).count() > 0;
    } catch (const std::exception&) {
        return true;  // unknown: the composer may still be there
    }
}

void PostComposer::write_diagnostic() {
    try {
        std::string dialog;
        auto dialogs = s_.tab().css("[role='dialog']");
        if (dialogs.count() > 0) dialog = dialogs.first().inner_text(1s);
        s_.say("(diag) url=" + last_chars(s_.tab().url(), 40) + " dialog='" +
               one_line(first_chars(dialog, 160)) + "'");
    } catch (const std::exception&) {
        // Only a diagnostic: the flow goes on without it.
    }
}

bool PostComposer::submit_and_confirm(SubmitStyle style,
                                      const std::optional<app::LocalDateTime>& schedule_dt,
                                      const app::StopFn& should_stop) {
    const bool video = style == SubmitStyle::video;
    const bool scheduling = schedule_dt.has_value();
    const std::string step = scheduling ? "schedule" : "publish";
    const std::vector<std::string> labels = s_.step_labels(step);
    std::string label =
        labels.empty() ? std::string(scheduling ? "Schedule" : "Publish") : labels.front();
    // The texts the composer shows once the post went out or was scheduled (the site texts'
    // "done" step of this flow).
    const std::vector<std::string> texts = s_.step_labels("done");
    auto confirmed = [&] { return success_seen(texts) || !composer_open(style, label); };
    bool seen = false;  // one of the labels was on the page

    // Until the press is taken: the button awaited (a video's time typed again once) and
    // pressed; a press that changed nothing on the page is made again.
    Budget budget(video ? _ws(180) : _ws(150));
    bool refilled = false, pressed = false;
    double noted = 0;  // when the "still disabled" line was last written
    do {
        if (should_stop && should_stop()) break;
        s_._dismiss_coachmarks(s_.tab());
        s_._scroll_to_publish(s_.tab());
        auto matches = submit_button(s_.tab(), label);
        for (const auto& l : labels) {
            auto m = submit_button(s_.tab(), l);
            if (m.count() == 0) continue;
            matches = m;
            label = l;
            break;
        }
        seen = seen || matches.count() > 0;
        if (matches.count() == 0) {
            s_.poll_pause(_w(2000));
            continue;
        }
        // Scheduling takes the footer's button, which comes after the schedule control.
        auto button = scheduling ? ComposerSession::_last_enabled(matches)
                                 : ComposerSession::_any_enabled(matches);
        if (!button) {
            if (video && scheduling && !refilled && budget.elapsed() > _ws(REFILL_AFTER_S)) {
                s_.say("Schedule still disabled \u2014 re-setting the time...");
                ScheduleControls(s_)._fill_datetime(*schedule_dt);
                refilled = true;
            }
            if (video && budget.elapsed() - noted > NOTE_EVERY_S) {
                s_.say("..." + label +
                       " button abhi disabled (video process ho raha hai), wait...");
                noted = budget.elapsed();
            }
            s_.poll_pause(_w(3000));
            continue;
        }
        const ComposerSession::Press press = s_.final_press(*button, label);
        if (press == ComposerSession::Press::cancelled) return false;
        if (press == ComposerSession::Press::failed) {
            s_.pause(_w(2000));
            continue;
        }
        if (press == ComposerSession::Press::nothing) {
            s_.say(label + " click \u2014 nothing changed on the page; pressing again.");
            continue;
        }
        pressed = true;
        s_.say(label + " click");
        break;
    } while (budget.left());

    // Once taken, the press is never repeated: no confirmation in time leaves the post
    // unconfirmed (it may be live).
    bool published = pressed && s_.await_confirmation(confirmed, _ws(CONFIRM_WAIT_S));
    _dbg(s_.tab(), video ? "vid_09_done" : "cp_09_done");
    if (!video) {
        try {
            s_.tab().press("Escape");
        } catch (const std::exception&) {
            // Only closes what may still be open; the outcome is decided.
        }
    }
    if (!published && pressed) {
        if (video) write_diagnostic();
        s_.say(label +
               " pressed once; no confirmation came \u2014 not pressed again (the post may "
               "be live).");
    } else if (!published && !(should_stop && should_stop())) {
        if (video && seen && scheduling)
            s_.say("(use a slightly later schedule time if the Schedule button stays inactive)");
        s_.fail_step(s_.flow(), step,
                     seen ? StepCause::stayed_disabled : StepCause::control_not_found, labels);
    }
    return published;
}

}  // namespace browser
