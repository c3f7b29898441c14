#include "engine/history.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "app/json_util.hpp"
#include "app/paths.hpp"
#include "platform/durable_file.hpp"
#include "platform/path_text.hpp"
#include "platform/system.hpp"

namespace fs = std::filesystem;

namespace engine {

namespace {

constexpr std::size_t NEW_COLUMNS = 9;
constexpr std::size_t OLD_COLUMNS = 7;
// How much of the file's end is read at a time to find its last line end.
constexpr std::uint64_t TAIL_SPAN = 4096;

// Line feeds become blanks (a history row stays on one line), then the text is cut.
std::string one_line(std::string_view text, std::size_t max_chars) {
    std::string s(text);
    for (char& c : s)
        if (c == '\n') c = ' ';
    return app::utf8_prefix(s, max_chars);
}

std::string header_row() {
    return std::string(HISTORY_HEADER) + "\r\n";
}

bool read_all(const fs::path& p, std::string& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) return false;
    out = std::move(buf).str();
    return true;
}

bool write_all(const fs::path& p, const std::string& content) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    platform::make_private(p);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    return static_cast<bool>(out);
}

// The rows of an older file under the nine-column header; the old header is dropped.
std::string upgraded_content(std::string_view old_text) {
    std::string content = header_row();
    const auto rows = parse_csv(old_text);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        std::vector<std::string> row = rows[i];
        if (row.empty()) continue;
        if (row.size() >= NEW_COLUMNS) {
            row.resize(NEW_COLUMNS);
        } else {
            row.resize(OLD_COLUMNS);
            row.emplace_back("success");
            row.emplace_back("");
        }
        content += csv_row(row);
    }
    return content;
}

}  // namespace

History::History(std::optional<fs::path> file, app::Clock& clock)
    : file_(std::move(file)), clock_(clock) {}

fs::path History::file() const {
    return file_ ? *file_ : app::HISTORY_FILE();
}

void History::_migrate_history_header() {
    std::lock_guard guard(lock_);
    migrate_locked();
}

std::size_t History::cut_torn_tail() {
    std::lock_guard guard(lock_);
    return cut_torn_tail_locked();
}

std::size_t History::cut_torn_tail_locked() {
    const fs::path path = file();
    std::error_code ec;
    const std::uint64_t size = fs::file_size(path, ec);
    if (ec || size == 0) return 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return 0;
    // The last line end within the file's last bytes; a file without one is one torn row.
    std::uint64_t keep = 0;
    for (std::uint64_t span = TAIL_SPAN;; span *= 2) {
        const std::uint64_t start = span >= size ? 0 : size - span;
        std::string tail(static_cast<std::size_t>(size - start), '\0');
        in.clear();
        in.seekg(static_cast<std::streamoff>(start));
        in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
        if (in.gcount() != static_cast<std::streamsize>(tail.size())) return 0;
        if (tail.back() == '\n') return 0;
        const std::size_t lf = tail.rfind('\n');
        if (lf != std::string::npos) {
            keep = start + lf + 1;
            break;
        }
        if (start == 0) break;
    }
    in.close();
    fs::resize_file(path, keep, ec);
    return ec ? 0 : 1;
}

void History::migrate_locked() {
    if (_hist_migrated) return;
    // Whatever happens below, the upgrade is not tried again in this run.
    _hist_migrated = true;
    // A row cut short by a crash or a full disk would join the next row on its line.
    cut_torn_tail_locked();
    const fs::path path = file();
    const fs::path tmp = platform::u8path(platform::path_text(path) + ".tmp");
    try {
        std::error_code ec;
        if (!fs::exists(path, ec)) return;
        std::string text;
        if (!read_all(path, text)) return;
        const std::string_view first_line =
            std::string_view(text).substr(0, text.find_first_of("\r\n"));
        if (first_line.find("status") != std::string_view::npos) return;
        if (!write_all(tmp, upgraded_content(text))) throw std::runtime_error("write failed");
        fs::rename(tmp, path);
    } catch (...) {
        // A failed upgrade leaves the file as it was; new rows go under the old header.
        std::error_code ignored;
        fs::remove(tmp, ignored);
    }
}

