#include "app/kinds.hpp"

#include <algorithm>

namespace app {

bool is_kind(std::string_view kind) {
    return std::ranges::find(KINDS, kind) != KINDS.end();
}

bool is_media_kind(std::string_view kind) {
    return std::ranges::find(MEDIA_KINDS, kind) != MEDIA_KINDS.end();
}

const Json& KIND_META() {
    static const Json meta = [] {
        Json m = Json::object();
        auto add = [&](const char* kind, const char* title, const char* icon, const char* perday) {
            m[kind] = Json{{"title", title}, {"icon", icon}, {"perday", perday}};
        };
        add("reel", "Reels", "🎬", "Reels/day");
        add("video", "Videos", "🎥", "Videos/day");
        add("story", "Story", "📸", "Stories/day");
        add("image", "Image post", "🖼", "Images/day");
        add("text", "Text post", "📝", "Posts/day");
        return m;
    }();
    return meta;
}

const Json& KIND_DEFAULTS() {
    static const Json defaults = [] {
        Json d = Json::object();
        d["enabled"] = false;
        d["folder"] = "";
        d["drive"] = "";
        d["per_day"] = 1;
        d["gap"] = 60;
        d["caption_mode"] = "title";
        d["titles_file"] = "";
        d["collab"] = "";
        d["hashtag_mode"] = "none";
        d["hashtag_text"] = "";
        d["hashtag_file"] = "";
        d["mode"] = "immediate";
        d["sched_time"] = "10:00";
        d["sched_gap"] = 120;
        return d;
    }();
    return defaults;
}

std::string kind_key(std::string_view kind, std::string_view setting) {
    std::string key(kind);
    key += '_';
    key += setting;
    return key;
}

}  // namespace app
