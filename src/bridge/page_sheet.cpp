// The pages as a spreadsheet: every page's identity and per-kind settings written as CSV,
// and such a sheet read back, checked cell by cell, as a list of changes to confirm.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "app/config.hpp"
#include "app/csv.hpp"
#include "app/json_util.hpp"
#include "app/kinds.hpp"
#include "bridge/page_commands.hpp"
#include "bridge/page_records.hpp"
#include "platform/diagnostics.hpp"
#include "platform/path_text.hpp"

namespace bridge {

namespace fs = std::filesystem;

namespace {

// Spreadsheets open UTF-8 CSV as UTF-8 only with the byte-order mark.
constexpr std::string_view BOM = "\xEF\xBB\xBF";
// A sheet is a few hundred bytes per page; anything far larger is no sheet of ours.
constexpr std::uintmax_t MAX_SHEET_BYTES = 64u << 20;

// Identity columns before the settings; only `enabled` is read back.
const std::vector<std::string>& identity_columns() {
    static const std::vector<std::string> cols = {"page_id", "name", "account_name", "enabled",
                                                  "timezone"};
    return cols;
}

std::vector<std::string> sheet_columns() {
    std::vector<std::string> cols = identity_columns();
    for (auto kind : app::KINDS)
        for (const auto& [name, def] : app::KIND_DEFAULTS().items())
            cols.push_back(app::kind_key(kind, name));
    return cols;
}

// A spreadsheet runs a cell that starts with = + - @ (or a tab or CR before them) as a
// formula. Such text is written with a leading apostrophe, which spreadsheets show as text,
// and a text that already starts with an apostrophe gets one more, so reading it back
// strips exactly one and every value survives the round trip.
bool formula_lead(char c) {
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

std::string guard_cell(const std::string& text) {
    if (!text.empty() && (formula_lead(text[0]) || text[0] == '\'')) return "'" + text;
    return text;
}

std::string unguard_cell(const std::string& text) {
    if (text.size() >= 2 && text[0] == '\'' && (formula_lead(text[1]) || text[1] == '\''))
        return text.substr(1);
    return text;
}

std::string cell_text(const Json& v) {
    if (v.is_string()) return guard_cell(v.get<std::string>());
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    if (v.is_null()) return "";
    return guard_cell(v.dump());
}

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t n = app::utf8_sequence(s, i);
        if (!n) return false;
        i += n;
    }
    return true;
}

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A cell's text as the value a setting takes, checked like the editor's values, or why it
// cannot be one. A sheet holds only text, so true/false and whole numbers are read from it
// first; a whole number is stored as the editor stores it (below 0 counts as 0).
struct Cell {
    Json value;
    std::string refused;
};

Cell read_cell(const std::string& kind, const std::string& setting, const Json& def,
               const std::string& raw) {
    const std::string text = app::trim(raw);
    if (text.find('\0') != std::string::npos)
        return {nullptr, "holds a NUL character, which no setting can hold."};
    Json value = text;
    if (def.is_boolean()) {
        const std::string t = lower(text);
        if (t == "true" || t == "1" || t == "yes")
            value = true;
        else if (t == "false" || t == "0" || t == "no")
            value = false;
        else if (kind.empty())
            return {nullptr,
                    setting + " takes true or false, not \"" + app::shorten(text, 40) + "\"."};
    } else if (def.is_number_integer()) {
        if (auto n = app::whole_number(value)) value = std::max<long long>(0, *n);
    }
    if (!kind.empty())
        if (auto why = app::validate_kind_setting(kind, setting, value)) return {nullptr, *why};
    if (kind.empty() && setting == "timezone")
        if (auto why = app::validate_page_zone(value)) return {nullptr, *why};
    return {value, ""};
}

// The sheet's file: a full path (a forwarded call runs in the owner process, whose working
// folder is not the caller's) naming a .csv file, so no other file can be overwritten by a
// slip of the hand. Absent with the reason in `why`.
std::optional<fs::path> sheet_path(const std::string& text, std::string& why) {
    const fs::path file = platform::u8path(text);
    if (!file.is_absolute()) {
        why = "Give the full path of the sheet, not " + app::shorten(text, 80) + ".";
        return std::nullopt;
    }
    if (lower(platform::path_text(file.extension())) != ".csv") {
        why = "The sheet's name must end in .csv: " + app::shorten(text, 80);
        return std::nullopt;
    }
    return file;
}

// Where and why a sheet cannot be read as one cell per value.
struct SheetFault {
    std::size_t row = 0, column = 0;  // 1-based, as a spreadsheet numbers them
    std::string name;                 // the column's header, when the header was read
    std::string reason;
};

// True when a sheet row of ours starts at `at`: a page id (digits, maybe quoted) and the
// comma after it, as every exported row begins.
bool starts_page_row(std::string_view text, std::size_t at) {
    if (at < text.size() && text[at] == '"') ++at;
    const std::size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == digits) return false;
    if (at < text.size() && text[at] == '"') ++at;
    return at < text.size() && text[at] == ',';
}

