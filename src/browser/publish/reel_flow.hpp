// The reel flow: one reel through the reel composer.
#pragma once

#include <optional>
#include <string>

#include "app/clock.hpp"
#include "browser/publish/composer_session.hpp"
#include "browser/publish/flows.hpp"

namespace browser {

// The reel composer: the video attached and awaited, the caption and collaborator filled,
// and the composer taken to its end.
class ReelFlow final : public Flow {
  public:
    explicit ReelFlow(ComposerSession& session) : s_(session) {}
    bool run(const FlowPost& post) override;
    std::string final_step(bool) const override { return "share"; }

    bool _post_reel(const std::string& page_id, const std::optional<std::string>& video_path,
                    const std::string& caption,
                    const std::optional<app::LocalDateTime>& schedule_dt,
                    const app::StopFn& should_stop);

  private:
    bool attach_video(const std::string& video_path);

    ComposerSession& s_;
};

}  // namespace browser
