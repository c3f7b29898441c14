// Two steps the media flows share: waiting for an upload while it keeps making progress,
// and the Collaborator field below Tags.
#include <cstdlib>

#include "app/json_util.hpp"
#include "browser/debug_capture.hpp"
#include "browser/publish/composer_session.hpp"
#include "browser/publish/poster_budget.hpp"
#include "browser/site_texts.hpp"
#include "browser/timing.hpp"

namespace browser {

using cdp::Match;
using namespace std::chrono_literals;

namespace {

// The progress bar's value, or -1 when there is none or it holds no number.
double progress_value(cdp::Tab& t) {
    try {
        auto bar = t.css("[role='progressbar'][aria-valuenow]");
        if (bar.count() == 0) return -1;
        auto v = bar.first().get_attribute("aria-valuenow", 1s);
        if (!v || v->empty()) return -1;
        char* end = nullptr;
        double d = std::strtod(v->c_str(), &end);
        return end == v->c_str() ? -1 : d;
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace

void ComposerSession::_wait_upload() {
    Budget hard(_ws(1200));
    const double stall_limit = _ws(180);
    double best = -1;
    Budget since_progress(stall_limit);
    while (hard.left()) {
        if (stopping()) return;
        try {
            if (tab().text("Uploading media").count() == 0) {
                pause(_w(1500));
                return;
            }
        } catch (const std::exception&) {
            // Unknown for now; the next pass looks again.
        }
        double value = progress_value(tab());
        if (value > best) {
            best = value;
            since_progress = Budget(stall_limit);
        } else if (value >= 0 && !since_progress.left()) {
            return;  // stalled: the later stages decide
        }
        poll_pause(_w(2000));
    }
}

void ComposerSession::_add_collaborator(const std::string& raw_name) {
    const std::string name = app::trim(raw_name);
    if (name.empty()) return;
    say("adding collaborator: " + name);
    _dbg(tab(), "collab_0_composer");

    std::optional<cdp::Locator> field;
    const std::vector<std::string> placeholders = site_labels("reel", "collaborator");
    Budget look(_ws(14));
    do {
        try {
            for (const auto& text : placeholders) {
                auto matches = tab().placeholder(text);
                if (matches.count() > 0) {
                    field = matches.first();
                    break;
                }
            }
            if (field) break;
        } catch (const std::exception&) {
            // Keep scrolling: the field is built when its place comes into view.
        }
        try {
            tab().wheel(0, 700);
        } catch (const std::exception&) {
            // As above.
        }
        pause(_w(1000));
    } while (look.left());
    if (!field) {
        say("Collaborator field not found (FB doesn't offer it for this page).");
        _dbg(tab(), "collab_no_option");
        return;
    }

    try {
        field->scroll_into_view(3s);
        field->click();
        tab().keyboard().type(name, key_delay(45));
        pause(_w(3500));
        _dbg(tab(), "collab_2_typed");
        bool picked = false;
        const cdp::Locator suggestions[] = {tab().role("option"),
                                            tab().css("[role='listbox'] [role='option']"),
                                            tab().css("ul[role='listbox'] li")};
        for (const auto& lookup : suggestions) {
            try {
                if (lookup.count() == 0) continue;
                lookup.first().click(4s);
                picked = true;
                break;
            } catch (const std::exception&) {
                // Not clickable: the next form of the list may be.
            }
        }
        if (!picked) tab().press("Enter");
        pause(_w(1500));
        say(picked ? "collaborator added." : "collaborator typed (no suggestion to click).");
    } catch (const std::exception& e) {
        say(std::string("collaborator: ") + e.what());
    }
    _dbg(tab(), "collab_done");
}

}  // namespace browser
