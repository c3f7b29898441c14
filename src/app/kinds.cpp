#include "app/kinds.hpp"

#include <algorithm>
#include <vector>

#include "app/json_util.hpp"
#include "app/time_zone.hpp"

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
        d["evergreen_days"] = 0;
        d["first_comment"] = "";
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

std::string kind_key(PostKind kind, std::string_view setting) {
    return kind_key(kind_text(kind), setting);
}

namespace {

// How a value is shown in a refusal: short text quoted, other values by their kind.
std::string shown(const Json& v) {
    switch (v.type()) {
        case Json::value_t::string:
            return "\"" + shorten(v.get_ref<const std::string&>(), 40) + "\"";
        case Json::value_t::array:
            return "a list";
        case Json::value_t::object:
            return "a map";
        case Json::value_t::null:
            return "null";
        default:
            return v.dump();
    }
}

}  // namespace

bool has_control_character(std::string_view text) {
    return std::ranges::any_of(text, [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

namespace {

bool is_clock_time(const std::string& text) {
    // H:MM or HH:MM, hour 0-23, minute 0-59.
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon > 2 || text.size() != colon + 3)
        return false;
    if (!std::all_of(text.begin(), text.begin() + static_cast<long>(colon),
                     [](char c) { return c >= '0' && c <= '9'; }) ||
        !std::all_of(text.begin() + static_cast<long>(colon) + 1, text.end(),
                     [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    return std::stoi(text.substr(0, colon)) <= 23 && std::stoi(text.substr(colon + 1)) <= 59;
}

// `path`: text naming a file, a folder or a link, which can hold no control character.
enum class Takes { boolean, text, path, whole_number, choice, clock_time, text_list };

struct SettingRule {
    std::string_view name;
    Takes takes;
    std::string_view what;  // what the refusal says it takes
    std::vector<std::string_view> choices = {};
};

const std::vector<SettingRule>& rules() {
    static const std::vector<SettingRule> r = {
        {"enabled", Takes::boolean, "true or false"},
        {"folder", Takes::path, "text (a folder path)"},
        {"drive", Takes::path, "text (a Drive folder link)"},
        {"per_day", Takes::whole_number, "a whole number"},
        {"gap", Takes::whole_number, "a whole number of minutes"},
        {"caption_mode", Takes::choice, "\"title\" or \"titlesfile\"", {"title", "titlesfile", ""}},
        {"titles_file", Takes::path, "text (a file path)"},
        {"collab", Takes::text, "text"},
        {"hashtag_mode",
         Takes::choice,
         "\"none\", \"custom\" or \"file\"",
         {"none", "custom", "file"}},
        {"hashtag_text", Takes::text, "text"},
        {"hashtag_file", Takes::path, "text (a file path)"},
        {"mode", Takes::choice, "\"immediate\" or \"schedule\"", {"immediate", "schedule"}},
        {"sched_time", Takes::clock_time, "a time of day as \"HH:MM\""},
        {"sched_gap", Takes::whole_number, "a whole number of minutes"},
        {"evergreen_days", Takes::whole_number, "a whole number of days"},
        {"first_comment", Takes::text, "text"},
        {"sched_date", Takes::text, "text (a date YYYY-MM-DD)"},
        {"sched_days", Takes::whole_number, "a whole number of days"},
        {"done", Takes::text_list, "a list of file names"},
        {"drive_done", Takes::text_list, "a list of Drive file ids"},
    };
    return r;
}

bool fits(const SettingRule& rule, const Json& v) {
    switch (rule.takes) {
        case Takes::boolean:
            return v.is_boolean();
        case Takes::text:
            return v.is_string();
        case Takes::path:
            return v.is_string() && !has_control_character(v.get_ref<const std::string&>());
        case Takes::whole_number:
            return whole_number(v).has_value();
        case Takes::choice:
            return v.is_string() &&
                   std::ranges::find(rule.choices, trim(v.get_ref<const std::string&>())) !=
                       rule.choices.end();
        case Takes::clock_time: {
            if (!v.is_string()) return false;
            // Blank means the default time.
            const std::string t = trim(v.get_ref<const std::string&>());
            return t.empty() || is_clock_time(t);
        }
        case Takes::text_list:
            return v.is_array() &&
                   std::ranges::all_of(v, [](const Json& e) { return e.is_string(); });
    }
    return false;
}

}  // namespace

std::optional<std::string> validate_kind_setting(std::string_view kind, std::string_view setting,
                                                 const Json& value) {
    for (const auto& rule : rules()) {
        if (rule.name != setting) continue;
        if (fits(rule, value)) return std::nullopt;
        if (rule.takes == Takes::path && value.is_string())
            return std::string(kind) + " " + std::string(setting) +
                   " holds a control character (a line break, tab or NUL), which no path or "
                   "link can have.";
        return std::string(kind) + " " + std::string(setting) + " takes " + std::string(rule.what) +
               ", not " + shown(value) + ".";
    }
    return std::nullopt;
}

std::optional<std::string> validate_page_zone(const Json& value) {
    if (!value.is_string())
        return "timezone takes text (a zone such as \"Asia/Karachi\"), not " + shown(value) + ".";
    const std::string zone = trim(value.get_ref<const std::string&>());
    if (!is_known_zone(zone))
        return "timezone \"" + shorten(zone, 40) +
               "\" is not a time zone this computer knows (use a name such as \"Asia/Karachi\", or "
               "leave it blank for the computer's).";
    return std::nullopt;
}

std::optional<std::string> validate_page_key(std::string_view key, const Json& value) {
    if (key == "timezone") return validate_page_zone(value);
    for (auto kind : KINDS) {
        if (key.size() <= kind.size() + 1 || !key.starts_with(kind) || key[kind.size()] != '_')
            continue;
        if (auto why = validate_kind_setting(kind, key.substr(kind.size() + 1), value)) return why;
    }
    return std::nullopt;
}

std::optional<std::string> validate_page_settings(const Json& settings) {
    if (!settings.is_object())
        return "The settings must be a map from post kind to its settings, not " + shown(settings) +
               ".";
    for (const auto& [kind, ks] : settings.items()) {
        if (!is_kind(kind)) return "Unknown post kind \"" + shorten(kind, 40) + "\".";
        if (!ks.is_object())
            return "The " + kind + " settings must be a map of settings, not " + shown(ks) + ".";
        for (const auto& [name, v] : ks.items())
            if (auto why = validate_kind_setting(kind, name, v)) return why;
    }
    return std::nullopt;
}

}  // namespace app
