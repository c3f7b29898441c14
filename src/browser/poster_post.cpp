// `post`: one item through the flow of its kind, with the log captured for the length of
// the post so that a failure can say why in the flow's own last words.
#include "app/json_util.hpp"
#include "browser/poster.hpp"

namespace browser {

namespace {

// Puts the saved log callback back when the post ends, also by an exception.
class LogSwap {
  public:
    LogSwap(app::LogFn& slot, app::LogFn replacement) : slot_(slot), saved_(slot) {
        slot_ = std::move(replacement);
    }
    ~LogSwap() { slot_ = std::move(saved_); }
    LogSwap(const LogSwap&) = delete;
    LogSwap& operator=(const LogSwap&) = delete;

  private:
    app::LogFn& slot_;
    app::LogFn saved_;
};

bool starts_with(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

}  // namespace

bool Poster::post(const PostRequest& req) {
    collab_ = app::trim(req.collab);
    stop_ = req.should_stop ? req.should_stop : app::StopFn([] { return false; });
    last_reason_ = "";
    const app::StopFn should_stop = *stop_;

    std::string remembered;
    app::LogFn saved = log_;
    LogSwap swap(log_, [&remembered, saved](std::string_view message) {
        try {
            std::string line = app::trim(message);
            // Periodic progress lines ("...") never stand for why a post failed.
            if (!line.empty() && !starts_with(line, "...")) remembered = std::move(line);
        } catch (...) {
            // The capture must never cost the line itself.
        }
        saved(message);
    });

    bool ok = false;
    if (req.kind == "video")
        ok = _post_video(req.page_id, req.video_path, req.caption, req.schedule_dt, should_stop);
    else if (req.kind == "image")
        ok = _post_image(req.page_id, req.video_path, req.caption, req.schedule_dt, should_stop);
    else if (req.kind == "story")
        ok = _post_story(req.page_id, req.video_path, req.caption, req.schedule_dt, should_stop);
    else if (req.kind == "text")
        ok = _post_text(req.page_id, req.caption, req.schedule_dt, should_stop);
    else
        ok = _post_reel(req.page_id, req.video_path, req.caption, req.schedule_dt, should_stop);

    if (!ok)
        last_reason_ = remembered.empty() ? "browser step did not confirm publish" : remembered;
    return ok;
}

}  // namespace browser
