// The attach procedure of the post and story composers. Business Suite shows one of
// several upload controls: a file input that is already on the page, a menu whose item
// opens the system's file chooser, or a launcher that opens the chooser by itself. A
// file-chooser handler answers any chooser for the length of the procedure, while the
// flow looks for an input or an upload item.
#include "browser/post_feed_attach.hpp"

#include <filesystem>
#include <memory>
#include <mutex>

#include "browser/debug_capture.hpp"
#include "browser/poster.hpp"
#include "browser/poster_budget.hpp"
#include "browser/site_texts.hpp"
#include "browser/timing.hpp"
#include "platform/path_text.hpp"

namespace browser {

using namespace std::chrono_literals;

namespace {

// Seconds after which the launcher is clicked again while nothing has shown up.
constexpr double RELAUNCH_AFTER_S = 5;

// What the file-chooser handler shares with the flow. The handler runs on the
// connection's event thread, so it only records; the flow's thread writes its lines,
// since the log belongs to the flow.
struct ChooserState {
    std::mutex mu;  // guards attached and lines
    bool attached = false;
    std::vector<std::string> lines;
};

// Removes the tab's file-chooser handler when the procedure ends, however it ends.
class ChooserHandlerScope {
  public:
    explicit ChooserHandlerScope(cdp::Tab& tab) : tab_(tab) {}
    ~ChooserHandlerScope() {
        try {
            tab_.remove_file_chooser_handler();
        } catch (const std::exception&) {
            // The tab may be gone already; then so is its handler.
        }
    }
    ChooserHandlerScope(const ChooserHandlerScope&) = delete;
    ChooserHandlerScope& operator=(const ChooserHandlerScope&) = delete;

  private:
    cdp::Tab& tab_;
};

// The upload item of an open menu: the first label with a match, else the first menu item.
std::optional<cdp::Locator> upload_item(cdp::Tab& tab, const std::vector<std::string>& labels) {
    for (const auto& label : labels) {
        auto matches = tab.text(label);
        if (matches.count() > 0) return matches.first();
    }
    auto items = tab.role("menuitem");
    if (items.count() > 0) return items.first();
    return std::nullopt;
}

}  // namespace

bool media_file_exists(const std::optional<std::string>& path) {
    std::error_code ec;
    return path && std::filesystem::exists(platform::u8path(*path), ec);
}

bool Poster::attach_file(const AttachPlan& plan, const std::string& path) {
    cdp::Tab& t = tab();
    const auto file = std::filesystem::absolute(platform::u8path(path));
    auto state = std::make_shared<ChooserState>();
    ChooserHandlerScope scope(t);
    t.set_file_chooser_handler(
        [state, file, line = plan.chooser_line](const cdp::FileChooserRequest&) {
            std::lock_guard lock(state->mu);
            state->attached = true;
            state->lines.push_back(line);
            return std::vector<std::filesystem::path>{file};
        });
    // Writes what the handler recorded; true once the file was handed over.
    auto attached = [&] {
        std::vector<std::string> lines;
        bool done = false;
        {
            std::lock_guard lock(state->mu);
            lines.swap(state->lines);
            done = state->attached;
        }
        for (const auto& l : lines) say(l);
        return done;
    };
    auto click_launcher = [&] {
        for (const auto& lookup : plan.launchers) {
            try {
                if (lookup.count() == 0) continue;
                lookup.first().force_click(4s);
                return;
            } catch (const std::exception&) {
                // This form would not take the click; the next one may.
            }
        }
    };

    click_launcher();
    Budget since_launch(RELAUNCH_AFTER_S);
    std::optional<cdp::Locator> item;
    Budget search(_ws(30));
    while (search.left() && !attached()) {
        auto inputs = t.css("input[type='file']");
        if (inputs.count() > 0) {
            try {
                inputs.first().set_input_files({file});
                {
                    std::lock_guard lock(state->mu);
                    state->attached = true;
                }
                say(plan.input_line);
                break;
            } catch (const std::exception&) {
                // An input that refuses the file: an upload item may still open a chooser.
            }
        }
        item = upload_item(t, plan.item_labels);
        if (item) break;
        if (!since_launch.left()) {
            click_launcher();
            since_launch = Budget(RELAUNCH_AFTER_S);
        }
        poll_pause(_w(700));
    }
    _dbg(t, plan.menu_capture);

    if (!attached() && item) {
        try {
            item->force_click(6s);
        } catch (const std::exception& e) {
            say(std::string("upload item click: ") + e.what());
        }
    }
    Budget chooser(_ws(25));
    while (!attached() && chooser.left()) poll_pause(_w(500));
    return attached();
}

bool Poster::_attach_media(const std::string& media_path, const std::vector<std::string>& labels,
                           const std::string& flow) {
    cdp::Tab& t = tab();
    AttachPlan plan;
    for (const auto& label : labels) {
        plan.launchers.push_back(t.role("button", label));
        plan.launchers.push_back(t.text(label));
    }
    // The photo composer's launcher selectors serve the story composer as well.
    for (const auto& selector : site_labels("image", "add_photo_selector"))
        plan.launchers.push_back(t.css(selector));
    plan.item_labels = site_labels(flow, "upload");
    if (plan.item_labels.empty()) plan.item_labels = site_labels("image", "upload");
    plan.input_line = "media attached (input).";
    plan.chooser_line = "media attached (file chooser handled).";
    plan.menu_capture = "cp_04_attach_menu";
    return attach_file(plan, media_path);
}

}  // namespace browser