void History::_record_history(const app::Json& pg, std::string_view kind, const std::string& path,
                              const std::string& caption,
                              const std::optional<app::LocalDateTime>& sdt, std::string_view status,
                              std::string_view reason) {
    try {
        std::lock_guard guard(lock_);
        migrate_locked();
        const fs::path file_path = file();
        std::error_code ec;
        // An empty file (left by an interrupted first write) gets the header too, so the
        // history view never takes a data row for the header.
        const bool fresh = !fs::exists(file_path, ec) || fs::file_size(file_path, ec) == 0;
        std::string content = fresh ? header_row() : std::string();
        content += unwritten_;
        content += csv_row({
            app::format_local(app::to_local(clock_.now()), "%Y-%m-%d %H:%M:%S"),
            app::get_str(pg, "account_name"),
            app::get_str(pg, "name"),
            std::string(kind),
            path.empty() ? std::string() : platform::path_text(platform::u8path(path).filename()),
            sdt ? app::format_local(*sdt, "%Y-%m-%d %H:%M") : std::string("immediate"),
            one_line(caption, HISTORY_CAPTION_CHARS),
            std::string(status),
            one_line(reason, HISTORY_REASON_CHARS),
        });
        // One write: rows that do not fit on the disk leave nothing behind, and are kept
        // for the next write.
        if (!platform::append_whole(file_path, content).empty()) {
            unwritten_ = content.substr(fresh ? header_row().size() : 0);
            ++unwritten_count_;
            return;
        }
        unwritten_.clear();
        unwritten_count_ = 0;
        if (fresh) platform::make_private(file_path);
    } catch (...) {
        // Recording history must never disturb the post it records.
    }
}

std::size_t History::unwritten_rows() {
    std::lock_guard guard(lock_);
    return unwritten_count_;
}

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

bool starts_history_row(std::string_view text, std::size_t at) {
    static constexpr std::string_view shape = "dddd-dd-dd dd:dd:dd";
    if (text.size() < at + shape.size()) return false;
    for (std::size_t k = 0; k < shape.size(); ++k) {
        const char c = text[at + k];
        if (shape[k] == 'd' ? !is_digit(c) : c != shape[k]) return false;
    }
    const std::size_t after = at + shape.size();
    return after == text.size() || text[after] == ',' || text[after] == '\r' || text[after] == '\n';
}

