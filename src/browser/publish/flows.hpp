// The publishing flows, one per composer a kind goes through (the kind table's flow
// column): each takes one post through its composer over the shared composer session.
//   reel_flow.cpp    the reel composer
//   feed_flow.cpp    photo and text posts through the post composer
//   video_flow.cpp   a video through the post composer
//   story_flow.cpp   the story composer
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/clock.hpp"
#include "app/kinds.hpp"
#include "browser/publish/composer_session.hpp"

namespace browser {

// One post as a flow takes it.
struct FlowPost {
    app::PostKind kind;
    std::string page_id;
    std::optional<std::string> media_path;
    std::string caption;
    std::optional<app::LocalDateTime> schedule_dt;
    app::StopFn should_stop;
};

class Flow {
  public:
    virtual ~Flow() = default;
    // Publishes or schedules the post; true only when the composer confirmed it.
    virtual bool run(const FlowPost& post) = 0;
    // The step whose press the page refused: the flow's final submit.
    virtual std::string final_step(bool scheduled) const = 0;
};

// The flow of one kind's composer, by the kind table's flow column.
std::unique_ptr<Flow> make_flow(app::KindFlow flow, ComposerSession& session);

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
