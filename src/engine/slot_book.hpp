// What the history file says about the days ahead: every post made, failed or left
// unconfirmed on or after a day, at its slot (or when it was written, for one published at
// once), and from those the slots each scheduled kind of a page already holds on the site.
// A run, the queue preview and the calendar read it so that a second run on the same day
// neither goes over the day's count nor takes a slot that is already used.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/clock.hpp"

namespace engine {

// One history row, at the moment it stands for.
struct BookedPost {
    app::LocalDateTime at;   // the slot of a scheduled post, else when the row was written
    bool scheduled = false;  // `at` is a slot
    std::string account, page, kind, file, status, reason;
};

// The readable rows of the history file whose moment falls on `from`'s day or later, in file
// order. Empty when the file is missing.
std::vector<BookedPost> booked_since(const std::filesystem::path& history_file,
                                     const app::LocalDateTime& from);

// The slots held by each page's kind: the scheduled "success" and "unconfirmed" rows (an
// unconfirmed post may be live), by slot_key(account, page, kind).
struct SlotBook {
    std::map<std::string, std::vector<app::LocalDateTime>> held;
    const std::vector<app::LocalDateTime>* find(std::string_view account, std::string_view page,
                                                std::string_view kind) const;
};
std::string slot_key(std::string_view account, std::string_view page, std::string_view kind);
SlotBook slot_book(const std::vector<BookedPost>& rows);

}  // namespace engine
