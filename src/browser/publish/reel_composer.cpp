// The end of the reel composer: "Next" up to the Share step, the schedule, the submit and
// its confirmation; the reel flow and a video that opened in the reel composer share it.
#include "browser/publish/reel_composer.hpp"

#include <algorithm>

#include "browser/account/account_check.hpp"
#include "browser/debug_capture.hpp"
#include "browser/publish/poster_budget.hpp"
#include "browser/publish/schedule_controls.hpp"
#include "browser/site_texts.hpp"
#include "browser/timing.hpp"

namespace browser {

using cdp::Match;
using namespace std::chrono_literals;

bool ReelComposer::showing() {
    try {
        for (const auto& label : site_labels("reel", "create"))
            if (s_.tab().text(label).count() > 0) return true;
        for (const auto& label : site_labels("reel", "next"))
            if (s_.tab().role("button", label, Match::exact).count() > 0) return true;
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

bool ReelComposer::_finish_reel(const std::optional<app::LocalDateTime>& schedule_dt,
                                const app::StopFn& should_stop) {
    if (!advance(should_stop)) return false;
    // The result is not consulted: the submit step then looks only for schedule buttons, so
    // a reel whose time could not be set fails there instead of going out at once.
    if (schedule_dt) ScheduleControls(s_)._set_schedule(*schedule_dt);
    if (!submit(schedule_dt.has_value())) return false;
    return confirm();
}

// Stage 1: "Next" until the Share step. False only when a stop was asked for.
bool ReelComposer::advance(const app::StopFn& should_stop) {
    Budget budget(std::min(_ws(600), 420.0));
    double noted = 0;  // when the "still processing" line was last written
    const std::vector<std::string> labels = site_labels("reel", "next");
    do {
        if (should_stop && should_stop()) return false;
        s_._dismiss_coachmarks(s_.tab());
        s_._scroll_to_publish(s_.tab());
        std::optional<cdp::Locator> next;
        for (const auto& label : labels) {
            if (!next)
                next = ComposerSession::_last_enabled(s_.tab().role("button", label, Match::exact));
            if (!next) next = ComposerSession::_last_enabled(s_.tab().text(label, Match::exact));
        }
        if (next) {
            try {
                next->scroll_into_view(2s);
                next->click(6s);
                s_.say("Next clicked.");
                s_.pause(_w(3000));
                _dbg(s_.tab(), "06_next");
                continue;
            } catch (const std::exception& e) {
                s_.say(std::string("Next click failed: ") + e.what());
            }
        }
        int left = 0;
        try {
            for (const auto& label : labels) {
                if (left == 0) left = s_.tab().role("button", label, Match::exact).count();
                if (left == 0) left = s_.tab().text(label, Match::exact).count();
            }
        } catch (const std::exception&) {
            left = 0;
        }
        if (left == 0) {
            s_.say("no 'Next' left \u2014 at the Share step.");
            return true;
        }
        if (budget.elapsed() - noted > 25) {
            s_.say("'Next' disabled \u2014 video abhi process ho raha hai (wait)...");
            noted = budget.elapsed();
        }
        s_.pause(_w(4000));
    } while (budget.left());
    return true;
}

// Stage 3: the first enabled submit button of the mode, pressed once (again only when the
// press changed nothing on the page).
bool ReelComposer::submit(bool scheduled) {
    // The reel composer's labels, also for a video that opened in it.
    const std::string step = scheduled ? "schedule" : "share";
    const std::vector<std::string> labels = site_labels("reel", step);
    bool present = false;  // some label matched, though never enabled
    Budget budget(_ws(45));
    do {
        s_._dismiss_coachmarks(s_.tab());
        s_._scroll_to_publish(s_.tab());
        for (const auto& label : labels) {
            auto matches = s_.tab().role("button", label, Match::exact);
            auto button = ComposerSession::_last_enabled(matches);
            if (!button) {
                try {
                    present = present || matches.count() > 0;
                } catch (const std::exception&) {
                    // Counted again on the next round.
                }
                continue;
            }
            const ComposerSession::Press press = s_.final_press(*button, label);
            if (press == ComposerSession::Press::cancelled) return false;
            if (press == ComposerSession::Press::taken) {
                s_.say(label + " clicked.");
                return true;
            }
            // Covered or gone (the next label may still be there), or a press that changed
            // nothing: pressed again on the next round.
            if (press == ComposerSession::Press::nothing)
                s_.say(label + " click \u2014 nothing changed on the page; pressing again.");
            break;
        }
        s_.pause(_w(2000));
    } while (budget.left());
    _dbg(s_.tab(), "07_noshare");
    s_.fail_step("reel", step, present ? StepCause::stayed_disabled : StepCause::control_not_found,
                 labels);
    return false;
}

// Stage 4: a success text, an address that left the composer, or a composer that stays
// gone for three passes in a row; an error the page shows ends the wait at once. Stop does
// not cut it short: the reel that was shared is finished.
bool ReelComposer::confirm() {
    s_.pause(_w(6000));
    Budget budget(_ws(75));
    int stable = 0;
    bool published = false;
    do {
        s_.note_refusal();
        // The page said no: the press was refused; nothing more to wait for.
        if (!s_.refusal().empty() || s_.browser_gone()) break;
        if (done()) {
            published = true;
            s_._dismiss_coachmarks(s_.tab());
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
        s_.pause(_w(2500));
    } while (budget.left());
    _dbg(s_.tab(), "08_after_share");
    // Without a refusal the reel may be live: the line says only what the composer showed.
    s_.say(published ? "reel published (confirmed)."
           : s_.refusal().empty()
               ? "reel not confirmed by the composer \u2014 looking for it on the Page."
               : "reel NOT confirmed \u2014 marking FAILED (video likely not posted).");
    return published;
}

bool ReelComposer::done() {
    const std::vector<std::string> texts = site_labels("reel", "done");
    try {
        cdp::Tab& t = s_.tab();
        std::vector<cdp::Locator> lookups;
        for (const auto& text : texts) lookups.push_back(t.text(text));
        for (int n : t.count_each(lookups))
            if (n > 0) return true;
    } catch (const std::exception&) {
        // The texts cannot be read now; the address below may still decide.
    }
    try {
        return lower(s_.tab().url()).find("composer") == std::string::npos;
    } catch (const std::exception&) {
        return false;
    }
}

bool ReelComposer::composer_gone() {
    try {
        cdp::Tab& t = s_.tab();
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
