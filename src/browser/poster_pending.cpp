// The flows of videos, images, stories and text posts are not built yet: until they are,
// such a post fails with a reason that says so and touches nothing on the site. The word
// "unsupported" makes the engine set the file aside for the run instead of retrying it.
// Their real flows replace this file.
#include "browser/poster.hpp"

namespace browser {

bool Poster::_post_video(const std::string&, const std::optional<std::string>&, const std::string&,
                         const std::optional<app::LocalDateTime>&, const app::StopFn&) {
    say("video posting is not built yet (unsupported kind for now).");
    return false;
}

bool Poster::_post_image(const std::string&, const std::optional<std::string>&, const std::string&,
                         const std::optional<app::LocalDateTime>&, const app::StopFn&) {
    say("image posting is not built yet (unsupported kind for now).");
    return false;
}

bool Poster::_post_story(const std::string&, const std::optional<std::string>&, const std::string&,
                         const std::optional<app::LocalDateTime>&, const app::StopFn&) {
    say("story posting is not built yet (unsupported kind for now).");
    return false;
}

bool Poster::_post_text(const std::string&, const std::string&,
                        const std::optional<app::LocalDateTime>&, const app::StopFn&) {
    say("text posting is not built yet (unsupported kind for now).");
    return false;
}

}  // namespace browser