// The rows of a sheet, read strictly: a quote is either the whole cell's quoting or
// doubled inside it. A quote out of place, or one left open, would otherwise take the
// rows after it into one cell without a word; the sheet is refused instead, naming the
// cell. A line end inside a quoted cell is read only in the columns whose text may hold
// one (`multiline` picks them by the header's name), and never where a row of ours starts
// right after it. A blank line gives an empty row.
std::vector<std::vector<std::string>> read_sheet(
    std::string_view text, const std::function<bool(const std::string&)>& multiline,
    std::optional<SheetFault>& fault) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string cell;
    bool cell_start = true;  // nothing of the current cell read yet
    bool row_open = false;   // the current row holds a cell or a comma
    auto fail = [&](std::string reason) {
        std::string name;
        if (!rows.empty() && row.size() < rows[0].size()) name = app::trim(rows[0][row.size()]);
        fault = SheetFault{rows.size() + 1, row.size() + 1, std::move(name), std::move(reason)};
        return std::vector<std::vector<std::string>>{};
    };
    auto line_end_at = [&](std::size_t i) {
        return text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? i + 2 : i + 1;
    };
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"' && cell_start) {
            // A quoted cell: up to the lone quote that closes it.
            for (++i;;) {
                if (i >= text.size()) return fail("a quote opens the cell and is never closed");
                const char q = text[i];
                if (q == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                    cell += '"';
                    i += 2;
                } else if (q == '"') {
                    ++i;
                    break;
                } else if (q == '\r' || q == '\n') {
                    const std::size_t next = line_end_at(i);
                    const bool may_span = !rows.empty() && row.size() < rows[0].size() &&
                                          multiline(app::trim(rows[0][row.size()]));
                    if (!may_span || starts_page_row(text, next))
                        return fail(
                            "a quote opens the cell and is not closed on its row (a quote is "
                            "missing or out of place)");
                    cell.append(text.substr(i, next - i));
                    i = next;
                } else {
                    cell += q;
                    ++i;
                }
            }
            if (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n')
                return fail("text follows the quote that closes the cell");
            cell_start = false;
            row_open = true;
        } else if (c == ',') {
            row.push_back(std::move(cell));
            cell.clear();
            cell_start = true;
            row_open = true;
            ++i;
        } else if (c == '\r' || c == '\n') {
            if (row_open) row.push_back(std::move(cell));
            cell.clear();
            rows.push_back(std::move(row));
            row.clear();
            cell_start = true;
            row_open = false;
            i = line_end_at(i);
        } else {
            if (c == '"') return fail("a quote inside a cell that is not quoted");
            cell += c;
            cell_start = false;
            row_open = true;
            ++i;
        }
    }
    if (row_open) {
        row.push_back(std::move(cell));
        rows.push_back(std::move(row));
    }
    return rows;
}

