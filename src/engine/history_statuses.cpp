// The statuses of the files asked about, streamed from the history file (see
// history_statuses.hpp). The rows are split by a reader of their own that follows
// scan_csv's rules but looks at each field in place, without a string for each.
#include "engine/history_statuses.hpp"

#include <array>
#include <cstring>
#include <deque>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "engine/history.hpp"

namespace fs = std::filesystem;

namespace engine {

namespace statuses {
namespace {

constexpr std::size_t CHUNK = 1 << 20;  // bytes read at a time (the buffer's size)
constexpr std::size_t LAST_BYTES = 64;
// starts_history_row looks at "YYYY-MM-DD HH:MM:SS" and the byte after it.
constexpr std::size_t ROW_START_LOOK = 20;

// The bytes that end a bare field, or make it unreadable ('"').
constexpr std::array<bool, 256> BARE_STOP = [] {
    std::array<bool, 256> t{};
    t[static_cast<unsigned char>(',')] = t[static_cast<unsigned char>('\r')] =
        t[static_cast<unsigned char>('\n')] = t[static_cast<unsigned char>('"')] = true;
    return t;
}();

// Splits CSV text into rows with scan_csv's rules (and its handler for bad rows), handing
// each readable row's fields as views into the text (or, for a quoted field with doubled
// quotes, into a scratch string).
class RowReader {
  public:
    // Reads the rows of `text`; with `final` false, more text may follow, and a row that
    // runs into the end is not read. Returns how much of the text was read: its size, or
    // where the row that ran into the end begins.
    template <class OnRow, class OnBad>
    std::size_t read(std::string_view text, bool final, OnRow&& on_row, OnBad&& on_bad) {
        const std::size_t n = text.size();
        std::size_t i = 0;
        while (i < n) {
            const std::size_t row_start = i;
            const Outcome got = row(text, i, final);
            if (got == Outcome::more) return row_start;
            if (got == Outcome::good && !fields_.empty()) on_row(fields_);
            if (got == Outcome::bad) on_bad();
        }
        return n;
    }

  private:
    enum class Outcome { good, bad, more };

    // One row from `i`, which it leaves at the start of the next.
    Outcome row(std::string_view text, std::size_t& i, bool final) {
        const std::size_t n = text.size();
        const char* t = text.data();
        fields_.clear();
        scratch_.clear();
        if (t[i] == '\r' || t[i] == '\n') {  // a blank line: no row
            if (t[i] == '\r' && i + 1 == n && !final) return Outcome::more;
            i += t[i] == '\r' && i + 1 < n && t[i + 1] == '\n' ? 2 : 1;
            return Outcome::good;
        }
        bool broken = false;
        for (;;) {
            bool after_quote = false;
            if (i < n && t[i] == '"') {
                std::size_t j = i + 1, seg = j;
                std::string* unescaped = nullptr;
                for (;;) {
                    const void* q = std::memchr(t + j, '"', n - j);
                    const std::size_t qpos =
                        q ? static_cast<std::size_t>(static_cast<const char*>(q) - t) : n;
                    // A line end inside the quotes ends the row as unreadable when a row of
                    // its own starts after it; otherwise it belongs to the field.
                    std::size_t k = j;
                    while (k < qpos && t[k] != '\n' && t[k] != '\r') ++k;
                    if (k < qpos) {
                        std::size_t next = k + 1;
                        if (t[k] == '\r' && next < n && t[next] == '\n') ++next;
                        if (!final && next + ROW_START_LOOK > n) return Outcome::more;
                        if (starts_history_row(text, next)) {
                            i = next;
                            return Outcome::bad;
                        }
                        j = next;
                        continue;
                    }
                    if (!q) {
                        if (!final) return Outcome::more;
                        i = n;  // the text ends inside a quoted field
                        return Outcome::bad;
                    }
                    if (qpos + 1 == n && !final) return Outcome::more;
                    if (qpos + 1 < n && t[qpos + 1] == '"') {
                        if (!unescaped) unescaped = &scratch_.emplace_back();
                        unescaped->append(t + seg, qpos + 1 - seg);
                        j = seg = qpos + 2;
                        continue;
                    }
                    if (unescaped) {
                        unescaped->append(t + seg, qpos - seg);
                        fields_.emplace_back(*unescaped);
                    } else {
                        fields_.emplace_back(t + i + 1, qpos - i - 1);
                    }
                    i = qpos + 1;
                    after_quote = true;
                    break;
                }
            }
            // A bare field, or what follows a closing quote: a quote in it, or any text
            // after a closing quote, makes the row unreadable.
            const std::size_t start = i;
            for (;;) {
                while (i < n && !BARE_STOP[static_cast<unsigned char>(t[i])]) ++i;
                if (i < n && t[i] == '"') {
                    broken = true;
                    ++i;
                    continue;
                }
                break;
            }
            if (after_quote) {
                if (i > start) broken = true;
            } else {
                fields_.emplace_back(t + start, i - start);
            }
            if (i == n) {
                if (!final) return Outcome::more;
                return broken ? Outcome::bad : Outcome::good;
            }
            if (t[i] == ',') {
                ++i;
                continue;
            }
            if (t[i] == '\r') {
                if (i + 1 == n && !final) return Outcome::more;
                if (i + 1 < n && t[i + 1] == '\n') ++i;
            }
            ++i;
            return broken ? Outcome::bad : Outcome::good;
        }
    }

