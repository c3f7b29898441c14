// The post history file "post_history.csv": one row per successful post, per file that
// ended a run unposted ("failed", with the reason) and per post whose Share was pressed
// while no confirmation came ("unconfirmed"). CSV in UTF-8 without a byte-order mark, CR LF
// after every row, a header row first. Files of the older seven-column layout are
// upgraded once per program run, before the first row is appended.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/clock.hpp"
#include "app/csv.hpp"
#include "app/json.hpp"

namespace engine {

inline constexpr std::string_view HISTORY_HEADER =
    "datetime,account,page,kind,file,scheduled_for,caption,status,reason";
inline constexpr std::size_t HISTORY_CAPTION_CHARS = 120;
inline constexpr std::size_t HISTORY_REASON_CHARS = 160;

class History {
  public:
    // `file` absent: the data folder's history file, looked up at every call.
    explicit History(std::optional<std::filesystem::path> file = std::nullopt,
                     app::Clock& clock = app::real_clock());

    // Appends one row (after the one-time upgrade), writing the header first when the file
    // is new. `path` is the posted file or "(text post)"; `sdt` absent means published at
    // once. Never fails and never leaves a torn row: a row that cannot be written (a full
    // disk) is kept in memory and written ahead of the next row once there is room again.
    void _record_history(const app::Json& pg, std::string_view kind, const std::string& path,
                         const std::string& caption, const std::optional<app::LocalDateTime>& sdt,
                         std::string_view status = "success", std::string_view reason = "");

    // Rewrites a seven-column file under the nine-column header, once per History object;
    // later calls return at once. Failures are silent and are not retried.
    void _migrate_history_header();

    // Returns the history file's path.
    std::filesystem::path file() const;

    // Cuts a last row without its line end (a write cut short by a crash or a full disk),
    // so that the next row starts a line of its own; how many rows were cut (0 or 1). The
    // one-time upgrade does this too, before the first row of a program run.
    std::size_t cut_torn_tail();

    // Rows kept in memory because the disk had no room for them (written with the next).
    std::size_t unwritten_rows();

  private:
    void migrate_locked();
    std::size_t cut_torn_tail_locked();

    std::optional<std::filesystem::path> file_;
    app::Clock& clock_;
    std::mutex lock_;             // the history lock: guards appends, the upgrade and the flag
    bool _hist_migrated = false;  // the upgrade ran (or failed) in this program run
    std::string unwritten_;       // whole rows a full disk refused, oldest first
    std::size_t unwritten_count_ = 0;
};

// The history file is CSV, read and written with the codec of app/csv.hpp.
using app::csv_field;
using app::csv_row;
using app::parse_csv;
using app::scan_csv;

// True when a history row starts at `at`: its `datetime` field "YYYY-MM-DD HH:MM:SS" ends
// there in a comma, a line end or the end of the text.
bool starts_history_row(std::string_view text, std::size_t at);

// The last `limit` readable rows of the history file, newest first: each a map from the
// header's column names to the row's fields, with null for the columns a row lacks (fields
// beyond the header are dropped; blank lines are no rows). Rows that cannot be read (a
// broken quote, bytes that are not UTF-8) are left out; `unreadable`, when given, gets how
// many were left out among the rows listed and after them. Reads backwards from the end of
// the file, so a file of a million rows answers at once. An empty list when the file is
// missing or cannot be opened, or when `limit` is below 1.
app::Json read_history_rows(const std::filesystem::path& file, long long limit,
                            std::size_t* unreadable = nullptr);

// The names without their last extension of the files in "failed" rows whose `datetime`
// begins with `date` (YYYY-MM-DD); rows with an empty `file` are skipped. Reads the whole
// file, leaving out the rows that cannot be read (`unreadable`, when given, gets how many);
// none when it is missing or cannot be opened.
std::set<std::string> failed_stems_on(const std::filesystem::path& file, std::string_view date,
                                      std::size_t* unreadable = nullptr);

// The newest "success" row of each page in the history file: when it was written, the kind,
// the file's name and `scheduled_for` ("immediate" or the slot).
struct LastPost {
    std::string datetime, kind, file, scheduled_for;
};
struct LastPosts {
    // By account_page_key(the row's account, its page).
    std::map<std::string, LastPost> by_account_page;
    // By page name alone, the newest of any account (rows written before an account was
    // renamed still name the page).
    std::map<std::string, LastPost> by_page;
    // How far the file was read (always to a line end), its header row and the last bytes
    // read, by which a later reading tells a file that only grew from one rewritten.
    std::uint64_t read_to = 0;
    std::vector<std::string> header;
    std::string last_bytes;
};
std::string account_page_key(std::string_view account, std::string_view page);
// Brings `posts` up to date with the history file: reads only the rows appended since it
// was last brought up to date, or the whole file again when the file was rewritten (shorter
// now, or other bytes where the last reading ended). Row by row, without keeping the rows;
// rows that cannot be read (broken quotes, bytes that are not UTF-8) are left out, and a
// row still being written (no line end yet) is left for the next reading. A later row of a
// page overrides an earlier one, as rows are appended in time order. Empty when the file is
// missing.
void update_newest_successes(LastPosts& posts, const std::filesystem::path& file);
LastPosts newest_successes(const std::filesystem::path& file);

}  // namespace engine
