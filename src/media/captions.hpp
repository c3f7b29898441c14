// Captions of posts: a base text (the file name, the next line of a titles file, or an
// older same-name text file) followed by hashtags (a fixed text or a random line of a
// hashtag file). A titles file is a queue of captions: the first title is read before a
// post and removed only after the post succeeded.
//
// Files are read as bytes: text that is not valid UTF-8 is passed on and kept unchanged.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/json.hpp"
#include "app/kinds.hpp"

namespace media {

// Returns the caption for an item of a page's kind (`path` is empty for a text post):
// base text, two line feeds and hashtags when both are present.
std::string build_caption(const app::Json& page, app::PostKind kind, const std::string& path);
std::string build_caption(const app::Json& page, app::PostKind kind, const std::string& path,
                          std::mt19937_64& rng);
// The caption that build_caption gives once `titles_used` titles have been consumed from the
// titles file, without changing the file (what a later post of the same run will get).
std::string build_caption(const app::Json& page, app::PostKind kind, const std::string& path,
                          std::size_t titles_used);
// The same with the Settings' named hashtag groups (a map name -> text, or null): every
// `#{group:name}` in the hashtag text is replaced by that group's text.
std::string build_caption(const app::Json& page, app::PostKind kind, const std::string& path,
                          std::size_t titles_used, const app::Json& hashtag_groups);

// Caption variants: each `{one|two|three}` of `text` becomes one of its choices, picked by
// `seed`, so the same seed always gives the same text. Choices may hold variants of their
// own. Braces without a "|" at their own level (`{this}`), and a brace with no partner, are
// kept as typed.
std::string spin_variants(std::string_view text, std::uint64_t seed);
// The seed of an item's variants: its page, kind and file name (for a text post, its title),
// so the preview shows the choice the post will make.
std::uint64_t variant_seed(std::string_view page_id, std::string_view kind, std::string_view item);

// Replaces every `#{group:name}` of `text` by the text of the group `name` of `groups`
// (a map name -> text); a name with no group gives nothing.
std::string expand_hashtag_groups(std::string_view text, const app::Json& groups);

// Returns the base text of an item for every caption mode other than "titlesfile":
// empty for "fixed" and "none", the trimmed same-name ".txt" for "textfile" (the file
// name without extension when it is missing), the file name without extension otherwise.
std::string resolve_caption(const std::string& path, std::string_view mode);

// Returns the hashtags of a page's kind: the custom text, a random non-blank line of the
// hashtag file, or empty text.
std::string resolve_hashtags(const app::Json& page, app::PostKind kind);
std::string resolve_hashtags(const app::Json& page, app::PostKind kind, std::mt19937_64& rng);

// Returns the first non-blank line of a titles file, trimmed; empty text when the path is
// empty or the file is missing, unreadable or blank. The file is not changed.
std::string first_title(const std::string& path);
// The first `n` titles of a titles file, in the order consume_title removes them; fewer when
// the file has fewer. The file is not changed.
std::vector<std::string> titles_ahead(const std::string& path, std::size_t n);

// Removes the first non-blank line from a titles file, keeping every other line, blank
// ones included, byte for byte with its own line end. The file is rewritten through a temporary
// file and a rename, so it is never left half written. A failure is logged; nothing is returned.
void consume_title(const std::string& path, const app::LogFn& log);
// Puts a title back as the first line of a titles file (made when missing), in the same way.
void restore_title(const std::string& path, const std::string& title, const app::LogFn& log);

}  // namespace media
