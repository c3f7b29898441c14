// The pages as a spreadsheet: every page's identity and per-kind settings written as CSV,
// and such a sheet read back, checked cell by cell, as a list of changes to confirm.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "app/config.hpp"
#include "app/json_util.hpp"
#include "app/kinds.hpp"
#include "bridge/page_commands.hpp"
#include "engine/history.hpp"
#include "platform/platform.hpp"

namespace bridge {

namespace fs = std::filesystem;

namespace {

// Spreadsheets open UTF-8 CSV as UTF-8 only with the byte-order mark.
constexpr std::string_view BOM = "\xEF\xBB\xBF";
// A sheet is a few hundred bytes per page; anything far larger is no sheet of ours.
constexpr std::uintmax_t MAX_SHEET_BYTES = 64u << 20;

// Identity columns before the settings; only `enabled` is read back.
const std::vector<std::string>& identity_columns() {
    static const std::vector<std::string> cols = {"page_id", "name", "account_name", "enabled"};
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

struct Column {
    std::string kind, setting;  // empty kind: the page's own `enabled`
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
    out += engine::csv_row(cols);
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
            // Page tokens are never written: a sheet gets mailed around and synced.
            for (auto kind : app::KINDS)
                for (const auto& [name, def] : settings_defaults.items()) {
                    const Json* v = app::field(pg, app::kind_key(kind, name));
                    row.push_back(cell_text(v ? *v : def));
                }
            out += engine::csv_row(row);
            ++n;
        }
        return n;
    });
    fs::path tmp = file;
    tmp += ".part";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << out;
        f.flush();
        if (!f) {
            fs::remove(tmp, ec);
            return Json{{"ok", false}, {"reason", "Cannot write " + trimmed + "."}};
        }
    }
    fs::rename(tmp, file, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return Json{{"ok", false}, {"reason", "Cannot write " + trimmed + ": " + ec.message()}};
    }
    return Json{{"ok", true},
                {"path", platform::path_text(file)},
                {"count", count},
                {"columns", static_cast<int>(cols.size())}};
}

Json PageCommands::import_pages(const std::string& path_text, const Json& apply) {
    const std::string trimmed = app::trim(path_text);
    if (trimmed.empty()) return Json{{"ok", false}, {"reason", "Choose the sheet to read."}};
    std::string why;
    const auto checked = sheet_path(trimmed, why);
    if (!checked) return Json{{"ok", false}, {"reason", why}};
    const fs::path& file = *checked;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        return Json{{"ok", false}, {"reason", "The file " + trimmed + " does not exist."}};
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
    auto rows = engine::parse_csv(text);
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
                               {"settings", app::page_settings(pg)}};
        }
    });

    Json changes = Json::array();
    Json unknown = Json::array();
    std::map<std::string, Json> settings_of;  // page id -> the settings map to apply
    std::map<std::string, bool> enabled_of;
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
                col.kind.empty() ? now["enabled"] : now["settings"][col.kind][col.setting];
            if (before == cell.value) continue;
            changes.push_back({{"row", row_no},
                               {"page_id", page_id},
                               {"name", now["name"]},
                               {"column", column},
                               {"from", before},
                               {"to", cell.value}});
            if (col.kind.empty())
                enabled_of[page_id] = cell.value.get<bool>();
            else
                settings_of[page_id][col.kind][col.setting] = cell.value;
        }
    }

    const bool applying = app::truthy(apply) && !changes.empty();
    if (applying) {
        ctx_.cfg.update([&](Json& c) {
            for (auto& pg : c["pages"]) {
                const std::string id = app::get_str(pg, "page_id");
                if (auto s = settings_of.find(id); s != settings_of.end())
                    app::apply_page_settings(pg, s->second);
                if (auto e = enabled_of.find(id); e != enabled_of.end()) pg["enabled"] = e->second;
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
