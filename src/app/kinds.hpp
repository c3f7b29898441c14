// The post kinds, everything known of each, and the per-kind settings of a page.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/enum_text.hpp"
#include "app/json.hpp"

namespace app {

// The post kinds, in posting order. A new kind is a value here, a row of KIND_ROWS and
// its flow in the browser.
enum class PostKind { reel, video, story, image, text };
inline constexpr PostKind LAST_KIND = PostKind::text;

// What a kind's folder holds; `none` for a kind that posts text only.
enum class KindMedia { none, video, image, video_or_image };

// The composer a kind is published through: photo and text posts share the feed composer.
enum class KindFlow { reel, feed, video, story };

// The folder extensions of videos and of images (lower case). The image order is also the
// order in which a thumbnail is looked for.
inline constexpr std::array<std::string_view, 6> VIDEO_EXTENSIONS = {".mp4", ".mov", ".m4v",
                                                                     ".avi", ".mkv", ".webm"};
inline constexpr std::array<std::string_view, 3> IMAGE_EXTENSIONS = {".jpg", ".jpeg", ".png"};

// What the pre-flight checks a file of one kind against. Every number is the composer's
// published limit; the source is named beside it. A zero field means "no such rule".
struct MediaLimits {
    std::string_view name;    // as a finding names the file: "reel", "story video"
    std::string_view plural;  // as a finding names the limit: "reels"
    bool image = false;
    // Duration in seconds; outside it blocks, or only warns.
    double min_s = 0, max_s = 0;
    bool duration_warns = false;
    // Smallest picture, as short side x long side.
    int min_short = 0, min_long = 0;
    bool portrait_9_16 = false;       // another shape is a warning
    double min_fps = 0, max_fps = 0;  // outside is a warning
    std::uintmax_t max_bytes = 0;
    bool size_warns = false;
    int recommended_long_side = 0;  // a note above it
};

inline constexpr std::uintmax_t MiB = 1024ULL * 1024ULL;
inline constexpr std::uintmax_t GiB = 1024ULL * MiB;

// Reels: Meta Business Help Center, "Specifications for Facebook Reels" — 3 to 90 s,
// at least 540x960, 9:16 recommended, 24 to 60 fps, at most 1 GiB.
inline constexpr MediaLimits REEL_LIMITS{.name = "reel",
                                         .plural = "reels",
                                         .min_s = 3,
                                         .max_s = 90,
                                         .min_short = 540,
                                         .min_long = 960,
                                         .portrait_9_16 = true,
                                         .min_fps = 24,
                                         .max_fps = 60,
                                         .max_bytes = 1 * GiB};
// Story videos: Meta Business Help Center, "Facebook Stories specifications" — up to 60 s
// per story; the composer splits or cuts a longer video, so it is a warning.
inline constexpr MediaLimits STORY_VIDEO_LIMITS{
    .name = "story video", .plural = "stories", .max_s = 60, .duration_warns = true};
// Feed videos: Meta Business Help Center, "Facebook video specifications" — at most
// 240 minutes and 10 GiB.
inline constexpr MediaLimits VIDEO_LIMITS{
    .name = "video", .plural = "videos", .max_s = 240 * 60, .max_bytes = 10 * GiB};
// Images (photo posts and story images): Meta Business Help Center, "Image specifications"
// — JPEG, PNG, GIF, BMP, TIFF or WebP; above 10 MiB uploads may be refused (a warning);
// 2048 px on the long side is the largest size shown without scaling (a note).
inline constexpr MediaLimits IMAGE_LIMITS{.name = "image",
                                          .plural = "images",
                                          .image = true,
                                          .max_bytes = 10 * MiB,
                                          .size_warns = true,
                                          .recommended_long_side = 2048};
inline constexpr MediaLimits STORY_IMAGE_LIMITS{.name = "story image",
                                                .plural = "story images",
                                                .image = true,
                                                .max_bytes = 10 * MiB,
                                                .size_warns = true,
                                                .recommended_long_side = 2048};

// Facebook's limit for the text of a post, in characters. The reel and story composers
// state no limit of their own; the post limit stands for them too.
inline constexpr std::size_t POST_TEXT_LIMIT = 63206;

// Everything the program knows of one kind. Adding a kind is one row of KIND_ROWS (with
// its `PostKind` value) plus its flow in the browser; the name table, the posting order and
// the media kinds below are made from the rows.
struct KindRow {
    PostKind kind;
    std::string_view name;    // in the configuration's keys ("reel_folder"), the history, the log
    std::string_view title;   // the editor's tab: "Reels"
    std::string_view plural;  // lists and choices: "Photos"
    std::string_view one;     // one post of the kind: "Photo"
    std::string_view icon;
    std::string_view perday;  // the per-day label: "Reels/day"
    KindMedia media;
    KindFlow flow;
    bool first_comment;             // a post of the kind takes a first comment
    std::size_t caption_limit;      // the longest caption the composer takes, in characters
    const MediaLimits* video_file;  // the pre-flight of a video file; null: none taken
    const MediaLimits* image_file;  // the same for an image file
};

inline constexpr auto KIND_ROWS = std::to_array<KindRow>({
    {PostKind::reel, "reel", "Reels", "Reels", "Reel", "🎬", "Reels/day", KindMedia::video,
     KindFlow::reel, true, POST_TEXT_LIMIT, &REEL_LIMITS, nullptr},
    {PostKind::video, "video", "Videos", "Videos", "Video", "🎥", "Videos/day", KindMedia::video,
     KindFlow::video, true, POST_TEXT_LIMIT, &VIDEO_LIMITS, nullptr},
    // A story has no comments; its file is a video or an image, checked as either.
    {PostKind::story, "story", "Story", "Stories", "Story", "📸", "Stories/day",
     KindMedia::video_or_image, KindFlow::story, false, POST_TEXT_LIMIT, &STORY_VIDEO_LIMITS,
     &STORY_IMAGE_LIMITS},
    {PostKind::image, "image", "Image post", "Photos", "Photo", "🖼", "Images/day",
     KindMedia::image, KindFlow::feed, true, POST_TEXT_LIMIT, nullptr, &IMAGE_LIMITS},
    {PostKind::text, "text", "Text post", "Text posts", "Text post", "📝", "Posts/day",
     KindMedia::none, KindFlow::feed, true, POST_TEXT_LIMIT, nullptr, nullptr},
});

// Each kind's name, from KIND_ROWS.
inline constexpr TextTable<PostKind, KIND_ROWS.size()> KIND_TEXTS = [] {
    TextTable<PostKind, KIND_ROWS.size()> texts{};
    for (std::size_t i = 0; i < texts.size(); ++i)
        texts[i] = {KIND_ROWS[i].kind, KIND_ROWS[i].name};
    return texts;
}();

// Posting order, and the order in which settings are listed.
inline constexpr std::array<PostKind, KIND_ROWS.size()> POST_KINDS = [] {
    std::array<PostKind, KIND_ROWS.size()> kinds{};
    for (std::size_t i = 0; i < kinds.size(); ++i) kinds[i] = KIND_ROWS[i].kind;
    return kinds;
}();
// The same as names.
inline constexpr std::array<std::string_view, KIND_ROWS.size()> KINDS = [] {
    std::array<std::string_view, KIND_ROWS.size()> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = KIND_ROWS[i].name;
    return names;
}();
// The kinds that post a file taken from a folder: all but "text".
inline constexpr std::size_t MEDIA_KIND_COUNT = [] {
    std::size_t n = 0;
    for (const auto& r : KIND_ROWS) n += r.media != KindMedia::none;
    return n;
}();
inline constexpr std::array<std::string_view, MEDIA_KIND_COUNT> MEDIA_KINDS = [] {
    std::array<std::string_view, MEDIA_KIND_COUNT> names{};
    std::size_t n = 0;
    for (const auto& r : KIND_ROWS)
        if (r.media != KindMedia::none) names[n++] = r.name;
    return names;
}();

// Every table indexed by kind holds each kind once, in posting order.
template <typename Table>
constexpr bool covers_every_kind(const Table& table) {
    if (table.size() != POST_KINDS.size()) return false;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].kind != POST_KINDS[i]) return false;
    return true;
}
static_assert(
    [] {
        for (std::size_t i = 0; i < KIND_ROWS.size(); ++i)
            if (static_cast<std::size_t>(KIND_ROWS[i].kind) != i || KIND_ROWS[i].name.empty())
                return false;
        return KIND_ROWS.size() == static_cast<std::size_t>(LAST_KIND) + 1;
    }(),
    "KIND_ROWS holds each kind once, named, in the order of PostKind");
