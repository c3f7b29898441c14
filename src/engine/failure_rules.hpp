// What the engine does with a failed post, decided from the failure's cause alone: the
// page, the account, the file, the history row and the run's summary. Only the words a
// site showed go through the keyword tables; the program's own sentences never do, so a
// renamed button can no longer read as a suspended Page.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/kinds.hpp"
#include "browser/poster_iface.hpp"
#include "browser/step_failure.hpp"

namespace engine {

// The keyword tables over a text the site showed: account, page, bad file, or none.
browser::PostCause site_words_cause(std::string_view site_words);

enum class FailureClass {
    account_dead,  // the account cannot post: its other pages are left for this run
    page_dead,     // the Page cannot post: its other kinds are left for this run
    bad_file,      // the file is set aside for this run
    site_changed,  // a control of the flow is gone: the flow is left on the account's pages
    passing,       // tried again (another attempt, the next pass)
    unconfirmed,   // may be live: held until the user or the look on the Page settles it
    browser_gone,  // the account's browser is gone: its group ends
};

enum class FileFate {
    stays,             // stays in its folder, offered again
    set_aside,         // stays in its folder, not offered again in this run
    held_unconfirmed,  // stays, kept out of the queue until settled
};

struct FailureDecision {
    FailureClass cls = FailureClass::passing;
    bool retry = false;         // another attempt of the same item is worth it
    bool account_dead = false;  // the account's pages are left for this run
    bool page_dead = false;     // the Page is left for this run
    bool leave_flow = false;    // the flow is not tried on the account's other pages
    FileFate file = FileFate::stays;
    std::string history_status;  // "failed", "unconfirmed", or "" for no row
    std::string history_reason;
    bool in_summary = false;  // the run's summary names it (once per flow and step)
};

// The decision for a flow's typed failure.
FailureDecision decide_failure(const browser::StepFailure& failure);

// The row written for a page on which a flow was left because the site changed.
inline constexpr std::string_view NOT_TRIED_REASON = "not tried: the site changed";

// The site changes one run met: per account the flows (by kind) left, and once per
// flow and step the line of the run's summary. Shared by the run's account threads.
class SiteChanges {
  public:
    // Notes that `kind` met `failure` on `account`'s page; true when it is the first time
    // this run for the account and kind.
    bool note(const std::string& account, app::PostKind kind, const browser::StepFailure& failure);
    // The failure that made `kind` be left on `account`, if any.
    std::optional<browser::StepFailure> left(const std::string& account, app::PostKind kind) const;
    // Counts a page on which the flow was not tried.
    void not_tried(const std::string& account, app::PostKind kind);
    // One line per flow and step, in the order they were met.
    std::vector<std::string> summary_lines() const;
    void clear();

  private:
    struct Change {
        browser::StepFailure failure;
        std::set<std::string> accounts;
        int pages_not_tried = 0;
    };
    mutable std::mutex mu_;
    std::map<std::pair<std::string, app::PostKind>, browser::StepFailure> by_account_kind_;
    std::vector<Change> changes_;  // in the order met, one per flow and step
};

}  // namespace engine
