#include "engine/history.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "app/json_util.hpp"
#include "app/paths.hpp"
#include "platform/platform.hpp"

namespace fs = std::filesystem;

namespace engine {

namespace {

constexpr std::size_t NEW_COLUMNS = 9;
constexpr std::size_t OLD_COLUMNS = 7;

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

void History::migrate_locked() {
    if (_hist_migrated) return;
    // Whatever happens below, the upgrade is not tried again in this run.
    _hist_migrated = true;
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
        std::ofstream out(file_path, std::ios::binary | std::ios::app);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    } catch (...) {
        // Recording history must never disturb the post it records; a lost row is accepted.
    }
}

std::string csv_field(std::string_view value) {
    if (value.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(value);
    std::string out = "\"";
    for (char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string csv_row(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) line += ',';
        line += csv_field(fields[i]);
    }
    line += "\r\n";
    return line;
}

std::vector<std::vector<std::string>> parse_csv(std::string_view text) {
    std::vector<std::vector<std::string>> rows;
    scan_csv(text, [&](std::vector<std::string>& row) { rows.push_back(std::move(row)); });
    return rows;
}

void scan_csv(std::string_view text, const std::function<void(std::vector<std::string>&)>& on_row) {
    std::vector<std::string> row;
    std::string field;
    bool in_quotes = false;
    bool at_field_start = true;
    bool row_started = false;
    auto end_field = [&] {
        row.push_back(std::move(field));
        field.clear();
        at_field_start = true;
    };
    auto end_row = [&] {
        on_row(row);
        row.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_quotes) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                in_quotes = false;
            }
            continue;
        }
        if (c == '"' && at_field_start) {
            in_quotes = true;
            at_field_start = false;
            row_started = true;
        } else if (c == ',') {
            end_field();
            row_started = true;
        } else if (c == '\r' || c == '\n') {
            if (row_started) end_field();
            end_row();
            row_started = false;
            at_field_start = true;
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            field += c;
            at_field_start = false;
            row_started = true;
        }
    }
    if (row_started) {
        end_field();
        end_row();
    }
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

void require_utf8(std::string_view text, const fs::path& file) {
    if (!valid_utf8(text))
        throw HistoryReadError(platform::path_text(file.filename()) + " is not valid UTF-8 text");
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

// The offset in `tail` (the file's last bytes) of the earliest row start that lies outside
// quotes: just after a line end, with an even number of double quotes from there to the end
// of the file (every quote the writer puts toggles the quoted state, and the file ends
// outside quotes). npos when the tail holds no such start.
std::size_t first_row_start(std::string_view tail) {
    std::size_t found = std::string_view::npos;
    std::size_t quotes = 0;
    for (std::size_t i = tail.size(); i > 0; --i) {
        const char prev = tail[i - 1];
        const bool line_end =
            prev == '\n' || (prev == '\r' && (i == tail.size() || tail[i] != '\n'));
        if (line_end && quotes % 2 == 0) found = i;
        if (tail[i - 1] == '"') ++quotes;
    }
    return found;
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

app::Json read_history_rows(const fs::path& file, long long limit) {
    app::Json out = app::Json::array();
    if (limit < 1) return out;
    std::error_code ec;
    const std::uint64_t size = fs::file_size(file, ec);
    if (ec) return out;
    std::ifstream in(file, std::ios::binary);
    if (!in) return out;
    const auto want = static_cast<std::size_t>(limit);

    std::vector<std::vector<std::string>> rows;  // data rows, oldest first
    std::vector<std::string> header;
    bool have_header = false;
    for (std::uint64_t span = TAIL_CHUNK;; span *= 2) {
        const std::uint64_t start = span >= size ? 0 : size - span;
        std::string tail = read_span(in, start, size - start);
        rows.clear();
        if (start == 0) {
            require_utf8(tail, file);
            bool first = true;
            scan_csv(tail, [&](std::vector<std::string>& row) {
                if (first) {
                    header = std::move(row);
                    first = false;
                } else if (!row.empty()) {
                    rows.push_back(std::move(row));
                }
            });
            have_header = true;
            break;
        }
        const std::size_t at = first_row_start(tail);
        if (at == std::string_view::npos) continue;
        const std::string_view body = std::string_view(tail).substr(at);
        scan_csv(body, [&](std::vector<std::string>& row) {
            if (!row.empty()) rows.push_back(std::move(row));
        });
        if (rows.size() > want) {
            require_utf8(body, file);
            break;
        }
    }
    if (!have_header) {
        // The header row is the file's first row; its names hold no line breaks.
        std::string head = read_span(in, 0, std::min<std::uint64_t>(size, TAIL_CHUNK));
        head = head.substr(0, head.find_first_of("\r\n"));
        require_utf8(head, file);
        auto parsed = parse_csv(head);
        if (!parsed.empty()) header = std::move(parsed.front());
    }
    const std::size_t n = std::min(want, rows.size());
    for (std::size_t k = 0; k < n; ++k) out.push_back(row_map(header, rows[rows.size() - 1 - k]));
    return out;
}

std::set<std::string> failed_stems_on(const fs::path& file, std::string_view date) {
    std::set<std::string> stems;
    std::string text;
    if (!read_all(file, text)) return stems;
    require_utf8(text, file);
    std::optional<std::size_t> at_datetime, at_file, at_status;
    bool first = true;
    scan_csv(text, [&](std::vector<std::string>& row) {
        if (first) {
            first = false;
            for (std::size_t i = 0; i < row.size(); ++i) {
                if (row[i] == "datetime") at_datetime = i;
                if (row[i] == "file") at_file = i;
                if (row[i] == "status") at_status = i;
            }
            return;
        }
        if (!at_datetime || !at_file || !at_status) return;
        if (row.size() <= std::max({*at_datetime, *at_file, *at_status})) return;
        if (row[*at_status] != "failed" || !row[*at_datetime].starts_with(date)) return;
        const std::string& name = row[*at_file];
        if (name.empty()) return;
        stems.insert(platform::path_text(platform::u8path(name).stem()));
    });
    return stems;
}

}  // namespace engine
