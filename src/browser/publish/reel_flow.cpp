// The reel flow: the reel composer is opened, the video attached and awaited, the caption
// and collaborator filled, and the Create / Edit / Share composer taken to its end.
#include "browser/publish/reel_flow.hpp"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "browser/account/account_check.hpp"
#include "browser/cdp/browser_error.hpp"
#include "browser/debug_capture.hpp"
#include "browser/publish/reel_composer.hpp"
#include "browser/site_texts.hpp"
#include "browser/timing.hpp"
#include "platform/path_text.hpp"

namespace browser {

using cdp::Match;
using namespace std::chrono_literals;

namespace {

// The longest wait for the page to ask for a file after the launcher was clicked. The error text
// in attach_video repeats the number, so the two change together.
constexpr auto CHOOSER_WAIT = 45s;

// Tells the flow when the page's file chooser has been answered.
struct ChooserSignal {
    std::mutex mu;
    std::condition_variable cv;
    // Written and read under `mu`. It stays true, so a chooser that opens before the wait begins
    // is not missed although its notification has already passed.
    bool opened = false;
};

}  // namespace

// Arms the chooser handler, clicks the first launcher text that matches and waits until the
// handler has answered with the file. The handler is taken off the tab on success and on failure
// alike. True means the path was handed over, not that the upload has ended; _post_reel waits for
// that separately.
bool ReelFlow::attach_video(const std::string& video_path) {
    cdp::Tab& t = s_.tab();
    // Shared with the handler, which holds its own reference: a late call still finds a live mutex
    // and flag after this method has returned.
    auto signal = std::make_shared<ChooserSignal>();
    const auto file = std::filesystem::absolute(platform::u8path(video_path));
    try {
        // Set before the click, so that a chooser opening at once already finds its handler.
        t.set_file_chooser_handler([signal, file](const cdp::FileChooserRequest&) {
            {
                // The inner scope releases the mutex before the notification, so the woken thread
                // does not block on it.
                std::lock_guard lock(signal->mu);
                signal->opened = true;
            }
            signal->cv.notify_all();
            return std::vector<std::filesystem::path>{file};
        });
        const std::vector<std::string> labels = site_labels("reel", "add_video");
        std::optional<cdp::Locator> launcher;
        for (const auto& label : labels) {
            auto matches = t.text(label);
            if (matches.count() > 0) {
                launcher = matches.first();
                break;
            }
        }
        if (!launcher) {
            t.remove_file_chooser_handler();
            _dbg(t, "04_addvideo_fail");
            s_.fail_step("reel", "add_video", StepCause::control_not_found, labels);
            return false;
        }
        launcher->click();
        std::unique_lock lock(signal->mu);
        // With a predicate, wait_for returns the predicate's last value: early wake-ups are
        // ignored, and false means the time ran out with no chooser.
        if (!signal->cv.wait_for(lock, CHOOSER_WAIT, [&] { return signal->opened; }))
            throw cdp::BrowserError("no file chooser opened within 45 s");
        // Released before the handler is removed, because the handler takes the same mutex.
        lock.unlock();
        t.remove_file_chooser_handler();
        s_.say("video set (file chooser).");
        return true;
    } catch (const std::exception& e) {
        try {
            t.remove_file_chooser_handler();
        } catch (const std::exception&) {
            // The tab may be gone; the failure below is what matters.
        }
        s_.say(std::string("add video failed: ") + e.what());
        _dbg(t, "04_addvideo_fail");
        return false;
    }
}

bool ReelFlow::run(const FlowPost& post) {
    return _post_reel(post.page_id, post.media_path, post.caption, post.schedule_dt,
                      post.should_stop);
}

// A missing video, an absent create control or a failed attachment ends the flow before
// ReelComposer can submit anything. The caption is optional by contrast: an error while typing it
// is swallowed and the flow goes on.
bool ReelFlow::_post_reel(const std::string& page_id, const std::optional<std::string>& video_path,
                          const std::string& caption,
                          const std::optional<app::LocalDateTime>& schedule_dt,
                          const app::StopFn& should_stop) {
    std::error_code ec;
    // The error_code overload makes an unreadable path count as missing instead of throwing.
    if (!video_path || !std::filesystem::exists(platform::u8path(*video_path), ec)) {
        s_.say("video missing: " + video_path.value_or(""));
        return false;
    }
    s_._open_composer(page_id, "reels_composer");
    _dbg(s_.tab(), "01_home");
    const std::vector<std::string> create = site_labels("reel", "create");
    if (!s_._ensure_created(create)) {
        s_.say("reel composer not ready \u2014 retrying once\u2026");
        s_.pause(_w(1500));
        s_._open_composer(page_id, "reels_composer");
        if (!s_._ensure_created(create)) {
            _dbg(s_.tab(), "02_nocreate");
            s_.fail_step("reel", "create", StepCause::control_not_found, create);
            return false;
        }
    }
    s_._wait_for_composer();
    _dbg(s_.tab(), "03_composer");

    if (!attach_video(*video_path)) return false;
    s_.pause(_w(4000));
    s_._wait_upload();
    _dbg(s_.tab(), "05_uploaded");

    if (!caption.empty()) {
        try {
            // The first role with a match gets the caption, in its last box; the loop ends there
            // so that the text is not typed twice.
            for (const auto& role : site_labels("reel", "caption")) {
                auto boxes = s_.tab().role(role);
                if (boxes.count() == 0) continue;
                boxes.last().click();
                s_.tab().keyboard().type(caption, key_delay(8), [this] { return s_.stopping(); });
                break;
            }
        } catch (const std::exception&) {
            // A reel may go out without its caption rather than not at all.
        }
    }
    if (!s_.collab().empty()) s_._add_collaborator(s_.collab());
    return ReelComposer(s_)._finish_reel(schedule_dt, should_stop);
}

}  // namespace browser
