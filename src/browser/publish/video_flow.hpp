// The video flow: a video as a feed post through the post composer.
#pragma once

#include <optional>
#include <string>

#include "app/clock.hpp"
#include "browser/publish/composer_session.hpp"
#include "browser/publish/flows.hpp"

namespace browser {

// A video as a feed post through the post composer; one that Business Suite opens in the
// reel composer instead is finished as a reel.
class VideoFlow final : public Flow {
  public:
    explicit VideoFlow(ComposerSession& session) : s_(session) {}
    bool run(const FlowPost& post) override;
    std::string final_step(bool scheduled) const override {
        return scheduled ? "schedule" : "publish";
    }

    bool _post_video(const std::string& page_id, const std::optional<std::string>& video_path,
                     const std::string& caption,
                     const std::optional<app::LocalDateTime>& schedule_dt,
                     const app::StopFn& should_stop);

  private:
    bool attach_post_video(const std::string& video_path);
    void await_processing(const app::StopFn& should_stop);

    ComposerSession& s_;
};

}  // namespace browser
