// When a page last posted and what the next run posts for it, for the account tree: the
// newest successful post comes from the history file, the next post from the queue
// preview's own walk, so the tree, the Queue and the Calendar always agree.
#pragma once

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/clock.hpp"
#include "app/json.hpp"
#include "engine/engine.hpp"
#include "engine/history.hpp"
#include "engine/slot_book.hpp"

namespace bridge {

// The newest successful post of every page in `history`, read again only when the file's
// size or modification time changed, and then only the rows appended since: the tree asks
// for a page at a time, and a history of years is read once instead of at every question.
// Empty when the file is missing.
std::shared_ptr<const engine::LastPosts> last_posts(const std::filesystem::path& history);

// The history rows from `now`'s day on and the slots they hold (slot_book.hpp), read again
// only when the file's size or modification time or the day changed.
struct Booked {
    std::vector<engine::BookedPost> rows;
    engine::SlotBook slots;
};
std::shared_ptr<const Booked> booked(const std::filesystem::path& history,
                                     const app::LocalDateTime& now);

// The newest successful post of the page record `pg`: {time, kind, file, scheduled_for
// (null when it was published at once)}, or null. Rows are matched by the page's account
// and name; a page whose account was renamed since is found by its name alone, unless
// `name_shared` says another page has the same name.
app::Json last_posted(const app::Json& pg, const engine::LastPosts& posted, bool name_shared);

// What the next run posts for the page record `pg` (with the configuration's
// `account_status`) at `now`: {"next_post": {time, time_latest, kind, file, label} or null,
// "skipped": why the run passes the page over, or null}. A kind that publishes at once goes
// first, with the time "next run"; otherwise the earliest slot of a scheduled kind, as
// "YYYY-MM-DD HH:MM" (time_latest with the random minutes on top).
app::Json next_post(const app::Json& pg, const app::Json& account_status,
                    const app::LocalDateTime& now, const engine::PreflightFn& preflight,
                    const engine::SlotBook* book = nullptr);

// Both for each record of `pages`: {page_id: {last_posted, next_post, skipped}}.
// `shared_names` holds the page names that more than one configured page has.
app::Json page_times_of(const std::vector<app::Json>& pages, const app::Json& account_status,
                        const std::set<std::string>& shared_names, const engine::LastPosts& posted,
                        const app::LocalDateTime& now, const engine::PreflightFn& preflight,
                        const engine::SlotBook* book = nullptr);

}  // namespace bridge
