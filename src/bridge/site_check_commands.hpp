// `check_site(account_ids)`: for each account and each kind its pages use, the composer is
// walked on one of its pages up to the last control without publishing. The answer per
// account and kind is "ok", "skipped", or the step that failed with what was looked for,
// what the page showed and the captures' paths in the data folder's "site-check".
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/json.hpp"
#include "bridge/api_context.hpp"

namespace bridge {

class SiteCheckCommands {
  public:
    explicit SiteCheckCommands(ApiContext& ctx) : ctx_(ctx) {}

    // Starts the check on the posting slot (all accounts when `account_ids` is null or
    // empty). With `wait` true, returns only when it has ended, with its results and
    // `all_ok`; the command line's check-site does so.
    Json check_site(const Json& account_ids, const Json& wait = Json());
    // The last check: `state` ("idle", "running", "done"), `results`, `all_ok`, and
    // `banner` (the sentence the window shows while the last check, or a run since, found a
    // change; it stays until a check passes).
    Json status();

    // "check_site_first": the check runs before the day's first run-once (the schedule's
    // command) and the accounts whose check failed are paused.
    Json set_check_first(const Json& value);
    // Run-once calls it before its run: checks every account when the setting is on and
    // no such check ran today.
    void before_first_run();
    // With the setting on, the accounts whose last check failed (id -> why): a run leaves
    // them out until a check of theirs passes.
    std::map<std::string, std::string> paused_accounts();
    // A run met a site change: the banner says so until a check passes.
    void note_run_change(const std::vector<std::string>& lines);

  private:
    // Checks the accounts `ids` (all when empty); the results of accounts not checked now
    // are kept from the last check. `pre_run` marks the check before the day's first run.
    Json run(const std::vector<std::string>& ids, bool pre_run = false);
    bool check_first() const;
    ApiContext& ctx_;
    std::mutex mu_;
    Json status_ = Json{{"state", "idle"}, {"results", Json::array()}};
};

}  // namespace bridge
