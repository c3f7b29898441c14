// Which flow takes a kind's post: one maker per value of the kind table's flow column.
#include "browser/publish/flows.hpp"

#include <array>
#include <utility>

#include "browser/publish/feed_flow.hpp"
#include "browser/publish/reel_flow.hpp"
#include "browser/publish/story_flow.hpp"
#include "browser/publish/video_flow.hpp"

namespace browser {

namespace {

using FlowMaker = std::unique_ptr<Flow> (*)(ComposerSession&);

template <typename F>
std::unique_ptr<Flow> make(ComposerSession& session) {
    return std::make_unique<F>(session);
}

constexpr std::array<std::pair<app::KindFlow, FlowMaker>, 4> FLOW_MAKERS = {{
    {app::KindFlow::reel, &make<ReelFlow>},
    {app::KindFlow::feed, &make<FeedFlow>},
    {app::KindFlow::video, &make<VideoFlow>},
    {app::KindFlow::story, &make<StoryFlow>},
}};

// Each flow of the kind table has its maker, at the flow's own place.
static_assert(
    [] {
        for (std::size_t i = 0; i < FLOW_MAKERS.size(); ++i)
            if (static_cast<std::size_t>(FLOW_MAKERS[i].first) != i) return false;
        for (const app::KindRow& row : app::KIND_ROWS)
            if (static_cast<std::size_t>(row.flow) >= FLOW_MAKERS.size()) return false;
        return true;
    }(),
    "FLOW_MAKERS holds a maker for every flow of KIND_ROWS, in the order of KindFlow");

}  // namespace

std::unique_ptr<Flow> make_flow(app::KindFlow flow, ComposerSession& session) {
    return FLOW_MAKERS[static_cast<std::size_t>(flow)].second(session);
}

}  // namespace browser
