// The schedule controls of both composers: the reel composer's Share step and the post
// composer's final step.
#pragma once

#include <optional>
#include <string>

#include "app/clock.hpp"
#include "browser/publish/composer_session.hpp"

namespace browser {

class ScheduleControls {
  public:
    explicit ScheduleControls(ComposerSession& session) : s_(session) {}

    // The time itself, or now + 30 minutes when it is less than 25 minutes ahead.
    std::optional<app::LocalDateTime> _safe_schedule(const std::optional<app::LocalDateTime>& dt);
    // Reel composer, Share step: selects Schedule and fills the date and time.
    bool _set_schedule(const app::LocalDateTime& schedule_dt);
    void _fill_reel_datetime(const app::LocalDateTime& dt);
    // Post composer: reveals the schedule fields; true when a control was clicked.
    bool _open_schedule();
    void _fill_datetime(const app::LocalDateTime& dt);
    void _set_date(const app::LocalDateTime& dt);

  private:
    bool set_field(const std::string& label, const std::string& value);

    ComposerSession& s_;
};

}  // namespace browser
