// The reel flow: the reel composer is opened, the video attached and awaited, the caption
// and collaborator filled, and the Create / Edit / Share composer taken to its end
// (`_finish_reel`, which videos that open in the reel composer use as well).
#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "browser/account_check.hpp"
#include "browser/cdp/browser_error.hpp"
#include "browser/debug_capture.hpp"
#include "browser/poster.hpp"
#include "browser/poster_budget.hpp"
#include "browser/site_texts.hpp"
#include "browser/timing.hpp"
#include "platform/path_text.hpp"

namespace browser {

using cdp::Match;
using namespace std::chrono_literals;

namespace {

constexpr auto CHOOSER_WAIT = 45s;

// Tells the flow when the page's file chooser has been answered.
struct ChooserSignal {
    std::mutex mu;
    std::condition_variable cv;
    bool opened = false;
};

}  // namespace

bool Poster::attach_video(const std::string& video_path) {
    cdp::Tab& t = tab();
    auto signal = std::make_shared<ChooserSignal>();
    const auto file = std::filesystem::absolute(platform::u8path(video_path));
    try {
        t.set_file_chooser_handler([signal, file](const cdp::FileChooserRequest&) {
            {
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
            fail_step("reel", "add_video", StepCause::control_not_found, labels);
            return false;
        }
        launcher->click();
        std::unique_lock lock(signal->mu);
        if (!signal->cv.wait_for(lock, CHOOSER_WAIT, [&] { return signal->opened; }))
            throw cdp::BrowserError("no file chooser opened within 45 s");
        lock.unlock();
        t.remove_file_chooser_handler();
        say("video set (file chooser).");
        return true;
    } catch (const std::exception& e) {
        try {
            t.remove_file_chooser_handler();
        } catch (const std::exception&) {
            // The tab may be gone; the failure below is what matters.
        }
        say(std::string("add video failed: ") + e.what());
        _dbg(t, "04_addvideo_fail");
        return false;
    }
}

bool Poster::_post_reel(const std::string& page_id, const std::optional<std::string>& video_path,
                        const std::string& caption,
                        const std::optional<app::LocalDateTime>& schedule_dt,
                        const app::StopFn& should_stop) {
    std::error_code ec;
    if (!video_path || !std::filesystem::exists(platform::u8path(*video_path), ec)) {
        say("video missing: " + video_path.value_or(""));
        return false;
    }
    _open_composer(page_id, "reels_composer");
    _dbg(tab(), "01_home");
    const std::vector<std::string> create = site_labels("reel", "create");
    if (!_ensure_created(create)) {
        say("reel composer not ready \u2014 retrying once\u2026");
        pause(_w(1500));
        _open_composer(page_id, "reels_composer");
        if (!_ensure_created(create)) {
            _dbg(tab(), "02_nocreate");
            fail_step("reel", "create", StepCause::control_not_found, create);
            return false;
        }
    }
    _wait_for_composer();
    _dbg(tab(), "03_composer");

    if (!attach_video(*video_path)) return false;
    pause(_w(4000));
    _wait_upload();
    _dbg(tab(), "05_uploaded");

    if (!caption.empty()) {
        try {
            for (const auto& role : site_labels("reel", "caption")) {
                auto boxes = tab().role(role);
                if (boxes.count() == 0) continue;
                boxes.last().click();
                tab().keyboard().type(caption, key_delay(8), [this] { return stopping(); });
                break;
            }
        } catch (const std::exception&) {
            // A reel may go out without its caption rather than not at all.
        }
    }
    if (!collab_.empty()) _add_collaborator(collab_);
    return _finish_reel(schedule_dt, should_stop);
}

bool Poster::_finish_reel(const std::optional<app::LocalDateTime>& schedule_dt,
                          const app::StopFn& should_stop) {
    if (!advance_reel(should_stop)) return false;
    // The result is not consulted: the submit step then looks only for schedule buttons, so
    // a reel whose time could not be set fails there instead of going out at once.
    if (schedule_dt) _set_schedule(*schedule_dt);
    if (!submit_reel(schedule_dt.has_value())) return false;
    return confirm_reel();
}

// Stage 1: "Next" until the Share step. False only when a stop was asked for.
bool Poster::advance_reel(const app::StopFn& should_stop) {
    Budget budget(std::min(_ws(600), 420.0));
    double noted = 0;  // when the "still processing" line was last written
    const std::vector<std::string> labels = site_labels("reel", "next");
    do {
        if (should_stop && should_stop()) return false;
        _dismiss_coachmarks(tab());
        _scroll_to_publish(tab());
        std::optional<cdp::Locator> next;
        for (const auto& label : labels) {
            if (!next) next = _last_enabled(tab().role("button", label, Match::exact));
            if (!next) next = _last_enabled(tab().text(label, Match::exact));
        }
        if (next) {
            try {
                next->scroll_into_view(2s);
                next->click(6s);
                say("Next clicked.");
                pause(_w(3000));
                _dbg(tab(), "06_next");
                continue;
            } catch (const std::exception& e) {
                say(std::string("Next click failed: ") + e.what());
            }
        }
        int left = 0;
        try {
            for (const auto& label : labels) {
                if (left == 0) left = tab().role("button", label, Match::exact).count();
                if (left == 0) left = tab().text(label, Match::exact).count();
            }
        } catch (const std::exception&) {
            left = 0;
        }
        if (left == 0) {
            say("no 'Next' left \u2014 at the Share step.");
            return true;
        }
        if (budget.elapsed() - noted > 25) {
            say("'Next' disabled \u2014 video abhi process ho raha hai (wait)...");
            noted = budget.elapsed();
        }
        pause(_w(4000));
    } while (budget.left());
    return true;
}

// Stage 3: the first enabled submit button of the mode, pressed once (again only when the
// press changed nothing on the page).
bool Poster::submit_reel(bool scheduled) {
    // The reel composer's labels, also for a video that opened in it.
    const std::string step = scheduled ? "schedule" : "share";
    const std::vector<std::string> labels = site_labels("reel", step);
    bool present = false;  // some label matched, though never enabled
    Budget budget(_ws(45));
    do {
        _dismiss_coachmarks(tab());
        _scroll_to_publish(tab());
        for (const auto& label : labels) {
            auto matches = tab().role("button", label, Match::exact);
            auto button = _last_enabled(matches);
            if (!button) {
                try {
                    present = present || matches.count() > 0;
                } catch (const std::exception&) {
                    // Counted again on the next round.
                }
                continue;
            }
            const Press press = final_press(*button, label);
            if (press == Press::cancelled) return false;
            if (press == Press::taken) {
                say(label + " clicked.");
                return true;
            }
            // Covered or gone (the next label may still be there), or a press that changed
            // nothing: pressed again on the next round.
            if (press == Press::nothing)
                say(label + " click \u2014 nothing changed on the page; pressing again.");
            break;
        }
        pause(_w(2000));
    } while (budget.left());
    _dbg(tab(), "07_noshare");
    fail_step("reel", step, present ? StepCause::stayed_disabled : StepCause::control_not_found,
              labels);
    return false;
}

// Stage 4: a success text, an address that left the composer, or a composer that stays
// gone for three passes in a row; an error the page shows ends the wait at once. Stop does
// not cut it short: the reel that was shared is finished.
bool Poster::confirm_reel() {
    pause(_w(6000));
    Budget budget(_ws(75));
    int stable = 0;
    bool published = false;
    do {
        note_refusal();
        // The page said no: the press was refused; nothing more to wait for.
        if (!refusal_.empty() || browser_gone()) break;
        if (reel_done()) {
            published = true;
            _dismiss_coachmarks(tab());
            break;
        }
        if (composer_gone()) {
            if (++stable >= 3) {
                published = true;
                break;
            }
        } else {
            stable = 0;
        }
        pause(_w(2500));
    } while (budget.left());
    _dbg(tab(), "08_after_share");
    // Without a refusal the reel may be live: the line says only what the composer showed.
    say(published          ? "reel published (confirmed)."
        : refusal_.empty() ? "reel not confirmed by the composer \u2014 looking for it on the Page."
                           : "reel NOT confirmed \u2014 marking FAILED (video likely not posted).");
    return published;
}

bool Poster::reel_done() {
    const std::vector<std::string> texts = site_labels("reel", "done");
    try {
        cdp::Tab& t = tab();
        std::vector<cdp::Locator> lookups;
        for (const auto& text : texts) lookups.push_back(t.text(text));
        for (int n : t.count_each(lookups))
            if (n > 0) return true;
    } catch (const std::exception&) {
        // The texts cannot be read now; the address below may still decide.
    }
    try {
        return lower(tab().url()).find("composer") == std::string::npos;
    } catch (const std::exception&) {
        return false;
    }
}

bool Poster::composer_gone() {
    try {
        cdp::Tab& t = tab();
        std::vector<cdp::Locator> lookups{t.editor()};
        for (const auto& label : site_labels("reel", "open"))
            lookups.push_back(t.role("button", label, Match::exact));
        for (int n : t.count_each(lookups))
            if (n > 0) return false;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace browser
