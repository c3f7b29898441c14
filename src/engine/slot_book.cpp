#include "engine/slot_book.hpp"

#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>

#include "engine/history.hpp"

namespace engine {

std::vector<BookedPost> booked_since(const std::filesystem::path& history_file,
                                     const app::LocalDateTime& from) {
    std::vector<BookedPost> out;
    std::ifstream f(history_file, std::ios::binary);
    if (!f) return out;
    std::ostringstream ss;
    ss << f.rdbuf();
    const std::string text = ss.str();
    const app::LocalDateTime first_day{from.year, from.month, from.day, 0, 0, 0};
    const long long first = app::civil_minutes(first_day);
    std::map<std::string, std::size_t> col;
    const char* const needed[] = {"datetime", "account",       "page",  "kind",
                                  "file",     "scheduled_for", "status"};
    bool header = true;
    scan_csv(text, [&](std::vector<std::string>& row) {
        if (header) {
            header = false;
            for (std::size_t i = 0; i < row.size(); ++i) col[row[i]] = i;
            return;
        }
        for (const char* c : needed)
            if (!col.count(c) || row.size() <= col[c]) return;
        auto slot = app::parse_local_stamp(row[col["scheduled_for"]]);
        auto written = app::parse_local_stamp(row[col["datetime"]]);
        if (!slot && !written) return;
        BookedPost b{slot ? *slot : *written,
                     slot.has_value(),
                     row[col["account"]],
                     row[col["page"]],
                     row[col["kind"]],
                     row[col["file"]],
                     row[col["status"]],
                     col.count("reason") && row.size() > col["reason"] ? row[col["reason"]] : ""};
        if (app::civil_minutes(b.at) < first) return;
        out.push_back(std::move(b));
    });
    return out;
}

std::string slot_key(std::string_view account, std::string_view page, std::string_view kind) {
    std::string key(account);
    key += '\n';
    key += page;
    key += '\n';
    key += kind;
    return key;
}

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
