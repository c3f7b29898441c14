// The account commands: the tree's account edits (tick, rename, tag, remove) and the
// onboarding tasks (adding an account through a visible login, re-reading an account's
// pages, the manual browser, the account check and page creation), which run their browser
// work on the posting slot.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/event.hpp"
#include "app/json.hpp"
#include "bridge/api_context.hpp"

namespace bridge {

// A page read from an account's browser, with the access-token value it is stored with.
struct FetchedPage {
    std::string id;
    std::string name;
    std::string access_token;
};

// The pending add-account hand-shake: the user pressed "Fetch pages & finish" (proceed)
// or cancelled the dialog (cancel).
struct AddAccountHandshake {
    app::Event proceed;
    app::Event cancel;
};

// The account id made from a label: every character other than an ASCII letter, a digit,
// "_" or "-" becomes "_", leading and trailing "_" go; "acct" when nothing remains.
std::string account_id_from_label(const std::string& label);

class AccountCommands {
  public:
    explicit AccountCommands(ApiContext& ctx) : ctx_(ctx) {}

    // The tree's account edits.
    Json toggle_account_active(const std::string& account_id);
    Json rename_account(const std::string& account_id, const std::string& name);
    // A user-named group for an account (the tree's filter finds it by `tag:NAME`); a
    // blank tag clears it.
    Json set_account_tag(const std::string& account_id, const std::string& tag);
    Json remove_account(const std::string& account_id);

    // Onboarding.
    Json add_account(const std::string& label);
    Json add_account_finish();
    Json add_account_cancel();
    Json refetch(const std::string& page_id);
    Json refetch_account(const std::string& account_id);
    Json open_browser(const std::string& page_id, const std::string& account_id);
    Json check_accounts();
    Json create_pages(const Json& jobs);

    std::string _account_name(const std::string& account_id);

  private:
    void _register_account(const std::string& aid, const std::string& name);
    // Merges fetched pages into `pages`; how many were stored (added or updated).
    int _save_fetched_pages(const std::vector<FetchedPage>& pages, const std::string& account_id,
                            const std::string& account_name);
    // Starts the re-fetch task for an account id and display name.
    Json _refetch(const std::string& profile, const std::string& name);
    void log(std::string_view msg) { ctx_.log.log(msg); }
    void set_tree_dirty() { ctx_.shared.tree_dirty = true; }
    OnboardingOps onboarding_ops() const;
    void set_account_status(const std::string& account_id, const std::string& status);

    ApiContext& ctx_;
    std::mutex addacc_mu_;                         // guards _addacc
    std::shared_ptr<AddAccountHandshake> _addacc;  // absent unless an add-account flow runs
};

}  // namespace bridge