struct Column {
    std::string kind, setting;  // empty kind: the page's own `enabled` or `timezone`
    const Json* def = nullptr;
};

}  // namespace

Json PageCommands::export_pages(const std::string& path_text) {
    const std::string trimmed = app::trim(path_text);
    if (trimmed.empty()) return Json{{"ok", false}, {"reason", "Choose where to save the sheet."}};
    std::string why;
    const auto checked = sheet_path(trimmed, why);
    if (!checked) return Json{{"ok", false}, {"reason", why}};
    const fs::path& file = *checked;
    std::error_code ec;
    if (fs::is_directory(file, ec))
        return Json{{"ok", false},
                    {"reason", trimmed + " is a folder: give a file name such as pages.csv."}};
    const fs::path parent = file.parent_path();
    if (!fs::is_directory(parent, ec))
        return Json{{"ok", false},
                    {"reason", "The folder " + platform::path_text(parent) + " does not exist."}};

    const std::vector<std::string> cols = sheet_columns();
    std::string out(BOM);
    out += app::csv_row(cols);
    int count = ctx_.cfg.read([&](const Json& c) {
        int n = 0;
        const Json* pages = app::field(c, "pages");
        if (!pages || !pages->is_array()) return n;
        const Json settings_defaults = app::KIND_DEFAULTS();
        std::vector<std::string> row;
        for (const auto& pg : *pages) {
            row.clear();
            row.push_back(guard_cell(app::get_str(pg, "page_id")));
            row.push_back(guard_cell(app::get_str(pg, "name")));
            row.push_back(guard_cell(app::get_str(pg, "account_name")));
            row.push_back(app::get_bool(pg, "enabled", true) ? "true" : "false");
            row.push_back(guard_cell(app::get_str(pg, "timezone")));
            // Page tokens are never written: a sheet gets mailed around and synced.
            for (auto kind : app::KINDS)
                for (const auto& [name, def] : settings_defaults.items()) {
                    const Json* v = app::field(pg, app::kind_key(kind, name));
                    row.push_back(cell_text(v ? *v : def));
                }
            out += app::csv_row(row);
            ++n;
        }
        return n;
    });
    // Written to a new file beside the sheet, then renamed over it: the temporary name is
    // created here or not at all, so a file or link planted under it is never written
    // through, and the rename replaces a link at the sheet's own name, never its target.
    std::string write_error;
    std::optional<fs::path> written;
    std::random_device random;
    for (int attempt = 0; attempt < 8 && !written; ++attempt) {
        fs::path tmp = file;
        tmp += ".part-" + std::to_string(random() % 1000000000u);
        if (platform::write_new_file(tmp, out, write_error)) written = tmp;
    }
    if (!written)
        return Json{{"ok", false}, {"reason", "Cannot write " + trimmed + ": " + write_error}};
    fs::rename(*written, file, ec);
    if (ec) {
        const std::string rename_error = ec.message();
        fs::remove(*written, ec);
        return Json{{"ok", false}, {"reason", "Cannot write " + trimmed + ": " + rename_error}};
    }
    return Json{{"ok", true},
                {"path", platform::path_text(file)},
                {"count", count},
                {"columns", static_cast<int>(cols.size())}};
}

