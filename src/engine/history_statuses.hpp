// The last status the history file holds for a chosen set of files: the calendar shows a
// few thousand items, the history may hold millions of rows. The file is streamed through
// one buffer of fixed size, only the statuses of the files asked about are kept, and a
// later reading takes only the rows appended since.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct FileStatuses {
    // The files asked about, each as history_key(page name, kind, file name).
    std::set<std::string> wanted;
    // The status of the newest row of each wanted file that has one.
    std::map<std::string, std::string> status;
    // How far the file was read (always to a line end), its header row and the last bytes
    // read, by which a later reading tells a file that only grew from one rewritten.
    std::uint64_t read_to = 0;
    std::vector<std::string> header;
    std::string last_bytes;
};

// Brings `s` up to date with the history file for the files in `s.wanted`: reads only the
// rows appended since the last reading, or the whole file again when it was rewritten
// (shorter now, or other bytes where the last reading ended). Rows are read as scan_csv
// reads them with a handler for bad rows: a row with a quote out of place, or with a quote
// still open where a row of its own starts, is left out; a row still being written (no line
// end yet) waits for the next reading. A later row of a file overrides an earlier one.
// Empty statuses when the file is missing or cannot be read.
void update_file_statuses(FileStatuses& s, const std::filesystem::path& file);

// The rows of an open history file from byte `from` (a line start) to `size`, streamed
// through one buffer of fixed size and split as update_file_statuses splits them: each
// readable row to `on_row` as views of its fields (valid during the call), each unreadable
// one to `on_bad`. A last row without its line end is read only with `unended_too`.
// Returns how far the rows were read and the last bytes of what was read (up to 64).
using RowFn = std::function<void(const std::vector<std::string_view>& fields)>;
using BadRowFn = std::function<void()>;
struct StreamedRows {
    std::uint64_t read_to = 0;
    std::string last_bytes;
};
StreamedRows stream_history_rows(std::ifstream& in, std::uint64_t from, std::uint64_t size,
                                 bool unended_too, const RowFn& on_row, const BadRowFn& on_bad);

}  // namespace engine
