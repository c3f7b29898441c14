#include "engine/history.hpp"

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
            rows.push_back(std::move(row));
            row.clear();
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
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace engine
