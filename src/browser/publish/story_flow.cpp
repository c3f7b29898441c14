// The story flow: one photo or video through the story composer ("Create story"), always
// published at once. A story counts as shared only after its own "Share" was clicked in
// the story composer: a composer address that opens another composer has no "Create
// story" text either, and that must not pass for a shared story. The labels of every
// step (create, add_media, upload, share) and the composer's marker (open) come from the
// site-texts table.
#include "browser/publish/story_flow.hpp"

#include "browser/debug_capture.hpp"
#include "browser/publish/post_composer.hpp"
#include "browser/publish/poster_budget.hpp"
#include "browser/site_texts.hpp"
#include "browser/timing.hpp"

namespace browser {

using cdp::Match;
using namespace std::chrono_literals;

namespace {

// How long a counted "Share" may take to answer whether it is enabled.
constexpr auto STORY_ENABLED_CHECK = 1s;

// The share button and its label: the first label with a button of that name (exact),
// else the first with a text of that name (exact); an empty lookup when none is there.
std::pair<cdp::Locator, std::string> share_button(cdp::Tab& t,
                                                  const std::vector<std::string>& labels) {
    for (const auto& label : labels) {
        auto buttons = t.role("button", label, Match::exact);
        if (buttons.count() > 0) return {buttons, label};
    }
    for (const auto& label : labels) {
        auto texts = t.text(label, Match::exact);
        if (texts.count() > 0) return {texts, label};
    }
    const std::string first = labels.empty() ? std::string("Share") : labels.front();
    return {t.role("button", first, Match::exact), first};
}

// The story composer shows its marker ("Create story") while it is open.
bool story_composer_open(cdp::Tab& t, const std::vector<std::string>& markers) {
    try {
        for (const auto& m : markers)
            if (t.text(m).count() > 0) return true;
        return false;
    } catch (const std::exception&) {
        return true;  // unknown: not taken for gone
    }
}

}  // namespace

bool StoryFlow::run(const FlowPost& post) {
    return _post_story(post.page_id, post.media_path, post.caption, post.schedule_dt,
                       post.should_stop);
}

bool StoryFlow::_post_story(const std::string& page_id,
                            const std::optional<std::string>& media_path,
                            const std::string& /*caption: stories carry none*/,
                            const std::optional<app::LocalDateTime>& schedule_dt,
                            const app::StopFn& should_stop) {
    if (!media_file_exists(media_path)) {
        s_.say("story media missing: " + media_path.value_or(""));
        return false;
    }
    // As everywhere, an already open composer counts as ready without a click.
    if (!PostComposer(s_).reach(page_id, "story")) return false;
    const std::vector<std::string> launchers = s_.step_labels("add_media");
    if (!PostComposer(s_)._attach_media(*media_path, launchers, "story")) {
        _dbg(s_.tab(), "story_04_attach_fail");
        s_.fail_attach("story", "add_media", launchers);
        return false;
    }
    s_._wait_upload();
    _dbg(s_.tab(), "story_05_uploaded");
    if (schedule_dt) s_.say("note: publishing story now (schedule not used for stories).");

    const bool ok = share_story(should_stop);
    _dbg(s_.tab(), "story_09_done");
    if (!ok && !s_.failed_step()) s_.say("story publish not confirmed.");
    return ok;
}

bool StoryFlow::share_story(const app::StopFn& should_stop) {
    cdp::Tab& t = s_.tab();
    const std::vector<std::string> labels = site_labels("story", "share");
    const std::vector<std::string> markers = site_labels("story", "open");
    auto shared = [&] {
        try {
            return !story_composer_open(t, markers) || share_button(t, labels).first.count() == 0;
        } catch (const std::exception&) {
            return false;
        }
    };
    bool composer_seen = false;  // the story composer was open at some look
    bool share_seen = false;     // ... with a Share of its own, though never enabled
    Budget budget(_ws(120));
    while (budget.left() && !(should_stop && should_stop())) {
        // An announcement pop-up over the footer would take the click meant for "Share".
        s_._dismiss_coachmarks(t);
        std::optional<cdp::Locator> last;
        std::string label;
        try {
            const bool open = story_composer_open(t, markers);
            composer_seen = composer_seen || open;
            auto [share, found] = share_button(t, labels);
            // Nothing to click yet, or a "Share" that is not the story composer's.
            if (open && share.count() > 0) {
                share_seen = true;
                // The live button comes last, after a disabled duplicate.
                auto candidate = share.last();
                if (candidate.is_enabled(STORY_ENABLED_CHECK)) {
                    last = candidate;
                    label = found;
                }
            }
        } catch (const std::exception& e) {
            s_.say(std::string("story share: ") + e.what());
        }
        if (!last) {
            s_.poll_pause(_w(2000));
            continue;
        }
        const ComposerSession::Press press = s_.final_press(*last, label);
        if (press == ComposerSession::Press::cancelled) return false;
        if (press == ComposerSession::Press::failed) {
            s_.pause(_w(2000));
            continue;
        }
        if (press == ComposerSession::Press::nothing) {
            s_.say("Share (story) click \u2014 nothing changed on the page; pressing again.");
            continue;
        }
        s_.say("Share (story) clicked");
        // Pressed once: never again, whatever the wait brings.
        return s_.await_confirmation(shared, _ws(75));
    }
    // In the story composer without its Share: the step is named. Outside it (another
    // composer opened at the address), nothing of the story composer was seen to name.
    if (composer_seen && !(should_stop && should_stop()))
        s_.fail_step("story", "share",
                     share_seen ? StepCause::stayed_disabled : StepCause::control_not_found,
                     labels);
    return false;
}

}  // namespace browser
