#include "app/csv.hpp"

namespace app {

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

void scan_csv(std::string_view text, const std::function<void(std::vector<std::string>&)>& on_row,
              const std::function<void()>& on_bad, const RowStart& row_starts) {
    std::vector<std::string> row;
    std::string field;
    bool in_quotes = false;
    bool at_field_start = true;
    bool row_started = false;
    bool after_quote = false;  // just past the closing quote of a field
    bool broken = false;       // the row holds a quote out of place
    auto end_field = [&] {
        row.push_back(std::move(field));
        field.clear();
        at_field_start = true;
        after_quote = false;
    };
    auto end_row = [&] {
        if (broken && on_bad)
            on_bad();
        else
            on_row(row);
        row.clear();
        broken = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_quotes) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    in_quotes = false;
                    after_quote = true;
                }
                continue;
            }
            if (on_bad && row_starts && (c == '\r' || c == '\n')) {
                // A quote left open by a damaged row would swallow every row after it: when
                // the next line starts a row of its own, the open row ends here as unreadable.
                std::size_t next = i + 1;
                if (c == '\r' && next < text.size() && text[next] == '\n') ++next;
                if (row_starts(text, next)) {
                    on_bad();
                    row.clear();
                    field.clear();
                    in_quotes = false;
                    at_field_start = true;
                    after_quote = false;
                    row_started = false;
                    broken = false;
                    i = next - 1;
                    continue;
                }
            }
            field += c;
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
            // A quote inside a bare field, or text after a closing quote, is out of place.
            if (c == '"' || after_quote) broken = true;
            field += c;
            at_field_start = false;
            row_started = true;
        }
    }
    if (in_quotes && on_bad) {
        // The file ends inside a quoted field.
        on_bad();
        return;
    }
    if (row_started) {
        end_field();
        end_row();
    }
}

}  // namespace app
