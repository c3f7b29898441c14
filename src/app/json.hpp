#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "app/json_alloc.hpp"
#include "app/json_object.hpp"

namespace app {

// The configuration and every record that crosses a module edge keep their key order.
//
// Why nlohmann's basic_json with OrderedObject, and our own reader and writer for large
// text (json_text.hpp): measured on a 6.3 MiB config.json of 2,000 pages, one machine, one
// session (2026-12-21; the machine's page faults cost ~0.7 ms per MiB, ~12 ms of every
// figure below that builds a document):
//   nlohmann ordered_json   parse 131-160 ms, dump(2, ASCII) 23 ms + a CR LF pass
//   nlohmann json (std::map) parse 67 ms; its lexer alone (accept) 48 ms
//   Boost.JSON 1.81          parse 25-36 ms, 15.7 MiB; serialize 21-26 ms (compact,
//                            UTF-8: no indentation or ASCII escapes, a writer of our own
//                            still needed)
//   RapidJSON 1.1            parse 17-28 ms, 9.0 MiB (pool allocator); pretty ASCII
//                            writer 22-39 ms (no CR LF)
//   this (OrderedObject, read_json_text, write_json_text)
//                            read 24-40 ms, 17.4 MiB; write 7-10 ms with CR LF
// Boost.JSON or RapidJSON would not read faster here, and either would mean rewriting
// every module against another value type at once. nlohmann's own ordered_map was the
// cost: its `const` keys make every vector growth copy the members. OrderedObject moves
// them; the reader builds each object at its final size, and Json::parse still takes
// whatever the reader leaves (and gives the reasons for invalid text).
using Json = nlohmann::basic_json<OrderedObject, std::vector, std::string, bool, std::int64_t,
                                  std::uint64_t, double, JsonAllocator>;

// One line of progress text.
using LogFn = std::function<void(std::string_view)>;
// True when long work must end early.
using StopFn = std::function<bool()>;

}  // namespace app