// GCC's address sanitizer makes a global's address no constant when compared with null, so
// that build leaves this check to the others.
#ifndef __SANITIZE_ADDRESS__
static_assert(
    [] {
        for (const KindRow& r : KIND_ROWS)
            if ((r.media == KindMedia::none) != (!r.video_file && !r.image_file) ||
                (r.media == KindMedia::video && (!r.video_file || r.image_file)) ||
                (r.media == KindMedia::image && (r.video_file || !r.image_file)) ||
                (r.media == KindMedia::video_or_image && (!r.video_file || !r.image_file)) ||
                r.caption_limit == 0)
                return false;
        return true;
    }(),
    "each kind's pre-flight checks exactly the files its folder holds");
#endif

constexpr const KindRow& kind_row(PostKind kind) {
    return KIND_ROWS[static_cast<std::size_t>(kind)];
}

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
// The media kind named exactly `text`; absent for text posts and any other text.
std::optional<PostKind> parse_media_kind(std::string_view text);
// The media kinds in a sentence, by name ("reel, video, story or image") or by their
// plurals in lower case ("reels, videos, stories and photos"), the last joined by `last`.
std::string media_kinds_listed(bool plurals, std::string_view last);

// The folder extensions of a kind: videos, images, or videos then images; none for text.
std::vector<std::string> kind_extensions(PostKind kind);

