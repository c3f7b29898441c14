// The page editor, the page toggles, bulk changes and removing a page: each runs on the
// caller's thread, changes the configuration under its lock and saves it.
#include "bridge/page_commands.hpp"

#include <set>

#include "app/config.hpp"
#include "app/json_util.hpp"
#include "app/kinds.hpp"
#include "bridge/page_records.hpp"

namespace bridge {

namespace {

// Keys that bulk_apply leaves alone: what identifies a page, its token, its on/off state and its
// folders. A field named here is passed over without a refusal, and the other fields of the same
// call are still stored.
const std::set<std::string>& protected_keys() {
    static const std::set<std::string> keys = {
        "name",         "page_id",     "token",        "enabled",      "account_id",
        "account_name", "reel_folder", "video_folder", "story_folder", "image_folder",
        "reel_drive",   "video_drive", "story_drive",  "image_drive"};
    return keys;
}

// What saving `settings` stores differently from what was sent (a number clamped or cut,
// a word that is no number replaced by the default, blanks trimmed), as `changed` entries
// {kind, setting, given, stored}, and the settings it does not store at all (names the
// editor does not show, such as sched_days), as `ignored` entries {kind, setting}. A
// number sent as text that reads as the very number stored is no change.
Json save_report(const Json& settings) {
    Json changed = Json::array(), ignored = Json::array();
    const Json& defaults = app::KIND_DEFAULTS();
    for (const auto& [kind, ks] : settings.items()) {
        for (const auto& [name, given] : ks.items()) {
            if (!defaults.contains(name)) {
                ignored.push_back({{"kind", kind}, {"setting", name}});
                continue;
            }
            Json probe = Json::object();
            app::apply_page_settings(probe, Json{{kind, {{name, given}}}});
            const Json& stored = probe[app::kind_key(kind, name)];
            if (stored == given) continue;
            if (given.is_string() && stored.is_number() &&
                app::trim(given.get_ref<const std::string&>()) == stored.dump())
                continue;
            changed.push_back(
                {{"kind", kind}, {"setting", name}, {"given", given}, {"stored", stored}});
        }
    }
    return Json{{"changed", changed}, {"ignored", ignored}};
}

}  // namespace

Json PageCommands::get_page(const std::string& page_id) {
    // The answer is built from the record in place, under the read lock, without a copy.
    static const Json no_pages = Json::array();
    return ctx_.cfg.read([&](const Json& c) -> Json {
        const Json* pages = app::field(c, "pages");
        if (!pages || !pages->is_array()) pages = &no_pages;
        for (const auto& pg : *pages) {
            if (app::get_str(pg, "page_id") != page_id) continue;
            std::string name = app::get_str(pg, "name");
            return Json{{"id", page_id},
                        {"name", name.empty() ? page_id : name},
                        {"account", app::get_str(pg, "account_name")},
                        {"timezone", app::get_str(pg, "timezone")},
                        {"settings", app::page_settings(pg)}};
        }
        return no_page(page_id);
    });
}

namespace {

// Whether a key the editor sends changed on the page since the editor loaded `base`.
bool changed_under(const Json& pg, const Json& settings, const Json& base) {
    if (!base.is_object() || !settings.is_object()) return false;
    const Json now = app::page_settings(pg);
    for (const auto& [kind, keys] : settings.items()) {
        const Json* was = app::field(base, kind);
        const Json* is = app::field(now, kind);
        if (!keys.is_object() || !was || !was->is_object() || !is) continue;
        for (const auto& [key, value] : keys.items()) {
            (void)value;
            const Json* before = app::field(*was, key);
            const Json* current = app::field(*is, key);
            if (before && current && *before != *current) return true;
        }
    }
    return false;
}

}  // namespace

Json PageCommands::save_page(const std::string& page_id, const Json& settings, const Json* base) {
    if (auto refused = unknown_page(ctx_.cfg, page_id)) return *refused;
    // A value of the wrong kind refuses the whole call: nothing of it is stored.
    if (auto why = app::validate_page_settings(settings))
        return Json{{"ok", false}, {"reason", *why}};
    Json report = save_report(settings);
    // A bulk action (folders, import, apply) may have changed the page while it was open:
    // what the user did not change is not sent, and what both changed is not overwritten.
    bool conflict = ctx_.cfg.update([&](Json& c) {
        Json* pg = find_page(c, page_id);
        if (!pg) return false;
        if (base && changed_under(*pg, settings, *base)) return true;
        app::apply_page_settings(*pg, settings);
        return false;
    });
    if (conflict)
        return Json{{"ok", false},
                    {"reason", "This page was changed elsewhere — reload?"},
                    {"changed_elsewhere", true}};
    return Json{{"ok", true}, {"changed", report["changed"]}, {"ignored", report["ignored"]}};
}

Json PageCommands::toggle_page(const std::string& page_id) {
    // The refusal also carries `enabled`, as null, so a caller that reads this field finds it in
    // both kinds of answer.
    if (auto refused = unknown_page(ctx_.cfg, page_id)) {
        (*refused)["enabled"] = nullptr;
        return *refused;
    }
    // Reading and flipping happen in one update, so two toggles at the same moment flip the page
    // twice instead of both storing the same value.
    bool now = ctx_.cfg.update([&](Json& c) {
        Json* pg = find_page(c, page_id);
        // A page with no `enabled` value counts as on, so its first toggle stores false.
        bool v = !(pg && app::get_bool(*pg, "enabled", true));
        if (pg) (*pg)["enabled"] = v;
        return v;
    });
    return Json{{"enabled", now}};
}

// "__all__" stands for every account and skips the account check. The count covers the pages that
// were set, including those already in that state: with three pages of which two were on, enabling
// all answers 3.
Json PageCommands::set_pages_enabled(const std::string& account_id, const Json& enabled) {
    if (account_id != "__all__")
        if (auto refused = unknown_account(ctx_.cfg, account_id)) return *refused;
    bool v = app::truthy(enabled);
    int count = ctx_.cfg.update([&](Json& c) {
        int n = 0;
        for (auto& pg : c["pages"]) {
            if (account_id != "__all__" && !belongs_to(pg, account_id)) continue;
            pg["enabled"] = v;
            ++n;
        }
        return n;
    });
    return Json{{"ok", true}, {"count", count}, {"enabled", v}};
}

// All checks come before the update, so a refused call stores nothing. With no fields the call
// changes no page and only counts the selected ones.
Json PageCommands::bulk_apply(const Json& page_ids, const Json& fields) {
    // Either may be left out; given with the wrong shape, the call is refused, not ignored.
    if (!page_ids.is_null() && !page_ids.is_array())
        return Json{{"ok", false}, {"reason", "The pages must be a list of page ids."}};
    if (!fields.is_null() && !fields.is_object())
        return Json{{"ok", false},
                    {"reason", "The fields must be a map of page settings to values."}};
    // Page ids are compared as text, so numbers are turned into their digits, and the set folds
    // repeats: [12, "12"] is one page. Entries of other types are dropped.
    std::set<std::string> ids;
    if (page_ids.is_array()) {
        for (const auto& id : page_ids) {
            if (id.is_string())
                ids.insert(id.get<std::string>());
            else if (id.is_number())
                ids.insert(id.dump());
        }
    }
    if (auto refused = unknown_pages(ctx_.cfg, {ids.begin(), ids.end()})) return *refused;
    // Every value is checked before one is stored, since a refusal halfway through would leave
    // some pages changed. Protected keys are skipped here as in the update, so a bad value under
    // one does not refuse the call.
    if (fields.is_object())
        for (const auto& [key, value] : fields.items())
            if (!protected_keys().count(key))
                if (auto why = app::validate_page_key(key, value))
                    return Json{{"ok", false}, {"reason", *why}};
    int count = ctx_.cfg.update([&](Json& c) {
        int n = 0;
        for (auto& pg : c["pages"]) {
            if (!ids.count(app::get_str(pg, "page_id"))) continue;
            // Counted before the fields are looked at, so the number is that of matching records
            // and not of changed ones.
            ++n;
            if (!fields.is_object()) continue;
            for (const auto& [key, value] : fields.items())
                if (!protected_keys().count(key)) pg[key] = value;
        }
        return n;
    });
    ctx_.shared.tree_dirty = true;
    return Json{{"ok", true}, {"count", count}};
}

Json PageCommands::remove_page(const std::string& page_id) {
    if (auto refused = unknown_page(ctx_.cfg, page_id)) return *refused;
    ctx_.cfg.update([&](Json& c) {
        remove_pages(c, [&](const Json& pg) { return app::get_str(pg, "page_id") == page_id; });
        // Raised while the update still holds the lock: a thread that sees the flag and then reads
        // the configuration waits for the update and finds the page gone.
        ctx_.shared.analytics_dirty = true;
    });
    return Json{{"ok", true}};
}

}  // namespace bridge
