/*
 * Turns the compile-time tables of kinds.hpp into what running code needs: lookups of kinds by
 * name, JSON for the front-end, and refusals of bad page settings. The JSON documents are built on
 * first use and then shared as constant references. The validators form a chain: the page-level
 * ones split or walk their input and hand each setting to the per-kind check, which finds its rule
 * in the settings table and tests the value against it. They return the first reason found, or
 * nothing when the value may be stored, and they change nothing.
 */
#include "app/kinds.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "app/json_util.hpp"
#include "app/time_zone.hpp"

namespace app {

bool is_kind(std::string_view kind) {
    return std::ranges::find(KINDS, kind) != KINDS.end();
}

bool is_media_kind(std::string_view kind) {
    return parse_media_kind(kind).has_value();
}

// Finds the row by exact name, then drops kinds without media, so "text" gives nothing just as an
// unknown word does. The test for an empty result must come first, since the row lookup
// dereferences it.
std::optional<PostKind> parse_media_kind(std::string_view text) {
    const auto kind = parse_kind(text);
    if (!kind || kind_row(*kind).media == KindMedia::none) return std::nullopt;
    return kind;
}

std::string media_kinds_listed(bool plurals, std::string_view last) {
    std::string out;
    // Counts the media kinds still to be written. It starts from the same condition the loop skips
    // by, so it reaches 0 exactly at the last word.
    std::size_t left = MEDIA_KIND_COUNT;
    for (const KindRow& r : KIND_ROWS) {
        if (r.media == KindMedia::none) continue;
        std::string word(plurals ? r.plural : r.name);
        // The lambda takes unsigned char because std::tolower is undefined for negative values
        // other than EOF.
        if (plurals)
            std::ranges::transform(word, word.begin(), [](unsigned char c) {
                return static_cast<char>(std::tolower(c));
            });
        out += word;
        --left;
        // The separator depends on how many words follow. With four kinds and "or", left is 3 and
        // 2 after "reel" and "video" (comma), 1 after "story" (" or "), and 0 after "image"
        // (nothing), giving "reel, video, story or image".
        if (left > 1) out += ", ";
        if (left == 1) (out += ' ').append(last) += ' ';
    }
    return out;
}

const Json& KIND_META() {
    // Built once, on the first call; initialization of a local static is thread-safe, and the
    // returned reference stays valid for later callers.
    static const Json meta = [] {
        Json m = Json::object();
        for (const KindRow& r : KIND_ROWS)
            m[std::string(r.name)] = Json{{"title", std::string(r.title)},
                                          {"icon", std::string(r.icon)},
                                          {"perday", std::string(r.perday)}};
        return m;
    }();
    return meta;
}

namespace {

// Picks the field of the row that holds the default and gives it the matching JSON type: "enabled"
// becomes false from number 0, "per_day" becomes 1, "caption_mode" becomes "title". Paths, choices
// and times share the text branch, so a row without a text yields "".
Json default_of(const KindSetting& s) {
    switch (s.takes) {
        case Takes::boolean:
            return s.number != 0;
        case Takes::whole_number:
            return s.number;
        case Takes::text_list:
            return Json::array();
        default:
            return std::string(s.text);
    }
}

// These words are part of the front-end's data, so changing one changes what the browser side
// receives.
std::string_view media_name(KindMedia media) {
    switch (media) {
        case KindMedia::none:
            return "none";
        case KindMedia::video:
            return "video";
        case KindMedia::image:
            return "image";
        case KindMedia::video_or_image:
            return "video_or_image";
    }
    return "none";
}

}  // namespace

const Json& KIND_DEFAULTS() {
    static const Json defaults = [] {
        Json d = Json::object();
        for (const KindSetting& s : KIND_SETTINGS)
            if (s.shown) d[std::string(s.name)] = default_of(s);
        return d;
    }();
    return defaults;
}

const Json& kinds_state() {
    static const Json state = [] {
        Json kinds = Json::array();
        for (const KindRow& r : KIND_ROWS)
            kinds.push_back(Json{{"name", std::string(r.name)},
                                 {"title", std::string(r.title)},
                                 {"plural", std::string(r.plural)},
                                 {"one", std::string(r.one)},
                                 {"icon", std::string(r.icon)},
                                 {"perday", std::string(r.perday)},
                                 {"media", std::string(media_name(r.media))},
                                 {"first_comment", r.first_comment}});
        // Settings not shown in the editor are left out here, though validation still covers them.
        Json settings = Json::array();
        for (const KindSetting& s : KIND_SETTINGS)
            if (s.shown)
                settings.push_back(Json{{"name", std::string(s.name)},
                                        {"default", default_of(s)},
                                        {"whole_number", s.takes == Takes::whole_number}});
        return Json{{"kinds", std::move(kinds)}, {"settings", std::move(settings)}};
    }();
    return state;
}

std::vector<std::string> kind_extensions(PostKind kind) {
    std::vector<std::string> exts;
    const KindMedia media = kind_row(kind).media;
    // Two independent tests rather than either-or, so a story passes both and gets the video
    // extensions followed by the image ones; a text post passes neither and gets an empty list.
    if (media == KindMedia::video || media == KindMedia::video_or_image)
        exts.insert(exts.end(), VIDEO_EXTENSIONS.begin(), VIDEO_EXTENSIONS.end());
    if (media == KindMedia::image || media == KindMedia::video_or_image)
        exts.insert(exts.end(), IMAGE_EXTENSIONS.begin(), IMAGE_EXTENSIONS.end());
    return exts;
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
        // Where char is signed, the bytes of non-ASCII UTF-8 are negative and would count as below
        // 0x20; the cast keeps accented letters and emoji from being taken for control characters.
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

namespace {

bool is_clock_time(const std::string& text) {
    // H:MM or HH:MM, hour 0-23, minute 0-59.
    const auto colon = text.find(':');
    // The size test forces exactly two characters after the colon: "9:05" has its colon at 1 and
    // size 4, while "9:5" and "123:00" fail.
    if (colon == std::string::npos || colon == 0 || colon > 2 || text.size() != colon + 3)
        return false;
    if (!std::all_of(text.begin(), text.begin() + static_cast<long>(colon),
                     [](char c) { return c >= '0' && c <= '9'; }) ||
        !std::all_of(text.begin() + static_cast<long>(colon) + 1, text.end(),
                     [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // std::stoi cannot throw here, because both parts are known to be one or two digits. "23:59"
    // passes and "24:00" fails on the hour.
    return std::stoi(text.substr(0, colon)) <= 23 && std::stoi(text.substr(colon + 1)) <= 59;
}

// `choices` holds the choices between '|'.
bool is_choice(std::string_view choices, std::string_view value) {
    // Compares one choice per round and cuts it off with its bar. A trailing bar leaves an empty
    // last choice, so "title|titlesfile|" accepts "" while "none|custom|file" does not. The
    // comparison is exact and case-sensitive.
    for (;;) {
        const auto bar = choices.find('|');
        if (choices.substr(0, bar) == value) return true;
        if (bar == std::string_view::npos) return false;
        choices.remove_prefix(bar + 1);
    }
}

// Tests the value only and converts nothing: the caller's value keeps its blanks or its text form
// even when the test ignored them. Each branch checks for a string before get_ref, which throws on
// another type.
bool fits(const KindSetting& rule, const Json& v) {
    switch (rule.takes) {
        case Takes::boolean:
            return v.is_boolean();
        case Takes::text:
            return v.is_string();
        case Takes::path:
            // The path is tested untrimmed, so even a line break at its end is refused.
            return v.is_string() && !has_control_character(v.get_ref<const std::string&>());
        case Takes::whole_number:
            // As lenient as the reader of such values: 7.9 and the text "12" both fit. No range is
            // checked, so negative numbers fit too.
            return whole_number(v).has_value();
        case Takes::choice:
            return v.is_string() && is_choice(rule.choices, trim(v.get_ref<const std::string&>()));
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
    for (const KindSetting& rule : KIND_SETTINGS) {
        if (rule.name != setting) continue;
        if (fits(rule, value)) return std::nullopt;
        // A string fails a path rule only through a control character, so this case can name the
        // real cause; the general message would say that text is wanted and then quote text.
        if (rule.takes == Takes::path && value.is_string())
            return std::string(kind) + " " + std::string(setting) +
                   " holds a control character (a line break, tab or NUL), which no path or "
                   "link can have.";
        return std::string(kind) + " " + std::string(setting) + " takes " + std::string(rule.what) +
               ", not " + shown(value) + ".";
    }
    // No rule has this name, which counts as no objection.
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
        // The length test makes the index on the next line valid and skips a key with nothing
        // after the underscore. "reel_per_day" splits into kind "reel" and setting "per_day";
        // "reels_x" fails because the character after "reel" is not an underscore.
        if (key.size() <= kind.size() + 1 || !key.starts_with(kind) || key[kind.size()] != '_')
            continue;
        if (auto why = validate_kind_setting(kind, key.substr(kind.size() + 1), value)) return why;
    }
    return std::nullopt;
}

std::optional<std::string> validate_page_settings(const Json& settings) {
    // Needed before the loop, as items() also walks arrays, using the indexes as keys: a list
    // would otherwise be refused as unknown post kind "0".
    if (!settings.is_object())
        return "The settings must be a map from post kind to its settings, not " + shown(settings) +
               ".";
    for (const auto& [kind, ks] : settings.items()) {
        // The kind is checked before its entry, so an unknown kind is reported as such whatever it
        // holds. An empty map, at either level, passes.
        if (!is_kind(kind)) return "Unknown post kind \"" + shorten(kind, 40) + "\".";
        if (!ks.is_object())
            return "The " + kind + " settings must be a map of settings, not " + shown(ks) + ".";
        for (const auto& [name, v] : ks.items())
            if (auto why = validate_kind_setting(kind, name, v)) return why;
    }
    return std::nullopt;
}

}  // namespace app