// The pre-flight limits for a file of `kind`, an image or not; null when the kind takes no
// such file (a text post, a reel's image).
constexpr const MediaLimits* kind_limits(PostKind kind, bool image) {
    return image ? kind_row(kind).image_file : kind_row(kind).video_file;
}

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

// What a per-kind setting takes. `path`: text naming a file, a folder or a link, which can
// hold no control character.
enum class Takes { boolean, text, path, whole_number, choice, clock_time, text_list };

// One per-kind setting of a page, stored as "{kind}_{name}": what it takes, what a refusal
// says it takes, and its default. The editor shows the settings that have a default, in
// this order; the others are the run's own bookkeeping and the editor's schedule.
struct KindSetting {
    std::string_view name;
    Takes takes;
    std::string_view what;          // "a whole number"
    bool shown = true;              // has a default and is in the editor
    long long number = 0;           // the default of a whole number or true/false (0/1)
    std::string_view text = {};     // the default of text, a path, a choice or a time
    std::string_view choices = {};  // of a choice, between '|': "title|titlesfile|" takes ""
};

inline constexpr auto KIND_SETTINGS = std::to_array<KindSetting>({
    {"enabled", Takes::boolean, "true or false"},
    {"folder", Takes::path, "text (a folder path)"},
    {"drive", Takes::path, "text (a Drive folder link)"},
    {"per_day", Takes::whole_number, "a whole number", true, 1},
    {"gap", Takes::whole_number, "a whole number of minutes", true, 60},
    {"caption_mode", Takes::choice, "\"title\" or \"titlesfile\"", true, 0, "title",
     "title|titlesfile|"},
    {"titles_file", Takes::path, "text (a file path)"},
    {"collab", Takes::text, "text"},
    {"hashtag_mode", Takes::choice, "\"none\", \"custom\" or \"file\"", true, 0, "none",
     "none|custom|file"},
    {"hashtag_text", Takes::text, "text"},
    {"hashtag_file", Takes::path, "text (a file path)"},
    {"mode", Takes::choice, "\"immediate\" or \"schedule\"", true, 0, "immediate",
     "immediate|schedule"},
    {"sched_time", Takes::clock_time, "a time of day as \"HH:MM\"", true, 0, "10:00"},
    {"sched_gap", Takes::whole_number, "a whole number of minutes", true, 120},
    {"evergreen_days", Takes::whole_number, "a whole number of days"},
    {"first_comment", Takes::text, "text"},
    {"sched_date", Takes::text, "text (a date YYYY-MM-DD)", false},
    {"sched_days", Takes::whole_number, "a whole number of days", false, 1},
    {"done", Takes::text_list, "a list of file names", false},
    {"drive_done", Takes::text_list, "a list of Drive file ids", false},
});

// The setting named `name`; a name that is none is a build error where asked at compile
// time, and null at run time.
// (By index: GCC's address sanitizer cannot compare a global's address with null at
// compile time.)
constexpr std::size_t kind_setting_index(std::string_view name) {
    std::size_t i = 0;
    while (i < KIND_SETTINGS.size() && KIND_SETTINGS[i].name != name) ++i;
    return i;
}
constexpr const KindSetting* find_kind_setting(std::string_view name) {
    const std::size_t i = kind_setting_index(name);
    return i < KIND_SETTINGS.size() ? &KIND_SETTINGS[i] : nullptr;
}
consteval const KindSetting& kind_setting(std::string_view name) {
    const std::size_t i = kind_setting_index(name);
    if (i == KIND_SETTINGS.size()) throw "no such per-kind setting";
    return KIND_SETTINGS[i];
}

// The whole-number default of a setting, e.g. `kind_default("per_day")` (1).
consteval long long kind_default(std::string_view name) {
    return kind_setting(name).number;
}

// The same for a setting that takes text, e.g. `kind_default_text("mode")` ("immediate").
consteval std::string_view kind_default_text(std::string_view name) {
    return kind_setting(name).text;
}

// Setting name -> default, in the editor's order. Stored on a page as "{kind}_{name}".
const Json& KIND_DEFAULTS();

// What the front-end needs of the kinds, from the tables above: "kinds", one entry per
// kind in posting order ({name, title, plural, one, icon, perday, media: "none" | "video" |
// "image" | "video_or_image", first_comment}), and "settings", the editor's settings in order
// ({name, default, whole_number}).
const Json& kinds_state();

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
