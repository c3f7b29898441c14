/*
 * Turns a failed step of a flow into one English sentence for people to read. step_failure_text
 * gets the phrase naming the step from step_title, sets it into a sentence picked by the cause,
 * then adds in brackets what was looked for and what the page showed. No state is kept between
 * calls, and a flow or step that the look-ups do not find is named by its raw key.
 */
#include "browser/step_failure.hpp"

#include "browser/site_texts.hpp"

namespace browser {

namespace {

constexpr std::size_t SHOWN_MAX = 8;

// The limit is tested before an item is added, so eight items are listed in full, while a ninth is
// replaced by the ellipsis and ends the list.
std::string quoted_list(const std::vector<std::string>& items) {
    std::string out;
    std::size_t n = 0;
    for (const auto& i : items) {
        if (n == SHOWN_MAX) {
            out += ", …";
            break;
        }
        out += (n++ ? ", '" : "'") + i + "'";
    }
    return out;
}

}  // namespace

std::string step_title(std::string_view flow, std::string_view step) {
    const SiteFlow* f = find_flow(flow);
    const SiteStep* s = find_step(flow, step);
    // An unknown flow "x" with an unknown step "y" gives "the x flow's 'y' step".
    const std::string flow_title = f ? f->title : "the " + std::string(flow) + " flow";
    const std::string step_name = s ? s->title : std::string(step);
    // "the schedule controls' 'Schedule' step", "the reel composer's 'Share' step".
    const bool plural = !flow_title.empty() && flow_title.back() == 's';
    return flow_title + (plural ? "' '" : "'s '") + step_name + "' step";
}

std::string step_failure_text(const StepFailure& f) {
    const std::string where = step_title(f.flow, f.step);
    std::string what;
    switch (f.cause) {
        case StepCause::control_not_found:
            what = "The site changed: " + where + " was not found";
            break;
        case StepCause::stayed_disabled:
            what = "The button of " + where + " stayed inactive";
            break;
        case StepCause::site_error:
            what = "Business Suite refused " + where;
            break;
        case StepCause::browser_gone:
            what = "The browser closed during " + where;
            break;
        case StepCause::time_out:
            what = "The page did not come to " + where + " in time";
            break;
        case StepCause::unconfirmed:
            what = where + " was pressed and nothing confirmed it";
            if (!what.empty()) what[0] = 'T';
            break;
    }
    // The "; " appears only between two filled lists; with both empty, no brackets are added.
    std::string detail;
    if (!f.looked_for.empty()) detail = "looked for " + quoted_list(f.looked_for);
    if (!f.seen.empty())
        detail +=
            (detail.empty() ? "" : "; ") + std::string("the page showed ") + quoted_list(f.seen);
    if (!detail.empty()) what += " (" + detail + ")";
    if (f.cause == StepCause::site_error && !f.site_words.empty())
        what += ": the page said \"" + f.site_words + "\"";
    return what;
}

}  // namespace browser
