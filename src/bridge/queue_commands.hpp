// The queue view's commands: what the next run would post (the preview, the calendar of
// the days ahead), the per-file actions, and opening a page's media folder.
#pragma once

#include <functional>
#include <string>

#include "app/json.hpp"
#include "bridge/api_context.hpp"
#include "engine/engine.hpp"

namespace bridge {

class QueueCommands {
  public:
    QueueCommands(ApiContext& ctx, engine::Engine& engine) : ctx_(ctx), engine_(engine) {}

    // Queue preview: what the next run would post, for one page id or (empty) every page.
    Json preview(const std::string& page_id);
    // What the next run posts day by day from `from_date` to `to_date` (YYYY-MM-DD; today
    // and the six days after when empty), for one page id or (empty) every page.
    Json calendar(const std::string& from_date, const std::string& to_date,
                  const std::string& page_id);
    // The queue's per-file actions. `queue_skip` holds a file of a page's kind back from the
    // runs (or, with `skip` false, lets it go again); `queue_post_next` puts it before the
    // kind's other files. The file is named by its name in the kind's folder.
    Json queue_skip(const std::string& page_id, const std::string& kind, const std::string& file,
                    const Json& skip);
    Json queue_post_next(const std::string& page_id, const std::string& kind,
                         const std::string& file);
    // When each asked-for page last posted and what the next run posts for it (and when),
    // and why the run passes a page over (page_times.hpp); {"ok": true, "pages": {page_id: ...}}.
    Json page_times(const Json& page_ids);
    // Opens one of the pages' media folders (or the folder of a file in one) in the file
    // manager.
    Json open_folder(const std::string& path);

  private:
    // Runs `change` on the page record of `page_id` and saves, after checking the kind and
    // the file name of a queue action.
    Json change_page_lists(const std::string& page_id, const std::string& kind,
                           const std::string& file, const std::function<void(Json&)>& change);

    ApiContext& ctx_;
    engine::Engine& engine_;
};

}  // namespace bridge
