// The video flow: a video as a feed post through the post composer ("Create post"), at
// once or at a scheduled time. The caption is typed first, the file attached through
// whatever upload control the composer shows, and the submit button awaited while
// Facebook processes the video. A video that Business Suite opens in the reel composer
// instead is finished as a reel.
#include "browser/publish/video_flow.hpp"

#include <algorithm>

#include "browser/debug_capture.hpp"
#include "browser/publish/post_composer.hpp"
#include "browser/publish/poster_budget.hpp"
#include "browser/publish/reel_composer.hpp"
#include "browser/publish/schedule_controls.hpp"
#include "browser/site_texts.hpp"
#include "browser/timing.hpp"

namespace browser {

using cdp::Match;

namespace {

// The message of an attach procedure that found no way to hand over the file.
class AttachFailed : public std::runtime_error {
  public:
    AttachFailed() : std::runtime_error("video attach failed (dropdown/dialog issue)") {}
};

}  // namespace

bool VideoFlow::run(const FlowPost& post) {
    return _post_video(post.page_id, post.media_path, post.caption, post.schedule_dt,
                       post.should_stop);
}

bool VideoFlow::_post_video(const std::string& page_id,
                            const std::optional<std::string>& video_path,
                            const std::string& caption,
                            const std::optional<app::LocalDateTime>& schedule_dt,
                            const app::StopFn& should_stop) {
    if (!media_file_exists(video_path)) {
        s_.say("video missing: " + video_path.value_or(""));
        return false;
    }
    if (!PostComposer(s_).reach(page_id, "vid")) return false;
    PostComposer(s_).type_in_editor(
        caption, {"caption typed.", "caption box (contenteditable) not found.", "caption: "});

    if (!attach_post_video(*video_path)) return false;
    s_._wait_upload();
    _dbg(s_.tab(), "vid_05_uploaded");

    if (ReelComposer(s_).showing()) {
        s_.say("video opened in the reel composer \u2014 finishing as a reel.");
        if (!s_.collab().empty()) s_._add_collaborator(s_.collab());
        return ReelComposer(s_)._finish_reel(schedule_dt, should_stop);
    }
    await_processing(should_stop);
    if (!s_.collab().empty()) s_._add_collaborator(s_.collab());
    // Without a schedule control nothing is filled; the submit step still looks only for
    // "Schedule", so the video is never published at once by mistake.
    if (schedule_dt && ScheduleControls(s_)._open_schedule()) {
        _dbg(s_.tab(), "vid_07_sched_ui");
        ScheduleControls(s_)._fill_datetime(*schedule_dt);
        PostComposer(s_).settle_schedule_fields();
        _dbg(s_.tab(), "vid_08_sched_set");
    }
    return PostComposer(s_).submit_and_confirm(SubmitStyle::video, schedule_dt, should_stop);
}

bool VideoFlow::attach_post_video(const std::string& video_path) {
    try {
        cdp::Tab& t = s_.tab();
        AttachPlan plan;
        // The first label as a button, the selectors, then every label as button and text.
        const std::vector<std::string> labels = s_.step_labels("add_video");
        if (!labels.empty()) plan.launchers.push_back(t.role("button", labels.front()));
        for (const auto& selector : s_.step_labels("add_video_selector"))
            plan.launchers.push_back(t.css(selector));
        for (size_t i = 0; i < labels.size(); ++i) {
            if (i > 0) plan.launchers.push_back(t.role("button", labels[i]));
            plan.launchers.push_back(t.text(labels[i]));
        }
        // A video's menu offers no photo items.
        for (const auto& item : s_.step_labels("upload"))
            if (item.find("photo") == std::string::npos) plan.item_labels.push_back(item);
        plan.input_line = "video attached (input).";
        plan.chooser_line = "video attached (file chooser handled).";
        plan.menu_capture = "vid_04_menu";
        if (!PostComposer(s_).attach_file(plan, video_path)) throw AttachFailed();
        s_.say("upload wait...");
        return true;
    } catch (const std::exception& e) {
        s_.say(std::string("attach video failed: ") + e.what());
        _dbg(s_.tab(), "vid_04_attach_fail");
        s_.fail_attach(s_.flow(), "add_video", s_.step_labels("add_video"));
        return false;
    }
}

// Waits while Facebook processes the video: its submit button stays disabled meanwhile.
// A wait that ends by its budget or by a stop is not a failure; the submit step decides.
void VideoFlow::await_processing(const app::StopFn& should_stop) {
    s_.say("video processing \u2014 button enable ka wait...");
    Budget budget(std::min(_ws(480), 420.0));
    double noted = 0;  // when the "still processing" line was last written
    while (budget.left() && !(should_stop && should_stop())) {
        s_._dismiss_coachmarks(s_.tab());
        s_._scroll_to_publish(s_.tab());
        int count = -1;
        std::optional<cdp::Locator> ready;
        try {
            auto candidates = s_.tab().role("button", "Publish", Match::exact);
            if (candidates.count() == 0)
                candidates = s_.tab().role("button", "Schedule", Match::exact);
            if (candidates.count() == 0) candidates = s_.tab().text("Publish", Match::exact);
            count = candidates.count();
            ready = ComposerSession::_any_enabled(candidates);
        } catch (const std::exception&) {
            count = -1;  // counted as unknown; the next pass looks again
        }
        if (ready) {
            s_.say("video ready \u2014 button enabled.");
            break;
        }
        if (budget.elapsed() - noted > NOTE_EVERY_S) {
            s_.say("...video process ho raha hai (button matches=" + std::to_string(count) +
                   ")...");
            noted = budget.elapsed();
        }
        s_.poll_pause(_w(4000));
    }
    _dbg(s_.tab(), "vid_06_ready");
}

}  // namespace browser
