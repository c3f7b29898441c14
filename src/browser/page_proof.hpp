// Finding a post on its Page: where a Page lists its newest posts and its scheduled ones,
// what each post there is, and how a caption is compared with what the list shows. The
// places and the roles are data, kept in this one table, so that a changed site is mended
// here.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "app/kinds.hpp"

namespace browser {

// Which site an address of the table is on.
enum class ProofSite { www, business };

// One list a post is looked for in.
struct ProofPlace {
    std::string_view name;  // for the log
    ProofSite site;
    std::string_view path;       // after the site's origin; "{page_id}" is replaced
    std::string_view item_role;  // the role of one post in the list
    // When not empty: the site-texts step ("page_proof") whose selectors find one post in
    // the list, tried in order, instead of the role.
    std::string_view item_step = {};
};

inline constexpr ProofPlace PAGE_TIMELINE = {"timeline", ProofSite::www, "/{page_id}", "article"};
inline constexpr ProofPlace PAGE_REELS = {"reels", ProofSite::www, "/{page_id}/reels", "article"};
inline constexpr ProofPlace PAGE_SCHEDULED = {"scheduled posts", ProofSite::business,
                                              "/latest/posts/scheduled_posts?asset_id={page_id}",
                                              "row"};
// Business Suite's list of the Page's stories: one row per story, showing the name of the
// story's photo or video (a story carries no caption) and when it went out.
inline constexpr ProofPlace PAGE_STORIES = {
    "stories", ProofSite::business, "/latest/posts/stories?asset_id={page_id}", "", "story_items"};

// How many of a list's first (newest) posts are read.
inline constexpr std::size_t PROOF_NEWEST = 20;
// How many characters of a caption are compared.
inline constexpr std::size_t PROOF_CAPTION_CHARS = 80;

// The lists a post of the kind is looked for in, in order: the stories list for a story
// (always published at once); the scheduled list for a scheduled post; the timeline, and
// for a reel also the Page's reels, otherwise.
struct ProofPlaces {
    std::array<const ProofPlace*, 2> places{};
    std::size_t count = 0;
};
ProofPlaces proof_places(app::PostKind kind, bool scheduled);

// The address of a list for a Page.
std::string proof_address(const ProofPlace& place, const std::string& page_id);

// A caption as it is compared: trimmed, every run of blanks (line ends and no-break spaces
// included) folded into one blank, its first PROOF_CAPTION_CHARS characters.
std::string caption_key(std::string_view caption);
// Whether the text of a post in a list shows the caption (whose key is not empty).
bool shows_caption(std::string_view item_text, std::string_view caption);
// Whether the text of a story in the stories list shows the file name: one of its lines
// or cells, trimmed and folded, is the whole name (so "a.png" is not found in "ba.png").
bool shows_file(std::string_view item_text, std::string_view file_name);
// Whether a line or cell of a story's row reads like a file's name (a dot and two to five
// letters or digits at its end).
bool shows_a_file_name(std::string_view item_text);

}  // namespace browser
