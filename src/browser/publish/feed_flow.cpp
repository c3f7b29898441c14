// Photo and text posts through the post composer: "Create post" opened with the text
// typed first, the photo attached (for photos), and the publish-or-schedule tail.
#include "browser/publish/feed_flow.hpp"

#include "app/json_util.hpp"
#include "browser/debug_capture.hpp"
#include "browser/publish/post_composer.hpp"
#include "browser/publish/schedule_controls.hpp"
#include "browser/timing.hpp"

namespace browser {

using namespace std::chrono_literals;

// The kind table's media column decides: a kind with media none is posted as text and its
// media_path is never looked at, while every other kind takes the photo route and needs a file.
bool FeedFlow::run(const FlowPost& post) {
    if (app::kind_row(post.kind).media == app::KindMedia::none)
        return _post_text(post.page_id, post.caption, post.schedule_dt, post.should_stop);
    return _post_image(post.page_id, post.media_path, post.caption, post.schedule_dt,
                       post.should_stop);
}

bool FeedFlow::_open_create_post(const std::string& page_id, const std::string& caption) {
    if (!PostComposer(s_).reach(page_id, "cp")) return false;
    // Each PostComposer is a temporary over the same session, so the open composer carries over
    // between steps through the session's tab, not through this object.
    PostComposer(s_).type_in_editor(
        caption, {"text typed.", "text box (contenteditable) not found.", "text: "});
    return true;
}

bool FeedFlow::_finalize_post(const std::optional<app::LocalDateTime>& schedule_dt,
                              const app::StopFn& should_stop) {
    // Without a schedule control nothing is filled; the submit step still looks only for
    // "Schedule", so a scheduled post is never published at once by mistake.
    if (schedule_dt && ScheduleControls(s_)._open_schedule()) {
        ScheduleControls(s_)._fill_datetime(*schedule_dt);
        PostComposer(s_).settle_schedule_fields();
    }
    // The time is handed on even when no schedule control opened, because the submit step picks
    // its button by it.
    return PostComposer(s_).submit_and_confirm(SubmitStyle::post, schedule_dt, should_stop);
}

bool FeedFlow::_post_image(const std::string& page_id, const std::optional<std::string>& image_path,
                           const std::string& caption,
                           const std::optional<app::LocalDateTime>& schedule_dt,
                           const app::StopFn& should_stop) {
    // Tested before the tab is touched, so a missing file costs no page load; the *image_path
    // below relies on this test having turned away an empty optional.
    if (!media_file_exists(image_path)) {
        s_.say("image missing: " + image_path.value_or(""));
        return false;
    }
    if (!_open_create_post(page_id, caption)) return false;
    // The same list serves the attach and, if that fails, fail_attach, which checks these
    // launchers to blame either "add_photo" or "upload".
    const std::vector<std::string> launchers = s_.step_labels("add_photo");
    if (!PostComposer(s_)._attach_media(*image_path, launchers, s_.flow())) {
        _dbg(s_.tab(), "cp_img_attach_fail");
        s_.fail_attach(s_.flow(), "add_photo", launchers);
        return false;
    }
    s_._wait_upload();
    _dbg(s_.tab(), "cp_img_uploaded");
    return _finalize_post(schedule_dt, should_stop);
}

bool FeedFlow::_post_text(const std::string& page_id, const std::string& text,
                          const std::optional<app::LocalDateTime>& schedule_dt,
                          const app::StopFn& should_stop) {
    // Trimmed only for the test: a text of blanks and line ends stops here, while " hi " is passed
    // on with its blanks. A photo's caption has no such test and may be empty.
    if (app::trim(text).empty()) {
        s_.say("text empty \u2014 skipping.");
        return false;
    }
    if (!_open_create_post(page_id, text)) return false;
    _dbg(s_.tab(), "cp_txt_ready");
    return _finalize_post(schedule_dt, should_stop);
}

}  // namespace browser
