// The calendar: what the runs will post, day by day, worked out by the queue preview's own
// walk (so both always agree), with each item's page, kind, file, caption, time, pre-flight
// verdict and the last history outcome of its file.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/clock.hpp"
#include "app/json.hpp"
#include "engine/engine.hpp"
#include "engine/slot_book.hpp"

namespace engine {

// The last status the history file holds for each posted file, keyed by
// history_key(page name, kind, file name). Empty when the file is missing or unreadable.
using LastStatus = std::map<std::string, std::string>;
LastStatus last_status_by_file(const std::filesystem::path& history_file);
std::string history_key(const std::string& page, const std::string& kind, const std::string& file);

// The calendar from `from` to `to` (dates "YYYY-MM-DD", both included, at most
// MAX_CALENDAR_DAYS): every day with the scheduled items whose slot falls on it, in time
// order; `next_run` with the items of kinds that publish at once (they go out when a run
// reaches their page) and blocked files; `later` counts scheduled items after `to`; pages
// the run passes over are listed with why under `skipped`; files no run offers until the user
// acts (held back by hand, or shared without a confirmation) under `held`. One page when `page_id`
// is set.
// With `past`, each day also lists what the history file says happened or is already
// scheduled on it ("history": true, with its "status" and "scheduled"), and the forecast
// takes only the slots those rows leave free.
// {"ok": false, "reason"} for a bad date or an unknown page.
inline constexpr int MAX_CALENDAR_DAYS = 62;
app::Json calendar_run(const app::Json& cfg, const std::string& from, const std::string& to,
                       const std::optional<std::string>& page_id, const app::LocalDateTime& now,
                       const PreflightFn& preflight, const LastStatus& statuses,
                       const std::vector<BookedPost>* past = nullptr);

// The last statuses of the files with the given history_key()s (those it has).
using StatusesFor = std::function<LastStatus(const std::set<std::string>& keys)>;
// The same, asking `statuses_for` only about the files the calendar shows.
app::Json calendar_run_asking(const app::Json& cfg, const std::string& from, const std::string& to,
                              const std::optional<std::string>& page_id,
                              const app::LocalDateTime& now, const PreflightFn& preflight,
                              const StatusesFor& statuses_for,
                              const std::vector<BookedPost>* past = nullptr);

}  // namespace engine
