// The feed flow: photos and text posts through the post composer.
#pragma once

#include <optional>
#include <string>

#include "app/clock.hpp"
#include "browser/publish/composer_session.hpp"
#include "browser/publish/flows.hpp"

namespace browser {

// Photo and text posts through the post composer.
class FeedFlow final : public Flow {
  public:
    explicit FeedFlow(ComposerSession& session) : s_(session) {}
    // A photo, or the text alone for a kind that takes no file.
    bool run(const FlowPost& post) override;
    std::string final_step(bool scheduled) const override {
        return scheduled ? "schedule" : "publish";
    }

    bool _post_image(const std::string& page_id, const std::optional<std::string>& image_path,
                     const std::string& caption,
                     const std::optional<app::LocalDateTime>& schedule_dt,
                     const app::StopFn& should_stop);
    bool _post_text(const std::string& page_id, const std::string& text,
                    const std::optional<app::LocalDateTime>& schedule_dt,
                    const app::StopFn& should_stop);
    // Opens the post composer ("Create post") and types the caption into its editor;
    // true when the composer is open, also when the caption could not be typed.
    bool _open_create_post(const std::string& page_id, const std::string& caption);
    // Publishes (or, with a time, schedules) the open post composer and confirms it.
    bool _finalize_post(const std::optional<app::LocalDateTime>& schedule_dt,
                        const app::StopFn& should_stop);

  private:
    ComposerSession& s_;
};

}  // namespace browser
