// The text of an enumeration's values, kept in one table per enumeration: the text that the
// configuration, the history and the log carry, and its parse back.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace app {

template <typename E, std::size_t size>
using TextTable = std::array<std::pair<E, std::string_view>, size>;

// The text of `value`; "" for a value the table does not hold.
template <typename E, std::size_t size>
constexpr std::string_view text_in(const TextTable<E, size>& table, E value) {
    for (const auto& [v, text] : table)
        if (v == value) return text;
    return {};
}

// The value whose text is exactly `text`; absent for any other text.
template <typename E, std::size_t size>
constexpr std::optional<E> parse_in(const TextTable<E, size>& table, std::string_view text) {
    for (const auto& [v, t] : table)
        if (t == text) return v;
    return std::nullopt;
}

}  // namespace app