namespace {

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t n = app::utf8_sequence(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

bool valid_utf8(const std::vector<std::string>& row) {
    return std::ranges::all_of(row, [](const std::string& f) { return valid_utf8(f); });
}

// The rows of history text, oldest first, without blank rows and without the rows that
// cannot be read (broken quotes, bytes that are not UTF-8); `bad_at` holds, for each row
// left out, how many readable rows came before it. With `header`, the text's first row is
// the header: stored there, or the standard one when that row itself cannot be read.
struct HistoryRows {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::size_t> bad_at;

    // Rows left out after at least `from` readable rows.
    std::size_t bad_after(std::size_t from) const {
        return static_cast<std::size_t>(
            std::ranges::count_if(bad_at, [&](std::size_t at) { return at >= from; }));
    }
};

HistoryRows scan_history(std::string_view text, std::vector<std::string>* header) {
    HistoryRows out;
    bool first = header != nullptr;
    auto standard_header = [&] {
        *header = parse_csv(HISTORY_HEADER).front();
        first = false;
    };
    scan_csv(
        text,
        [&](std::vector<std::string>& row) {
            if (first) {
                if (valid_utf8(row)) {
                    *header = std::move(row);
                    first = false;
                } else {
                    standard_header();
                }
            } else if (!row.empty()) {
                if (valid_utf8(row))
                    out.rows.push_back(std::move(row));
                else
                    out.bad_at.push_back(out.rows.size());
            }
        },
        [&] {
            if (first)
                standard_header();
            else
                out.bad_at.push_back(out.rows.size());
        },
        starts_history_row);
    return out;
}

// Bytes [offset, offset + n) of an open file; fewer at its end.
std::string read_span(std::ifstream& in, std::uint64_t offset, std::uint64_t n) {
    std::string out(static_cast<std::size_t>(n), '\0');
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(out.data(), static_cast<std::streamsize>(n));
    out.resize(static_cast<std::size_t>(in.gcount()));
    return out;
}

// The offset in `tail` (the file's last bytes) of the earliest line that starts a history
// row (starts_history_row) and is not the tail's first, possibly cut, line; npos when
// there is none. Counting quotes from the end would be exact for a well-formed file, but a
// row with a broken quote turns every count before it around.
std::size_t first_row_start(std::string_view tail) {
    for (std::size_t i = 0; i < tail.size(); ++i) {
        const char c = tail[i];
        if (c != '\n' && c != '\r') continue;
        if (c == '\r' && i + 1 < tail.size() && tail[i + 1] == '\n') ++i;
        if (starts_history_row(tail, i + 1)) return i + 1;
    }
    return std::string_view::npos;
}

// A history row as the view shows it: column name -> field, null where the row is short.
app::Json row_map(const std::vector<std::string>& header, const std::vector<std::string>& row) {
    app::Json m = app::Json::object();
    for (std::size_t i = 0; i < header.size(); ++i)
        m[header[i]] = i < row.size() ? app::Json(row[i]) : app::Json(nullptr);
    return m;
}

constexpr std::uint64_t TAIL_CHUNK = 64 * 1024;

}  // namespace

app::Json read_history_rows(const fs::path& file, long long limit, std::size_t* unreadable) {
    if (unreadable) *unreadable = 0;
    app::Json out = app::Json::array();
    if (limit < 1) return out;
    std::error_code ec;
    const std::uint64_t size = fs::file_size(file, ec);
    if (ec) return out;
    std::ifstream in(file, std::ios::binary);
    if (!in) return out;
    const auto want = static_cast<std::size_t>(limit);

    HistoryRows found;  // data rows, oldest first
    std::vector<std::string> header;
    bool have_header = false;
    for (std::uint64_t span = TAIL_CHUNK;; span *= 2) {
        const std::uint64_t start = span >= size ? 0 : size - span;
        std::string tail = read_span(in, start, size - start);
        if (start == 0) {
            found = scan_history(tail, &header);
            have_header = true;
            break;
        }
        const std::size_t at = first_row_start(tail);
        if (at == std::string_view::npos) continue;
        found = scan_history(std::string_view(tail).substr(at), nullptr);
        if (found.rows.size() > want) break;
    }
    if (!have_header) {
        // The header row is the file's first row; its names hold no line breaks.
        std::string head = read_span(in, 0, std::min<std::uint64_t>(size, TAIL_CHUNK));
        head = head.substr(0, head.find_first_of("\r\n"));
        scan_history(head, &header);
    }
    const auto& rows = found.rows;
    const std::size_t n = std::min(want, rows.size());
    // Counted are the rows left out that would have been listed: after the oldest row
    // listed, or anywhere when every readable row is listed.
    if (unreadable) *unreadable = found.bad_after(rows.size() > want ? rows.size() - n + 1 : 0);
    for (std::size_t k = 0; k < n; ++k) out.push_back(row_map(header, rows[rows.size() - 1 - k]));
    return out;
}

std::set<std::string> failed_stems_on(const fs::path& file, std::string_view date,
                                      std::size_t* unreadable) {
    if (unreadable) *unreadable = 0;
    std::set<std::string> stems;
    std::string text;
    if (!read_all(file, text)) return stems;
    std::vector<std::string> header;
    const HistoryRows found = scan_history(text, &header);
    if (unreadable) *unreadable = found.bad_at.size();
    std::optional<std::size_t> at_datetime, at_file, at_status;
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (header[i] == "datetime") at_datetime = i;
        if (header[i] == "file") at_file = i;
        if (header[i] == "status") at_status = i;
    }
    if (!at_datetime || !at_file || !at_status) return stems;
    for (const auto& row : found.rows) {
        if (row.size() <= std::max({*at_datetime, *at_file, *at_status})) continue;
        if (row[*at_status] != "failed" || !row[*at_datetime].starts_with(date)) continue;
        const std::string& name = row[*at_file];
        if (name.empty()) continue;
        stems.insert(platform::path_text(platform::u8path(name).stem()));
    }
    return stems;
}

