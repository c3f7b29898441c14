// Photo and text posts through the post composer: "Create post" opened with the text
// typed first, the photo attached (for photos), and the publish-or-schedule tail.
#include "app/json_util.hpp"
#include "browser/debug_capture.hpp"
#include "browser/publish/post_feed_attach.hpp"
#include "browser/publish/poster.hpp"
#include "browser/timing.hpp"

namespace browser {

using namespace std::chrono_literals;

void Poster::type_in_editor(const std::string& text, const EditorLines& lines) {
    if (text.empty()) return;
    try {
        auto editor = tab().editor();
        if (editor.count() == 0) {
            say(lines.missing);
            return;
        }
        editor.click();
        pause(_w(500));
        if (!tab().keyboard().type(text, key_delay(8), [this] { return stopping(); })) return;
        say(lines.typed);
    } catch (const std::exception& e) {
        say(std::string(lines.error_prefix) + e.what());
    }
}

// A click in the editor takes the focus out of the date and time fields, so that the
// composer takes their values in.
void Poster::settle_schedule_fields() {
    try {
        auto editor = tab().editor();
        if (editor.count() > 0) editor.click();
    } catch (const std::exception&) {
        // The fields keep what was typed; the submit step shows whether it was taken.
    }
    pause(_w(800));
}

// Opens the post composer's address, makes sure a composer is open (clicking one of the
// flow's launcher labels when not), and waits for it; the captures are tagged
// "{tag}_01_home", "{tag}_02_nocreate" and "{tag}_03_composer".
bool Poster::reach_post_composer(const std::string& page_id, const std::string& tag) {
    _open_composer(page_id);
    _dbg(tab(), tag + "_01_home");
    const std::vector<std::string> labels = step_labels("create");
    if (!_ensure_created(labels)) {
        _dbg(tab(), tag + "_02_nocreate");
        fail_step(flow_, "create", StepCause::control_not_found, labels);
        return false;
    }
    _wait_for_composer();
    _dbg(tab(), tag + "_03_composer");
    return true;
}

bool Poster::_open_create_post(const std::string& page_id, const std::string& caption) {
    if (!reach_post_composer(page_id, "cp")) return false;
    type_in_editor(caption, {"text typed.", "text box (contenteditable) not found.", "text: "});
    return true;
}

bool Poster::_finalize_post(const std::optional<app::LocalDateTime>& schedule_dt,
                            const app::StopFn& should_stop) {
    // Without a schedule control nothing is filled; the submit step still looks only for
    // "Schedule", so a scheduled post is never published at once by mistake.
    if (schedule_dt && _open_schedule()) {
        _fill_datetime(*schedule_dt);
        settle_schedule_fields();
    }
    return submit_and_confirm(SubmitStyle::post, schedule_dt, should_stop);
}

bool Poster::_post_image(const std::string& page_id, const std::optional<std::string>& image_path,
                         const std::string& caption,
                         const std::optional<app::LocalDateTime>& schedule_dt,
                         const app::StopFn& should_stop) {
    if (!media_file_exists(image_path)) {
        say("image missing: " + image_path.value_or(""));
        return false;
    }
    if (!_open_create_post(page_id, caption)) return false;
    const std::vector<std::string> launchers = step_labels("add_photo");
    if (!_attach_media(*image_path, launchers, flow_)) {
        _dbg(tab(), "cp_img_attach_fail");
        fail_attach(flow_, "add_photo", launchers);
        return false;
    }
    _wait_upload();
    _dbg(tab(), "cp_img_uploaded");
    return _finalize_post(schedule_dt, should_stop);
}

bool Poster::_post_text(const std::string& page_id, const std::string& text,
                        const std::optional<app::LocalDateTime>& schedule_dt,
                        const app::StopFn& should_stop) {
    if (app::trim(text).empty()) {
        say("text empty \u2014 skipping.");
        return false;
    }
    if (!_open_create_post(page_id, text)) return false;
    _dbg(tab(), "cp_txt_ready");
    return _finalize_post(schedule_dt, should_stop);
}

}  // namespace browser
