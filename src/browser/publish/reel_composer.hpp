// The end of the reel composer, which the reel flow and a video that Business Suite opens
// in the reel composer share: "Next" up to the Share step, the schedule, the submit and
// its confirmation.
#pragma once

#include <optional>

#include "app/clock.hpp"
#include "browser/publish/composer_session.hpp"

namespace browser {

class ReelComposer {
  public:
    explicit ReelComposer(ComposerSession& session) : s_(session) {}

    // True when the tab shows the reel composer (its launcher or its "Next").
    bool showing();
    // Takes a Create / Edit / Share composer to its end, submits and confirms.
    bool _finish_reel(const std::optional<app::LocalDateTime>& schedule_dt,
                      const app::StopFn& should_stop);

  private:
    bool advance(const app::StopFn& should_stop);
    bool submit(bool scheduled);
    bool confirm();
    bool done();
    bool composer_gone();

    ComposerSession& s_;
};

}  // namespace browser
