// `check_site(account_ids)`: for each account and each kind its pages use, the composer is
// walked on one of its pages up to the last control without publishing. The answer per
// account and kind is "ok", "skipped", or the step that failed with what was looked for,
// what the page showed and the captures' paths in the data folder's "site-check".
#pragma once

#include <mutex>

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
    // `banner` (the sentence the window shows while the last check found a change).
    Json status();

  private:
    Json run(const std::vector<std::string>& ids);
    ApiContext& ctx_;
    std::mutex mu_;
    Json status_ = Json{{"state", "idle"}, {"results", Json::array()}};
};

}  // namespace bridge
