// The five post kinds and the per-kind settings of a page.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "app/json.hpp"

namespace app {

// Posting order, and the order in which settings are listed.
inline constexpr std::array<std::string_view, 5> KINDS = {"reel", "video", "story", "image",
                                                          "text"};
// The kinds that post a file taken from a folder.
inline constexpr std::array<std::string_view, 4> MEDIA_KINDS = {"reel", "video", "story", "image"};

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

}  // namespace app
