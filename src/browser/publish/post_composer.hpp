// The post composer ("Create post") as the feed, video and story flows use it: reaching it,
// typing into its editor, handing it a file through whatever upload control it shows, and
// submitting and confirming it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/clock.hpp"
#include "browser/cdp/locator.hpp"
#include "browser/publish/composer_session.hpp"

namespace browser {

// How a file reaches the post and story composers: the launcher to click, the upload
// items of the menu it opens, and the lines and capture of the procedure.
struct AttachPlan {
    // Launcher lookups, in order: the first with a match gets its first match clicked.
    std::vector<cdp::Locator> launchers;
    // Texts of the upload item, in order; the first role menuitem serves when none matches.
    std::vector<std::string> item_labels;
    std::string input_line;    // logged when the page's file input took the file
    std::string chooser_line;  // logged when the page's file chooser was answered
    std::string menu_capture;  // capture tag after the search for an input or an item
};

// True when a media path is given and a file exists there.
bool media_file_exists(const std::optional<std::string>& path);

// Which flow's rules the post composer's submit loop follows.
// Both press once: a press the page took is never repeated; only a press that visibly did
// nothing is made again, within the budget.
enum class SubmitStyle {
    video,  // the time typed again once, the address looked at
    post,   // photos and text posts: Escape at the end
};

// The lines of one caption step in the post composer.
struct EditorLines {
    const char* typed;         // after the text was typed
    const char* missing;       // when there is no editor
    const char* error_prefix;  // before the error's message
};

class PostComposer {
  public:
    explicit PostComposer(ComposerSession& session) : s_(session) {}

    // Opens the post composer's address and makes sure a composer is open (clicking one of
    // the flow's "create" labels when not); a failure is the "create" step's.
    bool reach(const std::string& page_id, const std::string& tag);
    // Types `text` into the composer's editor; the lines say how it went.
    void type_in_editor(const std::string& text, const EditorLines& lines);
    // Takes the focus out of the date and time fields, so that the composer takes them in.
    void settle_schedule_fields();
    // Hands a photo or video to the post or story composer; true when the page took it.
    // `labels` are the launchers; the upload menu's items are `flow`'s "upload" step.
    bool _attach_media(const std::string& media_path, const std::vector<std::string>& labels,
                       const std::string& flow = "image");
    // Hands a file over by `plan`; true once the page's input or file chooser took it.
    bool attach_file(const AttachPlan& plan, const std::string& path);
    // Publishes (or, with a time, schedules) the open post composer and confirms it.
    bool submit_and_confirm(SubmitStyle style, const std::optional<app::LocalDateTime>& schedule_dt,
                            const app::StopFn& should_stop);

  private:
    bool success_seen(const std::vector<std::string>& texts);
    bool composer_open(SubmitStyle style, const std::string& label);
    void write_diagnostic();

    ComposerSession& s_;
};

}  // namespace browser
