// The site texts as the bridge offers them: `site_texts` (the effective table with its
// sources), and the fetch of a signed site-texts pack that "Check updates" does.
#pragma once

#include <string>

#include "app/json.hpp"
#include "app/logs.hpp"
#include "bridge/api_context.hpp"

namespace bridge {

// Where the site-texts pack is published: QUINT_SITE_TEXTS_URL when set, else
// "site-texts-pack.json" beside the update manifest (none when the manifest is a Drive
// file, which has no folder).
std::string site_texts_url();

// What one fetch of the pack came to.
struct PackFetch {
    enum class Result { installed, up_to_date, refused, failed, none } result = Result::none;
    std::string message;  // the log line without its leading blanks
};

// Fetches the pack, checks it with `public_key` and, when it is newer than the kept one,
// keeps it in the data folder and puts it in use. An older, unsigned or badly signed pack
// is refused with the reason; the kept one stays.
PackFetch fetch_site_texts_pack(const std::string& public_key);

class SiteTextsCommands {
  public:
    explicit SiteTextsCommands(ApiContext& ctx);
    // The effective table (flow -> step -> labels in the order they are tried) with where
    // its labels come from and what was refused.
    Json site_texts();

  private:
    ApiContext& ctx_;
};

// The release key the pack is checked with: the test's key when the options give one.
std::string pack_key(const ApiContext& ctx);

// The pack fetch as "Check updates" runs it: one log line unless silent and nothing new.
void update_site_texts(const ApiContext& ctx, const app::LogFn& log, bool silent);

}  // namespace bridge
