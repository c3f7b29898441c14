// CSV text as the program's files keep it (the post history, the pages sheet): fields
// joined by commas, quoted when they must be, rows ended by CR LF.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// Returns one CSV field: quoted, with inner quotes doubled, when it holds a comma, a
// double quote, CR or LF; bare otherwise.
std::string csv_field(std::string_view value);
// Returns the fields joined by commas, ended by CR LF.
std::string csv_row(const std::vector<std::string>& fields);
// Returns the rows of CSV text; rows end at CR LF, LF or CR outside quotes; a blank line
// gives an empty row.
std::vector<std::vector<std::string>> parse_csv(std::string_view text);
// Calls on_row with each row of CSV text in order, as parse_csv splits them, without
// keeping the rows (a long history is scanned in constant memory). With `on_bad`, a row that
// cannot be read is reported to it instead: one with a quote out of place (inside a bare
// field, or text after a closing quote), or a quoted field still open at a line end after
// which `row_starts` says a row of its own starts (given the text and the line's first
// byte), or at the end of the text; the scan goes on with the next row.
using RowStart = std::function<bool(std::string_view text, std::size_t at)>;
void scan_csv(std::string_view text, const std::function<void(std::vector<std::string>&)>& on_row,
              const std::function<void()>& on_bad = {}, const RowStart& row_starts = {});
}  // namespace app
