// The five post kinds and the per-kind settings of a page.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/enum_text.hpp"
#include "app/json.hpp"

namespace app {

// The five post kinds, in posting order.
enum class PostKind { reel, video, story, image, text };

// Each kind's name in the configuration's keys ("reel_folder"), the history and the log.
inline constexpr TextTable<PostKind, 5> KIND_TEXTS = {{
    {PostKind::reel, "reel"},
    {PostKind::video, "video"},
    {PostKind::story, "story"},
    {PostKind::image, "image"},
    {PostKind::text, "text"},
}};

// Posting order, and the order in which settings are listed.
inline constexpr std::array<PostKind, 5> POST_KINDS = {
    PostKind::reel, PostKind::video, PostKind::story, PostKind::image, PostKind::text};
// The same as names.
inline constexpr std::array<std::string_view, 5> KINDS = [] {
    std::array<std::string_view, 5> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = text_in(KIND_TEXTS, POST_KINDS[i]);
    return names;
}();
// The kinds that post a file taken from a folder: all but "text".
inline constexpr std::array<std::string_view, 4> MEDIA_KINDS = {KINDS[0], KINDS[1], KINDS[2],
                                                                KINDS[3]};

constexpr std::string_view kind_text(PostKind kind) {
    return text_in(KIND_TEXTS, kind);
}
// The same as a string, for building lines.
inline std::string kind_name(PostKind kind) {
    return std::string(kind_text(kind));
}
// The kind named exactly `text`; absent for any other text.
constexpr std::optional<PostKind> parse_kind(std::string_view text) {
    return parse_in(KIND_TEXTS, text);
}

bool is_kind(std::string_view kind);
bool is_media_kind(std::string_view kind);

// Front-end labels: kind -> {title, icon, perday}.
const Json& KIND_META();

// (label, value) pairs, in display order.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2> CAPTION_MODES = {{
    {"File name", "title"},
    {"Titles file (1 per line, in order)", "titlesfile"},
}};
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> HASHTAG_MODES = {{
    {"None", "none"},
    {"Custom", "custom"},
    {"From file", "file"},
}};

// Setting name -> default, in the editor's order. Stored on a page as "{kind}_{name}".
const Json& KIND_DEFAULTS();

// "{kind}_{setting}".
std::string kind_key(std::string_view kind, std::string_view setting);
std::string kind_key(PostKind kind, std::string_view setting);

// True when the text holds a control character (below U+0020, or DEL): NUL, a line end, a
// tab. No path, link or tag holds one.
bool has_control_character(std::string_view text);

// Why `value` cannot be stored as the per-kind setting `setting` of `kind`, or nothing when
// it can: each setting takes the kind of value of its default (true or false, text, a whole
// number, one of its choices, a time "HH:MM"). A whole number may also come as text holding
// one; settings that the editor does not show (`sched_date`, `sched_days`, `done`,
// `drive_done`) are checked too. A name that is no per-kind setting gives nothing. The
// reason names the setting and what it takes: `reel per_day takes a whole number, not
// "lots".`
std::optional<std::string> validate_kind_setting(std::string_view kind, std::string_view setting,
                                                 const Json& value);

// Why `value` cannot be a page's "timezone": not text, or not a zone of the database
// (blank, the computer's own zone, is fine).
std::optional<std::string> validate_page_zone(const Json& value);

// The same for a flat page-record key such as "reel_per_day" (and the page's "timezone"); a
// key that is not a kind's setting gives nothing.
std::optional<std::string> validate_page_key(std::string_view key, const Json& value);

// The same for the page editor's map (kind -> setting -> value): the map and each kind's
// entry must be maps, every kind one of `KINDS`, and every setting valid. Names that are
// no setting are let through (they are ignored when the settings are written).
std::optional<std::string> validate_page_settings(const Json& settings);

}  // namespace app
