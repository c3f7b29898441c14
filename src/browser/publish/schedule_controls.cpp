// The schedule controls of both composers: the reel composer's Share step ("Scheduling
// options" with a date and a time field) and the post composer's final step (a schedule
// control of varying wording, hour / minute / meridiem fields and a date input). Every
// fill re-checks the time first, since Business Suite takes only times at least 20
// minutes ahead and the upload has used part of the lead.
#include "browser/publish/schedule_controls.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "browser/account/account_check.hpp"
#include "browser/debug_capture.hpp"
#include "browser/publish/schedule_controls_text.hpp"
#include "browser/site_texts.hpp"
#include "browser/timing.hpp"

namespace browser {

using cdp::Match;
using namespace std::chrono_literals;

namespace {

// A field that was just counted answers at once; a short wait covers a re-render.
constexpr auto READ_TIMEOUT = 1s;

// The schedule controls' labels of a step.
std::vector<std::string> schedule_labels(std::string_view step) {
    return site_labels("schedule", step);
}

}  // namespace

// Returns a time that is still far enough ahead: anything less than 25 minutes away becomes 30
// minutes from now. At exactly 10:00, a request for 10:24 turns into 10:30, while 10:25 is kept.
// Only an empty input gives an empty result, so callers that pass a value may dereference it.
std::optional<app::LocalDateTime> ScheduleControls::_safe_schedule(
    const std::optional<app::LocalDateTime>& dt) {
    if (!dt) return std::nullopt;
    const app::LocalDateTime now = app::to_local(std::chrono::system_clock::now());
    // Five minutes above the 20-minute limit, to cover the filling and the press. The replacement
    // lies another five minutes out, so a second check soon afterwards leaves it alone.
    if (civil_seconds(*dt) < civil_seconds(app::add_minutes(now, 25))) {
        app::LocalDateTime later = app::add_minutes(now, 30);
        s_.say("schedule time bahut kareeb tha \u2014 " + format_when(later, "%b %d %I:%M %p") +
               " kar diya (FB ki 20-min limit).");
        return later;
    }
    return dt;
}

// Brings the section into view, clicks the schedule option and hands the time to
// _fill_reel_datetime. True means that the option was clicked; trouble with the fields themselves
// appears only in the log.
bool ScheduleControls::_set_schedule(const app::LocalDateTime& schedule_dt) {
    s_.say("scheduling reel for " + format_when(schedule_dt, "%b %d, %Y %I:%M %p") + " ...");
    bool section = false;
    for (const auto& text : schedule_labels("reel_section")) {
        try {
            auto matches = s_.tab().text(text);
            if (matches.count() == 0) continue;
            matches.first().scroll_into_view(3s);
            section = true;
            break;
        } catch (const std::exception&) {
            // The next text, or the scroll below.
        }
    }
    // A missing section heading is not a failure, since the option may still be found after
    // scrolling.
    if (!section) s_._scroll_to_publish(s_.tab());
    const std::vector<std::string> labels = schedule_labels("reel_option");
    std::vector<cdp::Locator> lookups;
    // Ordered from controls with a role to bare text, and the first lookup with a match wins. Two
    // labels would give six role lookups followed by two text lookups.
    for (const char* role : {"button", "tab", "radio"})
        for (const auto& label : labels)
            lookups.push_back(s_.tab().role(role, label, Match::exact));
    for (const auto& label : labels) lookups.push_back(s_.tab().text(label, Match::exact));
    std::optional<cdp::Locator> option;
    for (const auto& lookup : lookups) {
        try {
            if (lookup.count() == 0) continue;
        } catch (const std::exception&) {
            continue;
        }
        option = ComposerSession::_any_enabled(lookup);
        // With no enabled match the first one is tried anyway, and the click below decides whether
        // it works.
        if (!option) option = lookup.first();
        break;
    }
    if (!option) {
        s_.say("reel 'Schedule' option not found on the Share step.");
        _dbg(s_.tab(), "sched_no_option");
        s_.fail_step("schedule", "reel_option", StepCause::control_not_found, labels);
        return false;
    }
    try {
        option->scroll_into_view(2s);
        option->click(4s);
    } catch (const std::exception& e) {
        s_.say(std::string("reel schedule-tab click: ") + e.what());
        return false;
    }
    s_.say("reel: 'Schedule' selected.");
    // The inputs are counted once in _fill_reel_datetime, so they need time to appear first.
    s_.pause(_w(2000));
    _fill_reel_datetime(schedule_dt);
    _dbg(s_.tab(), "sched_filled");
    return true;
}

// Recognises the fields by the values they already show, not by their labels: the first time-like
// input takes the time and the first date-like one the date. Errors are logged and not passed on,
// so the caller cannot tell from here whether a field was filled.
void ScheduleControls::_fill_reel_datetime(const app::LocalDateTime& requested) {
    try {
        const app::LocalDateTime dt = *_safe_schedule(requested);
        const std::string date_str = reel_date_text(dt);
        const std::string hh = two_digits(hour12(dt.hour));
        const std::string mm = two_digits(dt.minute);
        // Only the letter is typed; the log line adds the "M". Hours 0 to 11 give "A" and 12 to 23
        // give "P", so noon counts as PM.
        const std::string mer = dt.hour >= 12 ? "P" : "A";

        auto inputs = s_.tab().css("input");
        // The cap bounds the scan: at most 15 inputs, each read with a one-second timeout.
        const int n = std::min(inputs.count(), 15);
        bool did_time = false, did_date = false;
        for (int i = 0; i < n; ++i) {
            try {
                auto field = inputs.nth(i);
                std::string value;
                try {
                    value = field.input_value(READ_TIMEOUT);
                } catch (const std::exception&) {
                    continue;  // unreadable: not one of ours
                }
                // Time is tested before date, and the date branch excludes time-like values, so a
                // value that passes both tests is never taken for a date.
                if (!did_time && time_like(value)) {
                    field.click();
                    std::string upper = value;
                    // The cast to unsigned char is required: toupper is undefined for negative
                    // char values, which non-ASCII bytes can be.
                    for (auto& c : upper)
                        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                    // A meridiem in the current value marks a 12-hour field, which gets hour,
                    // minute and letter. Otherwise the 24-hour form is typed: 14:05 goes in as
                    // "14" and then "05". No colon is sent, so this relies on the field moving
                    // from hour to minute by itself.
                    if (upper.find("AM") != std::string::npos ||
                        upper.find("PM") != std::string::npos) {
                        s_.tab().keyboard().type(hh, key_delay(120));
                        s_.tab().keyboard().type(mm, key_delay(120));
                        s_.tab().keyboard().type(mer, key_delay(120));
                    } else {
                        s_.tab().keyboard().type(two_digits(dt.hour), key_delay(120));
                        s_.tab().keyboard().type(mm, key_delay(120));
                    }
                    s_.pause(_w(500));
                    did_time = true;
                } else if (!did_date && !time_like(value) && date_like(value)) {
                    field.click();
                    // Selects the old date so that the typed one replaces it instead of being
                    // added to it.
                    s_.tab().press("Control+A");
                    s_.tab().keyboard().type(date_str, key_delay(50));
                    s_.tab().press("Enter");
                    s_.pause(_w(500));
                    did_date = true;
                }
            } catch (const std::exception&) {
                // This element failed; the next one may be the field.
            }
        }
        // No input looked like a time, so the labelled fields of the post composer are tried. That
        // call also sets the date, which may therefore be entered a second time.
        if (!did_time) {
            _fill_datetime(dt);
            did_time = true;
        }
        s_.say(std::string("reel schedule set -> date:") + (did_date ? "True" : "False") +
               " time:" + (did_time ? "True" : "False") + " (" + date_str + " " + hh + ":" + mm +
               " " + mer + "M)");
    } catch (const std::exception& e) {
        s_.say(std::string("reel datetime fill: ") + e.what() + " (using FB default time)");
    }
}

// Looks for an enabled button under each label first, then for a text that is exactly a label. A
// failed click moves on to the next candidate; only when both passes are exhausted is the step
// recorded as failed.
bool ScheduleControls::_open_schedule() {
    s_._scroll_to_publish(s_.tab());
    const std::vector<std::string> labels = schedule_labels("post_option");
    for (const auto& label : labels) {
        auto button = ComposerSession::_any_enabled(s_.tab().role("button", label, Match::exact));
        if (!button) continue;
        try {
            button->scroll_into_view(2s);
            button->click(3s);
            s_.say("schedule: '" + label + "' selected.");
            s_.pause(_w(2000));
            return true;
        } catch (const std::exception&) {
            // The wording forms below may still be there.
        }
    }
    // A text with the final button's own label would be that button: never pressed here.
    const std::vector<std::string> submit = s_.step_labels("schedule");
    for (const auto& label : labels) {
        if (std::find(submit.begin(), submit.end(), label) != submit.end()) continue;
        try {
            // Whole text only: a "contains" match of "Later" is the composer's own
            // "Finish later" (which saves a draft), and "Schedule post" is inside tip texts.
            auto matches = s_.tab().text(label, Match::whole);
            if (matches.count() == 0) continue;
            matches.first().scroll_into_view(2s);
            matches.first().click(3s);
            s_.say("schedule: selected '" + label + "'.");
            s_.pause(_w(2000));
            return true;
        } catch (const std::exception&) {
            // Try the next wording.
        }
    }
    s_.say(
        "schedule option NOT found (turn on 'Show browser' to see the exact label and tell me).");
    s_.fail_step("schedule", "post_option", StepCause::control_not_found, labels);
    return false;
}

// Finds the field by its aria-label, an input before any other element, and types over its
// content. True means the input calls did not throw; the value is not read back. The label is put
// into the selector as it stands, so it must not contain a single quote.
bool ScheduleControls::set_field(const std::string& label, const std::string& value) {
    auto matches = s_.tab().css("input[aria-label='" + label + "']");
    if (matches.count() == 0) matches = s_.tab().css("[aria-label='" + label + "']");
    if (matches.count() == 0) return false;
    auto field = matches.first();
    try {
        field.click();
        s_.tab().press("Control+A");
        s_.tab().keyboard().type(value, key_delay(40));
    } catch (const std::exception&) {
        try {
            // Second way in when clicking or typing threw: the value is set on the element
            // directly.
            field.fill(value);
        } catch (const std::exception&) {
            return false;
        }
    }
    return true;
}

// Works out whether the composer uses a 12-hour clock, fills hour, minute and, if needed,
// meridiem, then the date. The time is checked again here because this is also reached without
// _fill_reel_datetime having done so.
void ScheduleControls::_fill_datetime(const app::LocalDateTime& requested) {
    const app::LocalDateTime dt = *_safe_schedule(requested);
    const std::string minute = two_digits(dt.minute);
    const auto hours = schedule_labels("hours"), minutes = schedule_labels("minutes"),
               meridiems = schedule_labels("meridiem");
    // The first of a step's fields that takes the value.
    auto set_any = [this](const std::vector<std::string>& names, const std::string& value) {
        // any_of stops at the first success, so the value is not typed into further fields.
        return std::any_of(names.begin(), names.end(),
                           [&](const std::string& n) { return set_field(n, value); });
    };
    // A meridiem input or an AM / PM button means a 12-hour clock. If the page cannot be read, the
    // 24-hour form is used.
    bool twelve = false;
    try {
        for (const auto& m : meridiems)
            twelve = twelve || s_.tab().css("input[aria-label='" + m + "']").count() > 0;
        twelve = twelve || s_.tab().role("button", "AM").count() > 0 ||
                 s_.tab().role("button", "PM").count() > 0;
    } catch (const std::exception&) {
        twelve = false;
    }
    // The hour goes in without padding but the minute with it: 9:05 on a 24-hour clock is typed as
    // "9" and "05", with no meridiem.
    const int hour = twelve ? hour12(dt.hour) : dt.hour;
    const std::string mer = twelve ? meridiem_of(dt.hour) : "";
    try {
        set_any(hours, std::to_string(hour));
        set_any(minutes, minute);
        if (!mer.empty() && !set_any(meridiems, mer)) {
            try {
                // No meridiem field took the value, so the visible AM or PM text is clicked
                // instead.
                s_.tab().text(mer, Match::exact).first().click();
            } catch (const std::exception&) {
                // The composer keeps the meridiem it shows.
            }
        }
        s_.say("time set: " + std::to_string(hour) + ":" + minute +
               (mer.empty() ? " (24h)" : " " + mer));
    } catch (const std::exception& e) {
        s_.say(std::string("datetime fill: ") + e.what());
    }
    // Outside the try block, so the date is still set when filling the time threw.
    _set_date(dt);
}

// Uses the first selector with a match and writes the date in the form the input's placeholder
// asks for. Failures are only logged, and the composer then keeps whatever date it holds.
void ScheduleControls::_set_date(const app::LocalDateTime& dt) {
    std::optional<cdp::Locator> input;
    for (const auto& selector : schedule_labels("date")) {
        try {
            auto matches = s_.tab().css(selector);
            if (matches.count() > 0) {
                input = matches.first();
                break;
            }
        } catch (const std::exception&) {
            // Counts as no match.
        }
    }
    if (!input) {
        s_.say("date input not found.");
        _dbg(s_.tab(), "vid_date_before");
        return;
    }
    try {
        std::string format;
        try {
            // Lowercased and stripped of spaces, so "MM / DD / YYYY" becomes "mm/dd/yyyy". With no
            // readable placeholder the format stays empty, which the log line reports as
            // mm/dd/yyyy.
            for (char c : lower(input->get_attribute("placeholder", READ_TIMEOUT).value_or("")))
                if (c != ' ') format += c;
        } catch (const std::exception&) {
            format.clear();
        }
        const std::string text = post_date_text(dt, format);
        input->click();
        s_.tab().press("Control+A");
        s_.tab().keyboard().type(text, key_delay(50));
        s_.tab().press("Enter");
        s_.say("date set: " + text + " (format=" + (format.empty() ? "mm/dd/yyyy" : format) + ")");
        s_.pause(_w(1500));
        _dbg(s_.tab(), "vid_date_set");
    } catch (const std::exception& e) {
        s_.say(std::string("date set: ") + e.what());
    }
}

}  // namespace browser