std::string account_page_key(std::string_view account, std::string_view page) {
    std::string key(account);
    key += '\n';
    key += page;
    return key;
}

namespace {

constexpr std::size_t LAST_BYTES = 64;

// Takes the rows of `text` (whole lines of the history file) into `posts`; the text's first
// row is the header when `posts` has none yet.
void take_rows(LastPosts& posts, std::string_view text) {
    // Where each column is, from the header row (the standard one when it cannot be read).
    struct Column {
        std::string_view name;
        std::optional<std::size_t> at;
    };
    const auto column = [](std::string_view name) { return Column{name, std::nullopt}; };
    Column datetime = column("datetime"), account = column("account"), page = column("page"),
           kind = column("kind"), name = column("file"), slot = column("scheduled_for"),
           status = column("status");
    Column* const needed[] = {&datetime, &account, &page, &kind, &name, &status};
    std::size_t widest = 0;
    auto take_header = [&](std::vector<std::string> names) {
        posts.header = std::move(names);
        for (std::size_t i = 0; i < posts.header.size(); ++i)
            for (Column* c : {&datetime, &account, &page, &kind, &name, &slot, &status})
                if (posts.header[i] == c->name) c->at = i;
        for (const Column* c : needed) widest = std::max(widest, c->at.value_or(0));
    };
    bool first = posts.header.empty();
    if (!first) take_header(posts.header);
    scan_csv(
        text,
        [&](std::vector<std::string>& row) {
            if (first) {
                first = false;
                return take_header(valid_utf8(row) ? row : parse_csv(HISTORY_HEADER).front());
            }
            if (std::ranges::any_of(needed, [](const Column* c) { return !c->at; })) return;
            if (row.size() <= widest || row[*status.at] != "success" || !valid_utf8(row)) return;
            LastPost post{row[*datetime.at], row[*kind.at], row[*name.at],
                          slot.at && *slot.at < row.size() ? row[*slot.at] : ""};
            posts.by_page[row[*page.at]] = post;
            posts.by_account_page[account_page_key(row[*account.at], row[*page.at])] =
                std::move(post);
        },
        [&] {
            if (first) {
                first = false;
                take_header(parse_csv(HISTORY_HEADER).front());
            }
        },
        starts_history_row);
}

}  // namespace

void update_newest_successes(LastPosts& posts, const fs::path& file) {
    std::error_code ec;
    const std::uint64_t size = fs::file_size(file, ec);
    std::ifstream in(file, std::ios::binary);
    if (ec || !in) {
        posts = LastPosts{};
        return;
    }
    const std::uint64_t seen = posts.last_bytes.size();
    const bool grown = posts.read_to > 0 && size >= posts.read_to &&
                       read_span(in, posts.read_to - seen, seen) == posts.last_bytes;
    if (!grown) posts = LastPosts{};
    const std::string text = read_span(in, posts.read_to, size - posts.read_to);
    const std::size_t line_end = text.rfind('\n');
    if (line_end == std::string::npos) return;
    const std::string_view whole(text.data(), line_end + 1);
    take_rows(posts, whole);
    posts.read_to += whole.size();
    if (whole.size() >= LAST_BYTES) {
        posts.last_bytes.assign(whole.substr(whole.size() - LAST_BYTES));
    } else {
        posts.last_bytes += whole;
        if (posts.last_bytes.size() > LAST_BYTES)
            posts.last_bytes.erase(0, posts.last_bytes.size() - LAST_BYTES);
    }
}

LastPosts newest_successes(const fs::path& file) {
    LastPosts posts;
    update_newest_successes(posts, file);
    return posts;
}

}  // namespace engine
