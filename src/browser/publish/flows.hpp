// The publishing flows, one per composer a kind goes through (the kind table's flow
// column): each takes one post through its composer over the shared composer session.
//   reel_flow.*    the reel composer
//   feed_flow.*    photo and text posts through the post composer
//   video_flow.*   a video through the post composer
//   story_flow.*   the story composer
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

}  // namespace browser
