// The post composer's own steps: reaching it, typing into its editor, and taking the focus
// out of its schedule fields.
#include "browser/publish/post_composer.hpp"

#include "browser/debug_capture.hpp"
#include "browser/timing.hpp"

namespace browser {

void PostComposer::type_in_editor(const std::string& text, const EditorLines& lines) {
    if (text.empty()) return;
    try {
        auto editor = s_.tab().editor();
        if (editor.count() == 0) {
            s_.say(lines.missing);
            return;
        }
        editor.click();
        s_.pause(_w(500));
        if (!s_.tab().keyboard().type(text, key_delay(8), [this] { return s_.stopping(); })) return;
        s_.say(lines.typed);
    } catch (const std::exception& e) {
        s_.say(std::string(lines.error_prefix) + e.what());
    }
}

// A click in the editor takes the focus out of the date and time fields, so that the
// composer takes their values in.
void PostComposer::settle_schedule_fields() {
    try {
        auto editor = s_.tab().editor();
        if (editor.count() > 0) editor.click();
    } catch (const std::exception&) {
        // The fields keep what was typed; the submit step shows whether it was taken.
    }
    s_.pause(_w(800));
}

// Opens the post composer's address, makes sure a composer is open (clicking one of the
// flow's launcher labels when not), and waits for it; the captures are tagged
// "{tag}_01_home", "{tag}_02_nocreate" and "{tag}_03_composer".
bool PostComposer::reach(const std::string& page_id, const std::string& tag) {
    s_._open_composer(page_id);
    _dbg(s_.tab(), tag + "_01_home");
    const std::vector<std::string> labels = s_.step_labels("create");
    if (!s_._ensure_created(labels)) {
        _dbg(s_.tab(), tag + "_02_nocreate");
        s_.fail_step(s_.flow(), "create", StepCause::control_not_found, labels);
        return false;
    }
    s_._wait_for_composer();
    _dbg(s_.tab(), tag + "_03_composer");
    return true;
}

}  // namespace browser
