// The story flow: one photo or video through the story composer ("Create story"), always
// published at once. A story counts as shared only after its own "Share" was clicked in
// the story composer: a composer address that opens another composer has no "Create
// story" text either, and that must not pass for a shared story.
#include "browser/debug_capture.hpp"
#include "browser/post_feed_attach.hpp"
#include "browser/poster.hpp"
#include "browser/poster_budget.hpp"
#include "browser/timing.hpp"

namespace browser {

using cdp::Match;
using namespace std::chrono_literals;

namespace {

// How long a counted "Share" may take to answer whether it is enabled.
constexpr auto STORY_ENABLED_CHECK = 1s;

// The share button: role button "Share" (exact) when there is one, else text "Share" (exact).
cdp::Locator share_button(cdp::Tab& t) {
    auto buttons = t.role("button", "Share", Match::exact);
    return buttons.count() > 0 ? buttons : t.text("Share", Match::exact);
}

// The story composer shows "Create story" while it is open.
bool story_composer_open(cdp::Tab& t) {
    try {
        return t.text("Create story").count() > 0;
    } catch (const std::exception&) {
        return true;  // unknown: not taken for gone
    }
}

}  // namespace

bool Poster::_post_story(const std::string& page_id, const std::optional<std::string>& media_path,
                         const std::string& /*caption: stories carry none*/,
                         const std::optional<app::LocalDateTime>& schedule_dt,
                         const app::StopFn& should_stop) {
    if (!media_file_exists(media_path)) {
        say("story media missing: " + media_path.value_or(""));
        return false;
    }
    // As everywhere, an already open composer counts as ready without a click.
    if (!reach_post_composer(page_id, {"Create story", "Add to story", "Story"},
                             "'Create story' not found.", "story"))
        return false;
    if (!_attach_media(*media_path, {"Add photo", "Add video", "Add photos", "Photo", "Video"})) {
        say("story media attach failed.");
        _dbg(tab(), "story_04_attach_fail");
        return false;
    }
    _wait_upload();
    _dbg(tab(), "story_05_uploaded");
    if (schedule_dt) say("note: publishing story now (schedule not used for stories).");

    const bool ok = share_story(should_stop);
    _dbg(tab(), "story_09_done");
    if (!ok) say("story publish not confirmed.");
    return ok;
}

bool Poster::share_story(const app::StopFn& should_stop) {
    cdp::Tab& t = tab();
    auto shared = [&] {
        try {
            return !story_composer_open(t) || share_button(t).count() == 0;
        } catch (const std::exception&) {
            return false;
        }
    };
    Budget budget(_ws(120));
    while (budget.left() && !(should_stop && should_stop())) {
        // An announcement pop-up over the footer would take the click meant for "Share".
        _dismiss_coachmarks(t);
        std::optional<cdp::Locator> last;
        try {
            auto share = share_button(t);
            // Nothing to click yet, or a "Share" that is not the story composer's.
            if (share.count() > 0 && story_composer_open(t)) {
                // The live button comes last, after a disabled duplicate.
                auto candidate = share.last();
                if (candidate.is_enabled(STORY_ENABLED_CHECK)) last = candidate;
            }
        } catch (const std::exception& e) {
            say(std::string("story share: ") + e.what());
        }
        if (!last) {
            poll_pause(_w(2000));
            continue;
        }
        const Press press = final_press(*last, "Share");
        if (press == Press::cancelled) return false;
        if (press == Press::failed) {
            pause(_w(2000));
            continue;
        }
        if (press == Press::nothing) {
            say("Share (story) click \u2014 nothing changed on the page; pressing again.");
            continue;
        }
        say("Share (story) clicked");
        // Pressed once: never again, whatever the wait brings.
        return await_confirmation(shared, _ws(75));
    }
    return false;
}

}  // namespace browser
