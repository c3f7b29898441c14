// The window's state and the settings commands: the account tree and every setting as
// get_state gives them, the setters, the native pickers and the outside links.
#pragma once

#include <string>

#include "app/json.hpp"
#include "bridge/api_context.hpp"

namespace bridge {

class SettingsCommands {
  public:
    explicit SettingsCommands(ApiContext& ctx) : ctx_(ctx) {}

    Json get_state();
    Json set_desktop_notify(const Json& val);
    Json set_theme(const Json& name);
    // The language of the log, the status line and the refusals: "en" or "ur".
    Json set_language(const Json& code);
    Json set_show_browser(const Json& value);
    Json set_rotate_ip(const Json& value);
    Json set_active_minutes(const Json& value);
    Json set_concurrency(const Json& value);
    // The checks before posting, the retries per file and the refusals in a row that end an
    // account's turn (0: never); an absent argument leaves its setting as it is.
    Json set_reliability(const Json* health_check, const Json* page_check, const Json* retry_max,
                         const Json* refusal_limit = nullptr);
    // The named hashtag groups (name -> text) that any page's hashtag text can use as
    // `#{group:name}`; replaces the whole map. Names are trimmed; a blank name, or a text
    // that is not text, is refused.
    Json set_hashtag_groups(const Json& groups);
    // The time zones a page can take: `zones` (sorted names; empty when this build knows
    // none but the computer's, `supported` false then) and `computer`, the computer's own.
    Json time_zones();
    Json pick_folder();
    Json pick_file();
    Json open_logs();
    Json open_guide();
    Json open_support();

  private:
    std::string GUIDE_URL();
    std::string SUPPORT_CHAT_URL();

    ApiContext& ctx_;
};

}  // namespace bridge
