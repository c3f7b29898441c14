/*
 * Maps a typed step failure to what the engine should do next, and keeps the run's record of site
 * changes. decide_failure goes by the cause and turns to site_words_cause only for an error the
 * site itself showed. SiteChanges holds two views under one mutex: the first failure per account
 * and kind, and one entry per flow and step for the summary. A pair has to be noted before left or
 * not_tried can find it.
 */
#include "engine/failure_rules.hpp"

#include <algorithm>

namespace engine {

using browser::PostCause;
using browser::StepCause;

// The tables are tried in order and the first match wins: "Page restricted, login again" gives
// account, not page, because the account words are tested first. Matching is by substring, so a
// stem such as "suspend" also covers "suspended". Empty text matches nothing and gives none.
PostCause site_words_cause(std::string_view site_words) {
    std::string r(site_words);
    // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
    // of UTF-8 text can be where char is signed.
    std::transform(r.begin(), r.end(), r.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto any = [&](std::initializer_list<const char*> words) {
        return std::any_of(words.begin(), words.end(),
                           [&](const char* w) { return r.find(w) != std::string::npos; });
    };
    if (any({"not logged", "logged out", "logout", "checkpoint", "re-login", "login again"}))
        return PostCause::account;
    if (any({"unpublish", "suspend", "restrict", "disabl", "not eligible", "page not available"}))
        return PostCause::page;
    if (any({"no such file", "file not found", "cannot find", "corrupt", "missing file",
             "invalid file", "unsupported"}))
        return PostCause::bad_file;
    return PostCause::none;
}

FailureDecision decide_failure(const browser::StepFailure& failure) {
    FailureDecision d;
    d.history_reason = browser::step_failure_text(failure);
    switch (failure.cause) {
        case StepCause::control_not_found:
            d.cls = FailureClass::site_changed;
            d.leave_flow = true;
            d.history_status = "failed";
            d.in_summary = true;
            return d;
        // No history status is set here, so the decision asks for a retry and no row, though the
        // reason text is filled in.
        case StepCause::stayed_disabled:
        case StepCause::time_out:
            d.cls = FailureClass::passing;
            d.retry = true;
            return d;
        case StepCause::browser_gone:
            d.cls = FailureClass::browser_gone;
            return d;
        case StepCause::unconfirmed:
            d.cls = FailureClass::unconfirmed;
            d.file = FileFate::held_unconfirmed;
            d.history_status = "unconfirmed";
            return d;
        // Leaves this switch for the one below, the only path on which site_words affects the
        // decision.
        case StepCause::site_error:
            break;
    }
    // Only the site's own words are read for what they mean.
    switch (site_words_cause(failure.site_words)) {
        case PostCause::account:
            d.cls = FailureClass::account_dead;
            d.account_dead = true;
            return d;
        case PostCause::page:
            d.cls = FailureClass::page_dead;
            d.page_dead = true;
            d.history_status = "failed";
            return d;
        case PostCause::bad_file:
            d.cls = FailureClass::bad_file;
            d.file = FileFate::set_aside;
            d.history_status = "failed";
            return d;
        // site_words_cause returns none for words it does not know; the two causes after it are
        // never returned. Unknown errors thus count as passing and are retried.
        case PostCause::none:
        case PostCause::refused:
        case PostCause::unconfirmed:
            break;
    }
    d.cls = FailureClass::passing;
    d.retry = true;
    return d;
}

bool SiteChanges::note(const std::string& account, app::PostKind kind,
                       const browser::StepFailure& failure) {
    std::lock_guard lock(mu_);
    // emplace keeps an existing entry, so left and not_tried go on using the first failure noted
    // for the pair, even when a later one names another step.
    const bool first = by_account_kind_.emplace(std::make_pair(account, kind), failure).second;
    auto it = std::find_if(changes_.begin(), changes_.end(), [&](const Change& c) {
        return c.failure.flow == failure.flow && c.failure.step == failure.step;
    });
    // Adding at the end keeps the order in which changes were met. The entry keeps the details of
    // its first failure; later ones for the same flow and step add only their account, and the set
    // counts a repeated account once.
    if (it == changes_.end()) it = changes_.insert(changes_.end(), Change{failure, {}, 0});
    it->accounts.insert(account);
    return first;
}

std::optional<browser::StepFailure> SiteChanges::left(const std::string& account,
                                                      app::PostKind kind) const {
    std::lock_guard lock(mu_);
    auto it = by_account_kind_.find({account, kind});
    if (it == by_account_kind_.end()) return std::nullopt;
    // Returns a copy, which stays valid after the lock is released.
    return it->second;
}

void SiteChanges::not_tried(const std::string& account, app::PostKind kind) {
    std::lock_guard lock(mu_);
    auto found = by_account_kind_.find({account, kind});
    // A pair that was never noted has no change to count against, so the call does nothing.
    if (found == by_account_kind_.end()) return;
    for (auto& c : changes_)
        if (c.failure.flow == found->second.flow && c.failure.step == found->second.step)
            ++c.pages_not_tried;
}

std::vector<std::string> SiteChanges::summary_lines() const {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& c : changes_) {
        browser::StepFailure shown = c.failure;
        // Works on a copy, so the noted cause stays as it was while each summary line opens with
        // "The site changed".
        shown.cause = StepCause::control_not_found;
        std::string line = browser::step_failure_text(shown) + " — " +
                           std::to_string(c.accounts.size()) + " account(s)";
        if (c.pages_not_tried > 0)
            line += ", " + std::to_string(c.pages_not_tried) + " more page(s) not tried";
        line += ". Teach the new label in site-texts.json or update, then run check-site.";
        out.push_back(std::move(line));
    }
    return out;
}

// Both containers are emptied under one lock, because not_tried relies on each noted pair having
// its matching entry in changes_.
void SiteChanges::clear() {
    std::lock_guard lock(mu_);
    by_account_kind_.clear();
    changes_.clear();
}

}  // namespace engine
