/*
 * Reads the posting history and gathers, per account, page and kind, the times that posts already
 * hold. booked_since streams the file and returns the rows from a given day on; slot_book keeps
 * the scheduled ones that succeeded or are unconfirmed; SlotBook::find then hands plan_kind the
 * times of one kind. The times stay as the history wrote them, and converting them to the Page's
 * zone is left to the plan.
 */
#include "engine/slot_book.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <optional>
#include <string_view>

#include "engine/history.hpp"
#include "engine/history_statuses.hpp"

namespace engine {

std::vector<BookedPost> booked_since(const std::filesystem::path& history_file,
                                     const app::LocalDateTime& from) {
    std::vector<BookedPost> out;
    std::error_code ec;
    const std::uint64_t size = std::filesystem::file_size(history_file, ec);
    std::ifstream f(history_file, std::ios::binary);
    // A missing or unreadable history gives an empty list, not an error.
    if (ec || !f) return out;
    const app::LocalDateTime first_day{from.year, from.month, from.day, 0, 0, 0};
    const long long first = app::civil_minutes(first_day);
    // The history may hold millions of rows: it is streamed, each row looked at in place,
    // and only the rows from `from`'s day on are copied out.
    enum Col { datetime, account, page, kind, file, scheduled_for, status, reason, col_count };
    static constexpr const char* col_names[col_count] = {
        "datetime", "account", "page", "kind", "file", "scheduled_for", "status", "reason"};
    // Empty until the header has been seen, which is how on_row tells the header from the data
    // rows. Columns are found by name, so their order in the file is free.
    std::optional<std::array<std::size_t, col_count>> col;
    std::size_t widest = 0;
    auto take_header = [&](const auto& row) {
        std::array<std::size_t, col_count> c;
        c.fill(std::string::npos);
        for (std::size_t i = 0; i < row.size(); ++i)
            for (int k = 0; k < col_count; ++k)
                if (row[i] == col_names[k]) c[k] = i;
        // Stops before `reason`, the one optional column. A missing required column sets `widest`
        // to npos for good, and on_row then drops every data row.
        for (int k = 0; k < reason; ++k) {
            if (c[k] == std::string::npos) widest = std::string::npos;
            if (widest != std::string::npos) widest = std::max(widest, c[k]);
        }
        col = c;
    };
    auto on_row = [&](const std::vector<std::string_view>& row) {
        if (!col) return take_header(row);
        // With the required columns at positions 0 to 6, `widest` is 6 and a row of six fields is
        // skipped, which keeps the indexing below in range.
        if (widest == std::string::npos || row.size() <= widest) return;
        const auto& c = *col;
        // A row counts by its slot when it has one, so a post written last week for tomorrow is
        // kept. Without a readable slot, the time it was written decides.
        auto slot = app::parse_local_stamp(row[c[scheduled_for]]);
        auto written = slot ? slot : app::parse_local_stamp(row[c[datetime]]);
        if (!written || app::civil_minutes(*written) < first) return;
        out.push_back(BookedPost{*written, slot.has_value(), std::string(row[c[account]]),
                                 std::string(row[c[page]]), std::string(row[c[kind]]),
                                 std::string(row[c[file]]), std::string(row[c[status]]),
                                 c[reason] < row.size() ? std::string(row[c[reason]]) : ""});
    };
    // A first row that cannot be read stands for the standard header.
    auto on_bad = [&] {
        // Once the header is known, unreadable rows are simply passed over.
        if (!col) take_header(parse_csv(HISTORY_HEADER).front());
    };
    stream_history_rows(f, 0, size, true, on_row, on_bad);
    return out;
}

// The newline keeps the parts apart: "ab" with "c" and "a" with "bc" would otherwise share a key.
// slot_book and find must both build keys here.
std::string slot_key(std::string_view account, std::string_view page, std::string_view kind) {
    std::string key(account);
    key += '\n';
    key += page;
    key += '\n';
    key += kind;
    return key;
}

// Null when the kind holds nothing. The pointer leads into the book, which must outlive its use.
const std::vector<app::LocalDateTime>* SlotBook::find(std::string_view account,
                                                      std::string_view page,
                                                      std::string_view kind) const {
    auto it = held.find(slot_key(account, page, kind));
    return it == held.end() ? nullptr : &it->second;
}

SlotBook slot_book(const std::vector<BookedPost>& rows) {
    SlotBook book;
    for (const auto& r : rows)
        if (r.scheduled && (r.status == "success" || r.status == "unconfirmed"))
            book.held[slot_key(r.account, r.page, r.kind)].push_back(r.at);
    return book;
}

}  // namespace engine
