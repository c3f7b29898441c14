#include "engine/page_lists.hpp"

#include <algorithm>

#include "app/json_util.hpp"

namespace engine {

namespace {

app::Json* page_of(app::Json& cfg, std::string_view page_id) {
    auto it = cfg.find("pages");
    if (it == cfg.end() || !it->is_array()) return nullptr;
    for (auto& pg : *it)
        if (app::get_str(pg, "page_id") == page_id) return &pg;
    return nullptr;
}

}  // namespace

bool add_page_name(app::Json& cfg, std::string_view page_id, const std::string& key,
                   const std::string& name) {
    app::Json* pg = page_of(cfg, page_id);
    if (!pg) return false;
    // A value of another type under this key is replaced by an empty array, as push_back below
    // needs one.
    if (!pg->contains(key) || !(*pg)[key].is_array()) (*pg)[key] = app::Json::array();
    auto& list = (*pg)[key];
    if (std::find(list.begin(), list.end(), app::Json(name)) == list.end()) list.push_back(name);
    return true;
}

bool remove_page_name(app::Json& cfg, std::string_view page_id, const std::string& key,
                      const std::string& name) {
    app::Json* pg = page_of(cfg, page_id);
    if (!pg || !page_has_name(*pg, key, name)) return false;
    auto& list = (*pg)[key];
    list.erase(std::remove(list.begin(), list.end(), app::Json(name)), list.end());
    return true;
}

bool set_page_entry(app::Json& cfg, std::string_view page_id, const std::string& key,
                    const std::string& name, app::Json value) {
    app::Json* pg = page_of(cfg, page_id);
    if (!pg) return false;
    if (!pg->contains(key) || !(*pg)[key].is_object()) (*pg)[key] = app::Json::object();
    (*pg)[key][name] = std::move(value);
    return true;
}

bool remove_page_entry(app::Json& cfg, std::string_view page_id, const std::string& key,
                       const std::string& name) {
    app::Json* pg = page_of(cfg, page_id);
    if (!pg || !pg->contains(key) || !(*pg)[key].is_object()) return false;
    const bool had = (*pg)[key].erase(name) > 0;
    if ((*pg)[key].empty()) pg->erase(key);
    return had;
}

bool page_has_name(const app::Json& pg, const std::string& key, const std::string& name) {
    const app::Json* list = app::field(pg, key);
    return list && list->is_array() &&
           std::find(list->begin(), list->end(), app::Json(name)) != list->end();
}

}  // namespace engine
