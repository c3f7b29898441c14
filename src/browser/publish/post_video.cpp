// The video flow: a video as a feed post through the post composer ("Create post"), at
// once or at a scheduled time. The caption is typed first, the file attached through
// whatever upload control the composer shows, and the submit button awaited while
// Facebook processes the video. A video that Business Suite opens in the reel composer
// instead is finished as a reel.
#include <algorithm>

#include "browser/debug_capture.hpp"
#include "browser/publish/post_feed_attach.hpp"
#include "browser/publish/poster.hpp"
#include "browser/publish/poster_budget.hpp"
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

bool Poster::_post_video(const std::string& page_id, const std::optional<std::string>& video_path,
                         const std::string& caption,
                         const std::optional<app::LocalDateTime>& schedule_dt,
                         const app::StopFn& should_stop) {
    if (!media_file_exists(video_path)) {
        say("video missing: " + video_path.value_or(""));
        return false;
    }
    if (!reach_post_composer(page_id, "vid")) return false;
    type_in_editor(caption,
                   {"caption typed.", "caption box (contenteditable) not found.", "caption: "});

    if (!attach_post_video(*video_path)) return false;
    _wait_upload();
    _dbg(tab(), "vid_05_uploaded");

    if (opened_as_reel()) {
        say("video opened in the reel composer \u2014 finishing as a reel.");
        if (!collab_.empty()) _add_collaborator(collab_);
        return _finish_reel(schedule_dt, should_stop);
    }
    await_processing(should_stop);
    if (!collab_.empty()) _add_collaborator(collab_);
    // Without a schedule control nothing is filled; the submit step still looks only for
    // "Schedule", so the video is never published at once by mistake.
    if (schedule_dt && _open_schedule()) {
        _dbg(tab(), "vid_07_sched_ui");
        _fill_datetime(*schedule_dt);
        settle_schedule_fields();
        _dbg(tab(), "vid_08_sched_set");
    }
    return submit_and_confirm(SubmitStyle::video, schedule_dt, should_stop);
}

bool Poster::attach_post_video(const std::string& video_path) {
    try {
        cdp::Tab& t = tab();
        AttachPlan plan;
        // The first label as a button, the selectors, then every label as button and text.
        const std::vector<std::string> labels = step_labels("add_video");
        if (!labels.empty()) plan.launchers.push_back(t.role("button", labels.front()));
        for (const auto& selector : step_labels("add_video_selector"))
            plan.launchers.push_back(t.css(selector));
        for (size_t i = 0; i < labels.size(); ++i) {
            if (i > 0) plan.launchers.push_back(t.role("button", labels[i]));
            plan.launchers.push_back(t.text(labels[i]));
        }
        // A video's menu offers no photo items.
        for (const auto& item : step_labels("upload"))
            if (item.find("photo") == std::string::npos) plan.item_labels.push_back(item);
        plan.input_line = "video attached (input).";
        plan.chooser_line = "video attached (file chooser handled).";
        plan.menu_capture = "vid_04_menu";
        if (!attach_file(plan, video_path)) throw AttachFailed();
        say("upload wait...");
        return true;
    } catch (const std::exception& e) {
        say(std::string("attach video failed: ") + e.what());
        _dbg(tab(), "vid_04_attach_fail");
        fail_attach(flow_, "add_video", step_labels("add_video"));
        return false;
    }
}

bool Poster::opened_as_reel() {
    try {
        for (const auto& label : site_labels("reel", "create"))
            if (tab().text(label).count() > 0) return true;
        for (const auto& label : site_labels("reel", "next"))
            if (tab().role("button", label, Match::exact).count() > 0) return true;
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

// Waits while Facebook processes the video: its submit button stays disabled meanwhile.
// A wait that ends by its budget or by a stop is not a failure; the submit step decides.
void Poster::await_processing(const app::StopFn& should_stop) {
    say("video processing \u2014 button enable ka wait...");
    Budget budget(std::min(_ws(480), 420.0));
    double noted = 0;  // when the "still processing" line was last written
    while (budget.left() && !(should_stop && should_stop())) {
        _dismiss_coachmarks(tab());
        _scroll_to_publish(tab());
        int count = -1;
        std::optional<cdp::Locator> ready;
        try {
            auto candidates = tab().role("button", "Publish", Match::exact);
            if (candidates.count() == 0)
                candidates = tab().role("button", "Schedule", Match::exact);
            if (candidates.count() == 0) candidates = tab().text("Publish", Match::exact);
            count = candidates.count();
            ready = _any_enabled(candidates);
        } catch (const std::exception&) {
            count = -1;  // counted as unknown; the next pass looks again
        }
        if (ready) {
            say("video ready \u2014 button enabled.");
            break;
        }
        if (budget.elapsed() - noted > NOTE_EVERY_S) {
            say("...video process ho raha hai (button matches=" + std::to_string(count) + ")...");
            noted = budget.elapsed();
        }
        poll_pause(_w(4000));
    }
    _dbg(tab(), "vid_06_ready");
}

}  // namespace browser
