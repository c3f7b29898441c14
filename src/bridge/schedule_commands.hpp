// The daily schedule from the window: the same install, show and remove as `quintvale
// schedule`, answered as records with the text the command line would print.
#pragma once

#include <string>

#include "app/json.hpp"
#include "bridge/api_context.hpp"

namespace bridge {

class ScheduleCommands {
  public:
    explicit ScheduleCommands(ApiContext& ctx) : ctx_(ctx) {}

    // {"ok", "installed": whether there is one, "text": what is installed}.
    Json schedule_show();
    // Installs runs every day at the times ("09:00 18:30", or a list of "HH:MM" texts) in
    // place of any older schedule; {"ok", "text"} or a refusal naming the bad time.
    Json schedule_install(const Json& times);
    // {"ok", "removed", "text"}.
    Json schedule_remove();

  private:
    ApiContext& ctx_;
};

}  // namespace bridge
