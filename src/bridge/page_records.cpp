/*
 * Looks up pages and accounts in the configuration document and builds the ok=false replies for
 * arguments that fail a check. Functions given the ConfigStore search inside a cfg.read callback
 * and hand back copies, which do not follow later changes to the configuration. find_page and
 * remove_pages instead work in place on a document the caller passes in. For the checks an empty
 * optional means the argument passed; otherwise the Json is the finished reply.
 */
#include "bridge/page_records.hpp"

#include <algorithm>
#include <set>
#include <string_view>

#include "app/config.hpp"
#include "app/json_util.hpp"

namespace bridge {

std::optional<Json> page_record(const app::ConfigStore& cfg, const std::string& page_id) {
    return cfg.read([&](const Json& c) -> std::optional<Json> {
        for (const auto& pg : c["pages"])
            if (app::get_str(pg, "page_id") == page_id) return pg;
        return std::nullopt;
    });
}

std::optional<std::string> account_of_page(const app::ConfigStore& cfg,
                                           const std::string& page_id) {
    auto pg = page_record(cfg, page_id);
    if (!pg) return std::nullopt;
    return app::get_str(*pg, "account_id");
}

std::vector<std::pair<std::string, std::string>> accounts_list(const app::ConfigStore& cfg) {
    return cfg.read([](const Json& c) { return app::accounts_list(c); });
}

Json no_page(const std::string& page_id) {
    return Json{{"ok", false}, {"reason", "No page with id " + app::shorten(page_id, 80) + "."}};
}

std::optional<Json> unknown_page(const app::ConfigStore& cfg, const std::string& page_id) {
    return unknown_pages(cfg, {page_id});
}

std::optional<Json> unknown_pages(const app::ConfigStore& cfg,
                                  const std::vector<std::string>& page_ids) {
    if (page_ids.empty()) return std::nullopt;
    auto missing = cfg.read([&](const Json& c) -> std::optional<std::string> {
        // These views point into the strings of `c`, so the set must not leave the callback; the
        // missing id goes out as a std::string copy.
        std::set<std::string_view> known;
        if (const Json* pages = app::field(c, "pages"); pages && pages->is_array())
            for (const auto& pg : *pages)
                if (const Json* id = app::field(pg, "page_id"); id && id->is_string())
                    known.insert(id->get_ref<const std::string&>());
        for (const auto& id : page_ids)
            if (!known.count(id)) return id;
        return std::nullopt;
    });
    if (!missing) return std::nullopt;
    return no_page(*missing);
}

std::optional<Json> unknown_account(const app::ConfigStore& cfg, const std::string& account_id) {
    bool known = cfg.read([&](const Json& c) {
        // "manual" is decided by the pages alone, before accounts_list is consulted: one page with
        // an empty or "manual" account_id makes it known, and with no such page it is refused.
        if (account_id == "manual") {
            const Json* pages = app::field(c, "pages");
            return pages && pages->is_array() && std::ranges::any_of(*pages, [](const Json& pg) {
                       const std::string acc = app::get_str(pg, "account_id");
                       return acc.empty() || acc == "manual";
                   });
        }
        return std::ranges::any_of(app::accounts_list(c),
                                   [&](const auto& a) { return a.first == account_id; });
    });
    if (known) return std::nullopt;
    return Json{{"ok", false},
                {"reason", "No account with id " + app::shorten(account_id, 80) + "."}};
}

std::optional<Json> refuse_non_boolean(const Json& value, const std::string& name) {
    if (value.is_null() || value.is_boolean()) return std::nullopt;
    const std::string given =
        value.is_string() ? "\"" + app::shorten(value.get_ref<const std::string&>(), 40) + "\""
                          : app::shorten(value.dump(), 40);
    return Json{{"ok", false},
                {"reason", name + " takes true or false, not " + given + "; nothing was changed."}};
}

bool belongs_to(const Json& pg, const std::string& account_id) {
    std::string acc = app::get_str(pg, "account_id");
    return acc == account_id || (acc.empty() && account_id == "manual");
}

// The pointer aims into the pages array of `c`, so adding or removing pages can leave it dangling.
// With duplicate ids the first page wins.
Json* find_page(Json& c, const std::string& page_id) {
    for (auto& pg : c["pages"])
        if (app::get_str(pg, "page_id") == page_id) return &pg;
    return nullptr;
}

void remove_pages(Json& c, const std::function<bool(const Json&)>& gone) {
    Json kept = Json::array();
    for (const auto& pg : c["pages"])
        if (!gone(pg)) kept.push_back(pg);
    c["pages"] = std::move(kept);
    // Collected from the pages that were kept, not from those dropped: if two pages share an id
    // and one goes, its records stay, while records already orphaned earlier are pruned too.
    std::set<std::string> live;
    for (const auto& pg : c["pages"]) live.insert(app::get_str(pg, "page_id"));
    for (const char* store : {"analytics", "monetization", "analytics_history"}) {
        // contains comes first because operator[] on a mutable document would add a missing store
        // as null.
        if (!c.contains(store) || !c[store].is_object()) continue;
        Json pruned = Json::object();
        for (const auto& [id, rec] : c[store].items())
            if (live.count(id)) pruned[id] = rec;
        c[store] = std::move(pruned);
    }
}

}  // namespace bridge
