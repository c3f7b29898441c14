/*
 * Reads the whole history file into memory and reduces it to one map, from file name to the newest
 * time that file was posted with success for the plan's account, page and kind. The first row
 * fixes where the columns are, and later rows are filtered by those positions.
 */
#include "engine/evergreen.hpp"

#include <fstream>
#include <iterator>
#include <optional>

#include "app/kinds.hpp"
#include "engine/history.hpp"

namespace engine {

std::map<std::string, std::string> last_posted_files(const std::filesystem::path& history_file,
                                                     const KindPlan& plan) {
    std::map<std::string, std::string> out;
    std::ifstream in(history_file, std::ios::binary);
    if (!in) return out;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string kind(app::kind_text(plan.kind));
    std::optional<std::size_t> c_dt, c_acc, c_page, c_kind, c_file, c_status;
    bool header = true;
    scan_csv(text, [&](std::vector<std::string>& f) {
        if (header) {
            header = false;
            for (std::size_t i = 0; i < f.size(); ++i) {
                if (f[i] == "datetime") c_dt = i;
                if (f[i] == "account") c_acc = i;
                if (f[i] == "page") c_page = i;
                if (f[i] == "kind") c_kind = i;
                if (f[i] == "file") c_file = i;
                if (f[i] == "status") c_status = i;
            }
            return;
        }
        // A header lacking one of the six columns makes every row be skipped, so the result is
        // empty.
        if (!c_dt || !c_acc || !c_page || !c_kind || !c_file || !c_status) return;
        // A row may be shorter than the header; the indexes must be checked before the fields are
        // read below.
        for (auto c : {*c_dt, *c_acc, *c_page, *c_kind, *c_file, *c_status})
            if (c >= f.size()) return;
        if (f[*c_status] != "success" || f[*c_kind] != kind || f[*c_page] != plan.name ||
            f[*c_acc] != plan.account_name || f[*c_file].empty())
            return;
        // Rows are appended in time order; the text comparison also holds for stamps.
        std::string& last = out[f[*c_file]];
        // A new entry starts as an empty string, which any stamp exceeds. Year-first stamps of
        // fixed width sort as text in time order.
        if (f[*c_dt] > last) last = f[*c_dt];
    });
    return out;
}

}  // namespace engine
