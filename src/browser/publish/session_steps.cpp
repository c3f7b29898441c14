// A flow's step that cannot go on, as a value the engine decides from; the labels a step
// looks for come from the site-texts table.
#include "browser/publish/composer_session.hpp"
#include "browser/site_check.hpp"
#include "browser/site_texts.hpp"

namespace browser {

void ComposerSession::fail_step(const std::string& flow, const std::string& step, StepCause cause,
                                std::vector<std::string> looked_for) {
    if (failed_step_) return;
    StepFailure f{flow, step, cause, std::move(looked_for), {}, ""};
    try {
        f.seen = buttons_on_page(tab());
    } catch (const std::exception&) {
        // The failure stands without the list of buttons.
    }
    say(step_failure_text(f));
    failed_step_ = std::move(f);
}

void ComposerSession::fail_attach(const std::string& flow, const std::string& add_step,
                                  const std::vector<std::string>& launchers) {
    bool launcher = false;
    try {
        for (const auto& label : launchers)
            if (tab().text(label).count() > 0) {
                launcher = true;
                break;
            }
    } catch (const std::exception&) {
        launcher = false;
    }
    if (launcher)
        fail_step(flow, "upload", StepCause::control_not_found, site_labels(flow, "upload"));
    else
        fail_step(flow, add_step, StepCause::control_not_found, launchers);
}

std::vector<std::string> ComposerSession::step_labels(const std::string& step) const {
    return site_labels(flow_, step);
}

}  // namespace browser
