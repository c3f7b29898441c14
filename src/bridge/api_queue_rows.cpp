// The queue's per-file actions: hold a file back for now, or post it before the others.
// Both only change the page's lists of file names; the files stay where they are.
#include <algorithm>

#include "app/json_util.hpp"
#include "app/kinds.hpp"
#include "bridge/api.hpp"

namespace bridge {

namespace {

// Longest list kept: names of files posted meanwhile stay behind, harmless, up to this.
constexpr std::size_t MAX_NAMES = 200;

std::optional<std::string> row_refusal(const std::string& kind, const std::string& file) {
    if (!app::is_media_kind(kind)) return "Only reels, videos, stories and photos come from a folder.";
    if (file.empty() || file.size() > 255 || file.find_first_of("/\\") != std::string::npos || file == "." ||
        file == "..")
        return "Give the name of a file in the page's folder.";
    return std::nullopt;
}

void drop_name(Json& pg, const std::string& key, const std::string& name) {
    auto it = pg.find(key);
    if (it == pg.end() || !it->is_array()) return;
    Json kept = Json::array();
    for (auto& n : *it)
        if (!(n.is_string() && n.get<std::string>() == name)) kept.push_back(std::move(n));
    *it = std::move(kept);
}

// The names of a list, `name` put first (or last), at most MAX_NAMES.
Json with_name(const Json* list, const std::string& name, bool first) {
    Json out = Json::array();
    if (first) out.push_back(name);
    if (list && list->is_array())
        for (const auto& n : *list)
            if (n.is_string() && n.get<std::string>() != name && out.size() < MAX_NAMES) out.push_back(n);
    if (!first && out.size() < MAX_NAMES) out.push_back(name);
    return out;
}

}  // namespace

Json Api::_change_page_lists(const std::string& page_id, const std::string& kind, const std::string& file,
                             const std::function<void(Json&)>& change) {
    if (auto why = row_refusal(kind, file)) return Json{{"ok", false}, {"reason", *why}};
    if (auto refused = _unknown_page(page_id)) return *refused;
    cfg_.update([&](Json& c) {
        for (auto& pg : c["pages"])
            if (app::get_str(pg, "page_id") == page_id) {
                change(pg);
                break;
            }
    });
    return Json{{"ok", true}};
}

Json Api::queue_skip(const std::string& page_id, const std::string& kind, const std::string& file, const Json& skip) {
    const bool holding = skip.is_null() || app::truthy(skip);
    const std::string skip_key = app::kind_key(kind, "skip"), next_key = app::kind_key(kind, "next");
    Json r = _change_page_lists(page_id, kind, file, [&](Json& pg) {
        if (holding) {
            pg[skip_key] = with_name(app::field(pg, skip_key), file, false);
            drop_name(pg, next_key, file);
        } else {
            drop_name(pg, skip_key, file);
        }
    });
    if (r["ok"] == true) r["skipped"] = holding;
    return r;
}

Json Api::queue_post_next(const std::string& page_id, const std::string& kind, const std::string& file) {
    const std::string skip_key = app::kind_key(kind, "skip"), next_key = app::kind_key(kind, "next");
    return _change_page_lists(page_id, kind, file, [&](Json& pg) {
        pg[next_key] = with_name(app::field(pg, next_key), file, true);
        drop_name(pg, skip_key, file);
    });
}

}  // namespace bridge
