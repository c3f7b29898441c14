// Why a flow could not go on, as a value: the flow, its step, a cause the program knows,
// what was looked for and what the page showed, and, for an error the site showed, the
// site's own words. The engine decides from the cause; only the site's words are ever
// read for meaning (by the engine's keyword tables), never a sentence of ours.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/enum_text.hpp"

namespace browser {

enum class StepCause {
    control_not_found,  // none of the step's labels is on the page
    stayed_disabled,    // the control is there and never became enabled
    site_error,         // the page showed an error; its words are in `site_words`
    browser_gone,       // the browser closed or crashed
    time_out,           // the page did not come to the step in time
    unconfirmed,        // the last control was pressed; no confirmation and no error came
};
inline constexpr app::TextTable<StepCause, 6> STEP_CAUSE_TEXTS = {{
    {StepCause::control_not_found, "control not found"},
    {StepCause::stayed_disabled, "stayed disabled"},
    {StepCause::site_error, "site error"},
    {StepCause::browser_gone, "browser gone"},
    {StepCause::time_out, "time-out"},
    {StepCause::unconfirmed, "unconfirmed"},
}};
constexpr std::string_view step_cause_text(StepCause c) {
    return app::text_in(STEP_CAUSE_TEXTS, c);
}

struct StepFailure {
    std::string flow;  // a flow of the site-texts table ("reel")
    std::string step;  // one of its steps ("share")
    StepCause cause = StepCause::control_not_found;
    std::vector<std::string> looked_for;  // the labels tried, in order
    std::vector<std::string> seen;        // the buttons the page showed instead
    std::string site_words;               // site_error only: the page's own text
};

// One sentence for the log and the history row, e.g. "The site changed: the reel
// composer's 'Share' step was not found (looked for 'Share', 'Publish'; the page showed
// 'Go live', 'Back')". Made for people; nothing reads it back.
std::string step_failure_text(const StepFailure& f);
// "the reel composer's 'Share' step" (the titles of the site-texts table).
std::string step_title(std::string_view flow, std::string_view step);

// A flow that gives a list (discovery, analytics) and cannot go on at one of its steps
// throws this; what() is step_failure_text of the failure, which the caller reads.
class SiteChanged : public std::runtime_error {
  public:
    explicit SiteChanged(StepFailure f)
        : std::runtime_error(step_failure_text(f)), failure(std::move(f)) {}
    StepFailure failure;
};

}  // namespace browser
