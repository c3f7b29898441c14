// Schedule times of scheduled kinds (the next occurrence of a time of day, the first slot
// of a run, the slot of each item), and the plan of one kind of one page that a posting run
// and the queue preview both work from, so they cannot disagree.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/clock.hpp"
#include "app/json.hpp"
#include "app/kinds.hpp"
#include "engine/slot_book.hpp"

namespace engine {

// A stored schedule time whose hour or minute is out of range ("25:00").
class ScheduleError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// "H:M" as two integers; absent when the text is not two integers joined by ":".
std::optional<std::pair<int, int>> parse_hhmm(const std::string& hhmm);

// Today's occurrence of the time of day when it is more than 20 minutes after `now`,
// otherwise tomorrow's. Unparsable text counts as 10:00; an hour above 23 or a minute
// above 59 throws ScheduleError.
app::LocalDateTime _next_time(const std::string& hhmm, const app::LocalDateTime& now);

// The first schedule time of a run: the given date (Y-M-D) at the time when that is more
// than 20 minutes ahead, else _next_time(hhmm).
app::LocalDateTime _sched_base(const std::string& hhmm, const std::string& date_str,
                               const app::LocalDateTime& now);

// One kind of one page as a run reads it from the page record.
struct KindPlan {
    app::PostKind kind = app::PostKind::reel;
    std::string name, page_id, account_name;
    std::string mode, folder, drive, collab, caption_mode, titles_file, text_titles_file;
    int limit = 1;                           // posts per day; 0 or less skips the kind
    int gap_s = 3600;                        // between immediate posts
    int sched_gap = 120;                     // minutes between the slots of a day
    int target = 1;                          // posts of this run: limit x schedule days
    std::optional<app::LocalDateTime> base;  // first slot, scheduled kinds only (Page's time)
    std::string timezone;                    // the Page's zone ("timezone"); "" for the computer's
    bool drive_cache = false;          // `folder` is the page's Drive cache (created by the run)
    bool drive_refused = false;        // the page id cannot name a cache folder: Drive skipped
    std::set<std::string> done_names;  // the page's "{kind}_done" list
    std::set<std::string> unconfirmed_names;  // the page's "{kind}_unconfirmed" list
    std::set<std::string> skip_names;         // "{kind}_skip": files the user holds back for now
    std::vector<std::string> next_names;  // "{kind}_next": files to post before the rest, in order
    app::Json hashtag_groups;             // the Settings' named hashtag groups (name -> text)
    // Evergreen: with nothing new in the folder, files of its "_uploaded" last posted at
    // least this many days ago go again (0: off). `evergreen_last` maps a file name to when
    // it was last posted (from the history), `evergreen_now` is the plan's time as text.
    int evergreen_days = 0;
    std::map<std::string, std::string> evergreen_last;
    std::string evergreen_now;
    std::string first_comment;  // "{kind}_first_comment": added under the post once it is seen
    // Scheduled kinds: the slots earlier runs already hold on the days this run fills, by
    // day (0 = the base day): how many posts the day holds and which slot numbers they use.
    struct HeldDay {
        int count = 0;
        std::set<int> slots;
    };
    std::map<long long, HeldDay> held;
};

// Reads the plan of a page's kind at `now`. A kind with limit 0 or less has only its limit
// read. A stored schedule time out of range throws ScheduleError naming the page. With
// `book`, a scheduled kind leaves the slots it already holds on its days to them: the
// target is what is still free on those days, never more than `per_day` on any day.
KindPlan plan_kind(const app::Json& pg, app::PostKind kind, const app::LocalDateTime& now,
                   const SlotBook* book = nullptr);

// The Drive cache folder of a page's kind, used when the kind has a Drive link but no folder;
// absent when the page id or kind would leave the cache.
std::optional<std::filesystem::path> drive_cache_folder(const std::string& page_id,
                                                        const std::string& kind);

// The schedule time of the item that will be the (done + 1)-th post of a scheduled kind,
// with `j` random minutes (0 to RANDOM_MINUTES_MAX) on top: the (done + 1)-th free slot,
// day by day from the base day, past the slots the plan's days already hold.
inline constexpr int RANDOM_MINUTES_MAX = 4;
// Slot times are the Page's wall time (its "timezone"; the computer's when it has none).
app::LocalDateTime slot_time(const KindPlan& plan, int done, int j);
// A slot as the computer's clock (and the browser's schedule fields) show that moment.
app::LocalDateTime computer_time(const KindPlan& plan, const app::LocalDateTime& page_time);
// `now` (the computer's time) as the Page's clock shows it.
app::LocalDateTime page_time(const KindPlan& plan, const app::LocalDateTime& now);

// The items a pass offers, in posting order: the pending files of the kind's folder without
// those in `skip`, in the done list, the unconfirmed list or the skip list, the files of the
// next list first; for "text", one item (no file) while a title is left
// after `titles_used` titles.
std::vector<std::optional<std::string>> pending_items(const KindPlan& plan,
                                                      const std::set<std::string>& skip,
                                                      std::size_t titles_used = 0);

// Whether a successful post of the kind consumes a title of `file` (and which file).
std::optional<std::string> consumed_titles_file(const KindPlan& plan);

// The caption of an item and its label for the log, once `titles_used` titles of its
// titles file have been consumed in this run (a run consumes them for real and passes 0).
struct ItemText {
    std::string caption, label;
};
ItemText item_text(const KindPlan& plan, const app::Json& pg,
                   const std::optional<std::string>& path, std::size_t titles_used = 0);

}  // namespace engine
