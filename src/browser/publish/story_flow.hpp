// The story flow: one photo or video through the story composer.
#pragma once

#include <optional>
#include <string>

#include "app/clock.hpp"
#include "browser/publish/composer_session.hpp"
#include "browser/publish/flows.hpp"

namespace browser {

// One photo or video through the story composer, always published at once.
class StoryFlow final : public Flow {
  public:
    explicit StoryFlow(ComposerSession& session) : s_(session) {}
    bool run(const FlowPost& post) override;
    std::string final_step(bool) const override { return "share"; }

    bool _post_story(const std::string& page_id, const std::optional<std::string>& media_path,
                     const std::string& caption,
                     const std::optional<app::LocalDateTime>& schedule_dt,
                     const app::StopFn& should_stop);

  private:
    bool share_story(const app::StopFn& should_stop);

    ComposerSession& s_;
};

}  // namespace browser