Json PageCommands::import_pages(const std::string& path_text, const Json& apply) {
    if (auto refused = refuse_non_boolean(apply, "apply")) return *refused;
    const std::string trimmed = app::trim(path_text);
    if (trimmed.empty()) return Json{{"ok", false}, {"reason", "Choose the sheet to read."}};
    std::string why;
    const auto checked = sheet_path(trimmed, why);
    if (!checked) return Json{{"ok", false}, {"reason", why}};
    const fs::path& file = *checked;
    std::error_code ec;
    const fs::file_status st = fs::status(file, ec);
    if (st.type() == fs::file_type::not_found || st.type() == fs::file_type::none)
        return Json{{"ok", false}, {"reason", "The file " + trimmed + " does not exist."}};
    if (st.type() == fs::file_type::directory)
        return Json{{"ok", false},
                    {"reason", trimmed + " is a folder, not a sheet: choose the .csv file in it."}};
    // Reading a pipe or a device would wait for a writer or never end.
    if (st.type() != fs::file_type::regular)
        return Json{{"ok", false},
                    {"reason", trimmed + " is not a plain file (a pipe, socket or device), not a "
                                         "sheet."}};
    if (fs::file_size(file, ec) > MAX_SHEET_BYTES)
        return Json{{"ok", false}, {"reason", trimmed + " is too large for a sheet of pages."}};
    std::string text;
    {
        std::ifstream f(file, std::ios::binary);
        std::ostringstream ss;
        ss << f.rdbuf();
        if (!f) return Json{{"ok", false}, {"reason", "Cannot read " + trimmed + "."}};
        text = ss.str();
    }
    if (std::string_view(text).starts_with(BOM)) text.erase(0, BOM.size());
    if (!valid_utf8(text))
        return Json{{"ok", false},
                    {"reason", trimmed + " is not UTF-8 text: save the sheet as \"CSV UTF-8\"."}};
    // Only the texts that may hold a line end take one in a quoted cell.
    auto multiline = [](const std::string& column) {
        if (column == "name" || column == "account_name") return true;
        for (auto kind : app::KINDS)
            if (column == app::kind_key(kind, "hashtag_text")) return true;
        return false;
    };
    std::optional<SheetFault> fault;
    auto rows = read_sheet(text, multiline, fault);
    if (fault) {
        std::string column = std::to_string(fault->column);
        if (!fault->name.empty()) column += " (" + fault->name + ")";
        return Json{{"ok", false},
                    {"reason", trimmed + ": row " + std::to_string(fault->row) + ", column " +
                                   column + ": " + fault->reason + "; nothing was read."},
                    {"row", fault->row},
                    {"column", fault->name.empty() ? Json(fault->column) : Json(fault->name)}};
    }
    if (rows.empty()) return Json{{"ok", false}, {"reason", trimmed + " is empty."}};

    // The header names the columns; anything that is neither identity nor a setting is
    // reported once and ignored.
    Json refused = Json::array();
    auto refuse = [&](std::size_t row, const std::string& page_id, const std::string& column,
                      const std::string& value, const std::string& reason) {
        refused.push_back({{"row", row},
                           {"page_id", page_id},
                           {"column", column},
                           {"value", value},
                           {"reason", reason}});
    };
    const auto& header = rows[0];
    std::map<std::size_t, Column> columns;
    std::optional<std::size_t> id_col;
    std::set<std::string> seen_cols;
    const Json& defaults = app::KIND_DEFAULTS();
    for (std::size_t i = 0; i < header.size(); ++i) {
        const std::string name = app::trim(header[i]);
        if (name.empty()) continue;
        if (!seen_cols.insert(name).second) {
            refuse(1, "", name, "", "column appears twice; the first one is read");
            continue;
        }
        if (name == "page_id") id_col = i;
        if (name == "page_id" || name == "name" || name == "account_name") continue;
        if (name == "enabled") {
            static const Json page_default = true;
            columns[i] = {"", "enabled", &page_default};
            continue;
        }
        if (name == "timezone") {
            static const Json zone_default = "";
            columns[i] = {"", "timezone", &zone_default};
            continue;
        }
        bool known = false;
        for (auto kind : app::KINDS) {
            std::string prefix = std::string(kind) + "_";
            if (!name.starts_with(prefix)) continue;
            std::string setting = name.substr(prefix.size());
            if (const Json* def = app::field(defaults, setting)) {
                columns[i] = {std::string(kind), setting, def};
                known = true;
            }
        }
        if (!known) refuse(1, "", name, "", "not a column of the page sheet; ignored");
    }
    if (!id_col)
        return Json{
            {"ok", false},
            {"reason",
             trimmed + " has no page_id column: export the pages first and edit that sheet."}};

    // The current values the changes are measured against, copied out under the lock.
    std::map<std::string, Json> current;  // page id -> {name, enabled, settings}
    ctx_.cfg.read([&](const Json& c) {
        const Json* pages = app::field(c, "pages");
        if (!pages || !pages->is_array()) return;
        for (const auto& pg : *pages) {
            std::string id = app::get_str(pg, "page_id");
            if (current.count(id)) continue;
            current[id] = Json{{"name", app::get_str(pg, "name")},
                               {"enabled", app::get_bool(pg, "enabled", true)},
                               {"timezone", app::get_str(pg, "timezone")},
                               {"settings", app::page_settings(pg)}};
        }
    });

    Json changes = Json::array();
    Json unknown = Json::array();
    std::map<std::string, Json> settings_of;  // page id -> the settings map to apply
    std::map<std::string, bool> enabled_of;
    std::map<std::string, std::string> zone_of;
    std::set<std::string> seen_pages;
    int data_rows = 0;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const auto& row = rows[r];
        const std::size_t row_no = r + 1;
        if (std::ranges::all_of(row, [](const std::string& f) { return app::trim(f).empty(); }))
            continue;
        ++data_rows;
        const std::string page_id =
            *id_col < row.size() ? app::trim(unguard_cell(row[*id_col])) : "";
        if (page_id.empty()) {
            refuse(row_no, "", "page_id", "", "the row has no page id");
            continue;
        }
        auto hit = current.find(page_id);
        if (hit == current.end()) {
            unknown.push_back({{"row", row_no}, {"page_id", page_id}});
            continue;
        }
        if (!seen_pages.insert(page_id).second) {
            refuse(row_no, page_id, "page_id", page_id,
                   "the page appears in an earlier row; this row is not read");
            continue;
        }
        const Json& now = hit->second;
        for (const auto& [i, col] : columns) {
            if (i >= row.size()) continue;
            const std::string raw = unguard_cell(row[i]);
            Cell cell = read_cell(col.kind, col.setting, *col.def, raw);
            const std::string column =
                col.kind.empty() ? col.setting : app::kind_key(col.kind, col.setting);
            if (!cell.refused.empty()) {
                refuse(row_no, page_id, column, raw, cell.refused);
                continue;
            }
            const Json& before =
                col.kind.empty() ? now[col.setting] : now["settings"][col.kind][col.setting];
            if (before == cell.value) continue;
            changes.push_back({{"row", row_no},
                               {"page_id", page_id},
                               {"name", now["name"]},
                               {"column", column},
                               {"from", before},
                               {"to", cell.value}});
            if (col.kind.empty() && col.setting == "timezone")
                zone_of[page_id] = cell.value.get<std::string>();
            else if (col.kind.empty())
                enabled_of[page_id] = cell.value.get<bool>();
            else
                settings_of[page_id][col.kind][col.setting] = cell.value;
        }
    }

    const bool applying = apply.is_boolean() && apply.get<bool>() && !changes.empty();
    if (applying) {
        ctx_.cfg.update([&](Json& c) {
            for (auto& pg : c["pages"]) {
                const std::string id = app::get_str(pg, "page_id");
                if (auto s = settings_of.find(id); s != settings_of.end())
                    app::apply_page_settings(pg, s->second);
                if (auto e = enabled_of.find(id); e != enabled_of.end()) pg["enabled"] = e->second;
                if (auto z = zone_of.find(id); z != zone_of.end()) {
                    if (z->second.empty())
                        pg.erase("timezone");
                    else
                        pg["timezone"] = z->second;
                }
            }
        });
        ctx_.shared.tree_dirty = true;
    }
    return Json{{"ok", true},         {"path", platform::path_text(file)},
                {"rows", data_rows},  {"changes", changes},
                {"refused", refused}, {"unknown_pages", unknown},
                {"applied", applying}};
}

}  // namespace bridge
