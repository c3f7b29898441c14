// Fast reading and writing of JSON text for large documents (config.json at thousands of
// pages). Both give exactly what nlohmann's parse() and dump(2, ' ', true, replace) give;
// they exist because those spend most of their time per character (see json.hpp for the
// figures).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/json.hpp"

namespace app {

// The value of strict JSON text nested at most `max_depth` levels. Absent when the text is
// not valid JSON, and also for the few valid forms this reader leaves to Json::parse (a
// byte order mark, duplicate keys, numbers beyond 64 bits or the range of a double): the
// caller then parses the text the general way, which gives the value or the reason.
// With `read_to`, it is told now and then (about every MiB) how much of the text it has
// read: the text before that is not looked at again.
std::optional<Json> read_json_text(std::string_view text, std::size_t max_depth,
                                   const std::function<void(std::size_t)>& read_to = {});

// The first key that one object of valid JSON text holds twice, quoted, with where that
// object is ("\"reel_folder\" in pages[1]"); nothing when no key repeats (or the text is not
// valid JSON).
std::optional<std::string> find_duplicate_key(std::string_view text);

// May write the value of one object member itself (already protected, say): called with
// the document's top-level key the member sits under ("" for the top level itself), the
// nesting level of the object holding it (0 for the top level), the member's key and its
// value; returns true when it appended the value's text to `out`.
using MemberWriter = std::function<bool(std::string& out, std::string_view section, unsigned level,
                                        std::string_view key, const Json& value)>;

// Takes text off the writer as it goes: handed `out` whenever it holds a few hundred KiB
// and once at the end; it writes the text somewhere and empties `out`.
using TextSink = std::function<void(std::string& out)>;

// Appends `v` as v.dump(2, ' ', true, replace) would give it, but with CR LF line ends
// written as it goes. With a sink, the text passes through `out` in pieces, so a large
// document never stands whole in memory a second time.
void write_json_text(std::string& out, const Json& v, const MemberWriter& member = {},
                     const TextSink& sink = {});

// Appends `s` as a JSON string: quoted, pure ASCII (\u escapes), bad UTF-8 replaced.
void write_json_string(std::string& out, std::string_view s);

}  // namespace app
