// Page editor, account and settings commands: each runs on the caller's thread, changes
// the configuration under its lock and saves it.
#include <algorithm>
#include <fstream>
#include <set>

#include "app/config.hpp"
#include "app/json_util.hpp"
#include "app/kinds.hpp"
#include "app/logs.hpp"
#include "app/paths.hpp"
#include "bridge/api.hpp"
#include "bridge/resources.hpp"
#include "platform/platform.hpp"

namespace bridge {

namespace {

// A page with no account id counts as part of "manual", so commands given that id reach the pages
// that carry none. A page stored under "a1" matches "a1" alone.
bool belongs_to(const Json& pg, const std::string& account_id) {
    std::string acc = app::get_str(pg, "account_id");
    return acc == account_id || (acc.empty() && account_id == "manual");
}

// Keys that bulk_apply passes over without a refusal. They hold what belongs to one page: writing
// a single page_id, token or folder to a whole selection would make its pages indistinguishable or
// post from the same place.
const std::set<std::string>& protected_keys() {
    static const std::set<std::string> keys = {
        "name",         "page_id",     "token",        "enabled",      "account_id",
        "account_name", "reel_folder", "video_folder", "story_folder", "image_folder",
        "reel_drive",   "video_drive", "story_drive",  "image_drive"};
    return keys;
}

// The pointer leads into the document itself, so it may be used only inside the update that
// supplied `c`, and only until the pages array is replaced or resized. Null means no page has the
// id.
Json* find_page(Json& c, const std::string& page_id) {
    for (auto& pg : c["pages"])
        if (app::get_str(pg, "page_id") == page_id) return &pg;
    return nullptr;
}

}  // namespace

Json Api::get_page(const std::string& page_id) {
    // The answer is built from the record in place, under the read lock, without a copy.
    static const Json no_pages = Json::array();
    return cfg_.read([&](const Json& c) -> Json {
        // A read-only lookup can't create the key as `c["pages"]` does on a writable document. A
        // missing or malformed list falls back to the empty one and ends in the no-page answer.
        const Json* pages = app::field(c, "pages");
        if (!pages || !pages->is_array()) pages = &no_pages;
        for (const auto& pg : *pages) {
            if (app::get_str(pg, "page_id") != page_id) continue;
            std::string name = app::get_str(pg, "name");
            return Json{{"id", page_id},
                        {"name", name.empty() ? page_id : name},
                        {"account", app::get_str(pg, "account_name")},
                        {"settings", app::page_settings(pg)}};
        }
        return _no_page(page_id);
    });
}

Json Api::save_page(const std::string& page_id, const Json& settings) {
    if (auto refused = _unknown_page(page_id)) return *refused;
    // A value of the wrong kind refuses the whole call: nothing of it is stored.
    if (auto why = app::validate_page_settings(settings))
        return Json{{"ok", false}, {"reason", *why}};
    // The page is looked up again because the check above ran outside this update. A pointer kept
    // from there could be stale by now.
    cfg_.update([&](Json& c) {
        if (Json* pg = find_page(c, page_id)) app::apply_page_settings(*pg, settings);
    });
    return Json{{"ok", true}};
}

Json Api::toggle_page(const std::string& page_id) {
    // The refusal also carries `enabled`, as null, so a caller can read that key in either answer
    // and tell "no such page" from "off".
    if (auto refused = _unknown_page(page_id)) {
        (*refused)["enabled"] = nullptr;
        return *refused;
    }
    bool now = cfg_.update([&](Json& c) {
        Json* pg = find_page(c, page_id);
        // A page without the key counts as enabled, so its first toggle stores false and the next
        // one true.
        bool v = !(pg && app::get_bool(*pg, "enabled", true));
        if (pg) (*pg)["enabled"] = v;
        return v;
    });
    return Json{{"enabled", now}};
}

// "__all__" is a selector and not an account id, so it skips the account check and the filter
// below. The count is of the pages matched, including those that already had the wanted state.
Json Api::set_pages_enabled(const std::string& account_id, const Json& enabled) {
    if (account_id != "__all__")
        if (auto refused = _unknown_account(account_id)) return *refused;
    bool v = app::truthy(enabled);
    int count = cfg_.update([&](Json& c) {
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

// Every check comes before the single update: the shapes, then the page ids, then each value. One
// bad value therefore refuses the call with no page changed, instead of leaving half the selection
// edited.
Json Api::bulk_apply(const Json& page_ids, const Json& fields) {
    // Either may be left out; given with the wrong shape, the call is refused, not ignored.
    if (!page_ids.is_null() && !page_ids.is_array())
        return Json{{"ok", false}, {"reason", "The pages must be a list of page ids."}};
    if (!fields.is_null() && !fields.is_object())
        return Json{{"ok", false},
                    {"reason", "The fields must be a map of page settings to values."}};
    // The set drops repeated ids. Numeric ids are turned into text to match the stored form, so
    // 123 and "123" select the same page once; entries of other types are ignored.
    std::set<std::string> ids;
    if (page_ids.is_array()) {
        for (const auto& id : page_ids) {
            if (id.is_string())
                ids.insert(id.get<std::string>());
            else if (id.is_number())
                ids.insert(id.dump());
        }
    }
    if (auto refused = _unknown_pages({ids.begin(), ids.end()})) return *refused;
    if (fields.is_object())
        for (const auto& [key, value] : fields.items())
            if (!protected_keys().count(key))
                if (auto why = app::validate_page_key(key, value))
                    return Json{{"ok", false}, {"reason", *why}};
    int count = cfg_.update([&](Json& c) {
        int n = 0;
        for (auto& pg : c["pages"]) {
            if (!ids.count(app::get_str(pg, "page_id"))) continue;
            // Counted before the fields are looked at, so a call without fields still answers how
            // many pages the ids matched, and changes none of them.
            ++n;
            if (!fields.is_object()) continue;
            for (const auto& [key, value] : fields.items())
                if (!protected_keys().count(key)) pg[key] = value;
        }
        return n;
    });
    set_tree_dirty();
    return Json{{"ok", true}, {"count", count}};
}

// Activity is kept in a map from account id to a flag, apart from the account records, so it also
// works for "manual" and for accounts known only by their pages. An id missing from the map is
// active, which makes the first toggle store false.
Json Api::toggle_account_active(const std::string& account_id) {
    if (auto refused = _unknown_account(account_id)) return *refused;
    bool now = cfg_.update([&](Json& c) {
        // Indexing by name throws on a value such as a list or a number, so anything but an object
        // is replaced first.
        if (!c.contains("account_active") || !c["account_active"].is_object())
            c["account_active"] = Json::object();
        bool v = !app::get_bool(c["account_active"], account_id, true);
        c["account_active"][account_id] = v;
        return v;
    });
    return Json{{"active", now}};
}

// An account's name is held twice: in its registry record and as `account_name` on each of its
// pages. Both change within one update, so no reader of the configuration sees them disagree.
Json Api::rename_account(const std::string& account_id, const std::string& name_in) {
    std::string name = app::trim(name_in);
    if (account_id.empty() || name.empty()) return Json{{"ok", false}, {"reason", "Enter a name."}};
    // "manual" gathers the pages without an account; it has no name of its own to change.
    if (account_id == "manual")
        return Json{{"ok", false},
                    {"reason", "Pages without an account have no account name to change."}};
    if (auto refused = _unknown_account(account_id)) return *refused;
    cfg_.update([&](Json& c) {
        if (!c["accounts"].is_array()) c["accounts"] = Json::array();
        bool found = false;
        for (auto& a : c["accounts"]) {
            if (app::get_str(a, "id") == account_id) {
                a["name"] = name;
                found = true;
                break;
            }
        }
        // An account can be known through its pages alone. Renaming it is what gives it a registry
        // record.
        if (!found) c["accounts"].push_back(Json{{"id", account_id}, {"name", name}});
        for (auto& pg : c["pages"])
            if (app::get_str(pg, "account_id") == account_id) pg["account_name"] = name;
    });
    set_tree_dirty();
    return Json{{"ok", true}};
}

Json Api::set_account_tag(const std::string& account_id, const std::string& tag_in) {
    const std::string tag = app::trim(tag_in);
    if (account_id == "manual")
        return Json{{"ok", false}, {"reason", "Pages without an account have no account to tag."}};
    if (auto refused = _unknown_account(account_id)) return *refused;
    // The limit is in characters and not bytes: 40 letters of two bytes each take 80 bytes and
    // still pass.
    if (app::utf8_length(tag) > 40) return Json{{"ok", false}, {"reason", "A tag holds at most 40 characters."}};
    cfg_.update([&](Json& c) {
        if (!c["accounts"].is_array()) c["accounts"] = Json::array();
        Json* record = nullptr;
        for (auto& a : c["accounts"])
            if (app::get_str(a, "id") == account_id) record = &a;
        if (!record) {
            // An account known by its pages only gets its registry record here.
            std::string name = account_id;
            for (const auto& [id, n] : app::accounts_list(c))
                if (id == account_id) name = n;
            c["accounts"].push_back(Json{{"id", account_id}, {"name", name}});
            // The pointer is taken after the push, since growing the array may move its elements
            // and leave an earlier pointer dangling.
            record = &c["accounts"].back();
        }
        // A blank tag removes the key, so an untagged account has no `tag` at all and never an
        // empty one.
        if (tag.empty())
            record->erase("tag");
        else
            (*record)["tag"] = tag;
    });
    set_tree_dirty();
    return Json{{"ok", true}, {"tag", tag}};
}

// Drops the stored figures and history of pages that are gone. It works out the live ids from
// `c["pages"]`, so callers must store the shortened page list first, and call it within their own
// update because it takes the document and no lock.
void Api::_prune_analytics(Json& c) {
    std::set<std::string> live;
    for (const auto& pg : c["pages"]) live.insert(app::get_str(pg, "page_id"));
    for (const char* store : {"analytics", "monetization", "analytics_history"}) {
        if (!c.contains(store) || !c[store].is_object()) continue;
        // Each store is rebuilt from the entries to keep, which avoids erasing from an object
        // while walking it.
        Json kept = Json::object();
        for (const auto& [id, rec] : c[store].items())
            if (live.count(id)) kept[id] = rec;
        c[store] = std::move(kept);
    }
    set_analytics_dirty();
}

Json Api::remove_page(const std::string& page_id) {
    if (auto refused = _unknown_page(page_id)) return *refused;
    cfg_.update([&](Json& c) {
        Json kept = Json::array();
        for (const auto& pg : c["pages"])
            if (app::get_str(pg, "page_id") != page_id) kept.push_back(pg);
        c["pages"] = std::move(kept);
        // Comes after the new page list is in place; run earlier, it would still find the removed
        // page live and keep its figures.
        _prune_analytics(c);
    });
    return Json{{"ok", true}};
}

// Removes the account's pages, its registry record and the pages' figures in one update. With
// "manual" the pages that have no account go.
Json Api::remove_account(const std::string& account_id) {
    if (auto refused = _unknown_account(account_id)) return *refused;
    cfg_.update([&](Json& c) {
        Json kept = Json::array();
        for (const auto& pg : c["pages"])
            if (!belongs_to(pg, account_id)) kept.push_back(pg);
        c["pages"] = std::move(kept);
        if (c["accounts"].is_array()) {
            Json reg = Json::array();
            for (const auto& a : c["accounts"])
                if (app::get_str(a, "id") != account_id) reg.push_back(a);
            c["accounts"] = std::move(reg);
        }
        _prune_analytics(c);
    });
    return Json{{"ok", true}};
}

// Only the exact string "light" selects the light theme; null, numbers and other names give
// "dark". The type test must come first, because reading a non-string as a string throws. The
// answer holds the theme really stored.
Json Api::set_theme(const Json& name) {
    std::string theme = name.is_string() && name.get<std::string>() == "light" ? "light" : "dark";
    cfg_.update([&](Json& c) { c["theme"] = theme; });
    return Json{{"theme", theme}};
}

Json Api::set_language(const Json& code) {
    auto lang = code.is_string() ? app::parse_language(code.get<std::string>()) : std::nullopt;
    if (!lang)
        return Json{{"ok", false},
                    {"reason", "Choose a language: \"en\" (English) or \"ur\" (Roman Urdu)."}};
    // The code is written from the parsed language and not from the input, so the configuration
    // holds one spelling per language.
    const std::string stored(app::language_code(*lang));
    cfg_.update([&](Json& c) { c["language"] = stored; });
    language_ = *lang;
    return Json{{"ok", true}, {"language", stored}};
}

Json Api::set_show_browser(const Json& value) {
    bool v = app::truthy(value);
    cfg_.update([&](Json& c) { c["show_browser"] = v; });
    return Json{{"ok", true}};
}

Json Api::set_rotate_ip(const Json& value) {
    bool v = app::truthy(value);
    cfg_.update([&](Json& c) { c["rotate_ip"] = v; });
    return Json{{"ok", true}};
}

// The value is limited to 1 to 180: 0 becomes 1 and 500 becomes 180, while input that is no whole
// number resets it to 10. Limiting happens before the cast to int, so a huge number can't wrap
// round. The member copy is set along with the configuration because active_minutes() answers from
// it.
Json Api::set_active_minutes(const Json& value) {
    auto n = app::whole_number(value);
    int v = n ? static_cast<int>(std::clamp<long long>(*n, 1, 180)) : 10;
    active_minutes_ = v;
    cfg_.update([&](Json& c) { c["active_minutes"] = v; });
    return Json{{"ok", true}, {"value", v}};
}

// Kept within 1 to 6, so 9 is stored as 6; input that is no whole number gives 2. The answer
// returns the value stored, which may differ from the one sent.
Json Api::set_concurrency(const Json& value) {
    auto n = app::whole_number(value);
    int v = n ? static_cast<int>(std::clamp<long long>(*n, 1, 6)) : 2;
    cfg_.update([&](Json& c) { c["concurrency"] = v; });
    return Json{{"ok", true}, {"value", v}};
}

// A null pointer means "not given" and leaves that setting alone. The answer is read back from the
// document with the defaults filled in, so a call with no arguments simply reports the current
// settings.
Json Api::set_reliability(const Json* health_check, const Json* page_check, const Json* retry_max) {
    return cfg_.update([&](Json& c) {
        if (health_check) c["health_check"] = app::truthy(*health_check);
        if (page_check) c["page_check"] = app::truthy(*page_check);
        // Unlike the two number settings above, a value that is no whole number is ignored here
        // and the old one stays. The range is 0 to 5, and 0 is a valid choice.
        if (retry_max)
            if (auto n = app::whole_number(*retry_max))
                c["retry_max"] = std::clamp<long long>(*n, 0, 5);
        return Json{{"ok", true},
                    {"health_check", app::get_bool(c, "health_check", true)},
                    {"page_check", app::get_bool(c, "page_check", true)},
                    {"retry_max", app::get_int(c, "retry_max", 2)}};
    });
}

// Without a window there is nothing to show a dialog over, so headless callers get an empty path
// in the usual shape.
Json Api::pick_folder() {
    if (!window_) return Json{{"path", ""}};
    return Json{{"path", platform::pick_folder()}};
}

Json Api::pick_file() {
    if (!window_) return Json{{"path", ""}};
    return Json{
        {"path", platform::pick_file({{"Text (*.txt)", "*.txt"}, {"All files (*.*)", "*.*"}})}};
}

Json Api::open_logs() {
    std::string dir = platform::path_text(app::DATA_DIR());
    try {
        auto err = app::ERROR_LOG();
        std::error_code ec;
        if (!std::filesystem::exists(err, ec)) {
            // Append mode creates the file without emptying one that appeared since the check. A
            // failed open throws nothing here, so the folder is still opened.
            std::ofstream touch(err, std::ios::app);
        }
    } catch (const std::exception& e) {
        return Json{{"ok", false}, {"reason", e.what()}, {"path", dir}};
    }
    return open_folder_outside(dir);
}

void Api::open_outside(const std::string& target) {
    if (opts_.opener)
        opts_.opener(target);
    else
        platform::open_in_desktop(target);
}

// Errors from the opener become a refusal that still names the folder, so the user can find it by
// hand.
Json Api::open_folder_outside(const std::string& dir) {
    try {
        open_outside(dir);
        return Json{{"ok", true}, {"path", dir}};
    } catch (const std::exception& e) {
        return Json{{"ok", false}, {"reason", e.what()}, {"path", dir}};
    }
}

// A configured address wins. It is trimmed first, so one made of spaces counts as unset and leads
// to the README among the program's resources, at its user guide heading.
std::string Api::GUIDE_URL() {
    std::string v =
        cfg_.read([](const Json& c) { return app::trim(app::get_str(c, "guide_url")); });
    if (!v.empty()) return v;
    return "file://" + platform::path_text(resource({"README.md"})) + "#user-guide";
}

std::string Api::SUPPORT_CHAT_URL() {
    return cfg_.read([](const Json& c) { return app::trim(app::get_str(c, "support_chat_url")); });
}

// Nothing is caught here: an error from the opener leaves the method and reaches the caller as a
// failed call, not as a `reason`.
Json Api::open_guide() {
    std::string url = GUIDE_URL();
    open_outside(url);
    return Json{{"ok", true}};
}

Json Api::open_support() {
    std::string base = SUPPORT_CHAT_URL();
    // A distribution without its own support contact sends the user to the guide.
    if (base.empty()) return open_guide();
    std::string text =
        "Hi, I need help with Quintvale. My ID: " + platform::machine_id().value_or("unknown");
    // The message is encoded because its spaces and punctuation would otherwise break the address;
    // a space becomes %20. The query is appended as is, so the configured address must not already
    // contain one.
    std::string url = base + "?text=" + app::percent_encode(text, "-._~/");
    open_outside(url);
    return Json{{"ok", true}};
}

}  // namespace bridge