    std::vector<std::string_view> fields_;
    std::deque<std::string> scratch_;  // stable: fields_ may point into it
};

// Where the columns are, from the header's names.
struct Columns {
    std::optional<std::size_t> page, kind, file, status;
    std::size_t widest = 0;

    explicit Columns(const std::vector<std::string>& header) {
        for (std::size_t i = 0; i < header.size(); ++i) {
            if (header[i] == "page") page = i;
            if (header[i] == "kind") kind = i;
            if (header[i] == "file") file = i;
            if (header[i] == "status") status = i;
        }
        if (complete()) widest = std::max({*page, *kind, *file, *status});
    }
    bool complete() const { return page && kind && file && status; }
};

// Bytes [offset, offset + n) of an open file; fewer at its end.
std::string read_bytes(std::ifstream& in, std::uint64_t offset, std::size_t n) {
    std::string out(n, '\0');
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(out.data(), static_cast<std::streamsize>(n));
    out.resize(static_cast<std::size_t>(in.gcount()));
    return out;
}

}  // namespace
}  // namespace statuses

using statuses::Columns;
using statuses::RowReader;

StreamedRows stream_history_rows(std::ifstream& in, std::uint64_t from, std::uint64_t size,
                                 bool unended_too, const RowFn& on_row, const BadRowFn& on_bad) {
    StreamedRows out{from, {}};
    RowReader reader;
    std::string buf;
    buf.reserve(statuses::CHUNK);
    std::uint64_t next = from;  // the first byte not yet in buf
    for (;;) {
        const std::size_t carried = buf.size();
        // The buffer stays at its size: the row carried over is followed by less new text
        // (unless that one row fills it).
        const std::size_t room =
            carried < statuses::CHUNK ? statuses::CHUNK - carried : statuses::CHUNK;
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(size > next ? size - next : 0, room));
        if (want == 0 && !(unended_too && carried > 0)) break;
        buf.resize(carried + want);
        in.clear();
        in.seekg(static_cast<std::streamoff>(next));
        in.read(buf.data() + carried, static_cast<std::streamsize>(want));
        const auto got = static_cast<std::size_t>(in.gcount());
        buf.resize(carried + got);
        next += got;
        const bool final = got == 0 || next >= size;
        if (got == 0 && !(unended_too && carried > 0)) break;
        // Only whole lines, unless asked for the last row without its line end too.
        std::size_t line_end = buf.rfind('\n');
        if (final && unended_too) line_end = buf.size() - 1;
        if (line_end == std::string::npos) {
            if (final) break;
            continue;
        }
        const std::string_view lines(buf.data(), line_end + 1);
        const std::size_t done = reader.read(lines, final, on_row, on_bad);
        out.read_to += done;
        const std::size_t tail = std::min(done, statuses::LAST_BYTES);
        if (done >= statuses::LAST_BYTES)
            out.last_bytes.assign(lines.substr(done - tail, tail));
        else
            out.last_bytes.append(lines.substr(0, done));
        if (out.last_bytes.size() > statuses::LAST_BYTES)
            out.last_bytes.erase(0, out.last_bytes.size() - statuses::LAST_BYTES);
        buf.erase(0, done);
        if (final) break;
    }
    return out;
}

void update_file_statuses(FileStatuses& s, const fs::path& file) {
    auto forget = [&] {
        s.status.clear();
        s.read_to = 0;
        s.header.clear();
        s.last_bytes.clear();
    };
    std::error_code ec;
    const std::uint64_t size = fs::file_size(file, ec);
    std::ifstream in(file, std::ios::binary);
    if (ec || !in) return forget();
    const std::size_t seen = s.last_bytes.size();
    const bool grown = s.read_to > 0 && size >= s.read_to &&
                       statuses::read_bytes(in, s.read_to - seen, seen) == s.last_bytes;
    if (!grown) forget();

    // The wanted files' names, to pass over every other row at the cost of one look-up.
    std::unordered_set<std::string_view> names;
    names.reserve(s.wanted.size());
    for (const std::string& key : s.wanted) {
        const std::size_t cut = key.rfind('\n');
        names.insert(std::string_view(key).substr(cut == std::string::npos ? 0 : cut + 1));
    }
    std::optional<Columns> columns;
    if (!s.header.empty()) columns.emplace(s.header);
    std::string key;
    auto on_row = [&](const std::vector<std::string_view>& row) {
        if (!columns) {
            s.header.assign(row.begin(), row.end());
            columns.emplace(s.header);
            return;
        }
        if (!columns->complete() || row.size() <= columns->widest) return;
        const std::string_view name = row[*columns->file];
        if (name.empty() || !names.count(name)) return;
        key.assign(row[*columns->page]);
        key += '\n';
        key += row[*columns->kind];
        key += '\n';
        key += name;
        if (s.wanted.count(key)) s.status[key].assign(row[*columns->status]);
    };
    // The header is the file's first row; one that cannot be read gives the standard one,
    // as for the other readers of the file.
    auto on_bad = [&] {
        if (columns) return;
        s.header = parse_csv(HISTORY_HEADER).front();
        columns.emplace(s.header);
    };

    const StreamedRows got = stream_history_rows(in, s.read_to, size, false, on_row, on_bad);
    s.read_to = got.read_to;
    s.last_bytes += got.last_bytes;
    if (s.last_bytes.size() > statuses::LAST_BYTES)
        s.last_bytes.erase(0, s.last_bytes.size() - statuses::LAST_BYTES);
}

}  // namespace engine
