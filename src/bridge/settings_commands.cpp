// The window's state and the settings commands; each runs on the caller's thread and
// saves what it changes.
#include "bridge/settings_commands.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>

#include "app/config.hpp"
#include "app/json_util.hpp"
#include "app/kinds.hpp"
#include "app/paths.hpp"
#include "app/version.hpp"
#include "bridge/file_url.hpp"
#include "bridge/notice_commands.hpp"
#include "bridge/resources.hpp"
#include "engine/engine.hpp"
#include "platform/desktop.hpp"
#include "platform/path_text.hpp"
#include "platform/system.hpp"

namespace bridge {

Json SettingsCommands::get_state() {
    const app::Language lang = ctx_.log.language();
    return ctx_.cfg.read([lang](const Json& c) {
        Json st = Json::object();
        st["theme"] = app::get_str(c, "theme", "dark");
        st["language"] = std::string(app::language_code(lang));
        // Accounts: owners of pages in order of their first page, registry accounts
        // without pages, then the "manual" group of pages without an account.
        // Read in place under the lock: a conditional between the list and a temporary
        // would copy the whole list (every page record) on each call.
        std::map<std::string, Json> pages_of;
        static const Json no_pages = Json::array();
        const Json* listed = app::field(c, "pages");
        const Json& pages = listed && listed->is_array() ? *listed : no_pages;
        std::optional<std::string> manual_name;
        const Json* page_status = app::field(c, "page_status");
        for (const auto& pg : pages) {
            std::string acc = app::get_str(pg, "account_id");
            if (acc.empty()) acc = "manual";
            std::string id = app::get_str(pg, "page_id");
            if (acc == "manual" && !manual_name)
                manual_name = app::get_str(pg, "account_name", "Manual / token");
            std::string name = app::get_str(pg, "name");
            // The tree's state mark: whether a run would post anything for the page, and
            // what the last run did with it.
            const bool ready = std::ranges::any_of(
                app::POST_KINDS, [&](auto k) { return engine::Engine::_kind_active(pg, k); });
            std::string last =
                page_status && page_status->is_object() ? app::get_str(*page_status, id, "") : "";
            pages_of[acc].push_back(Json{{"id", id},
                                         {"name", name.empty() ? id : name},
                                         {"enabled", app::get_bool(pg, "enabled", true)},
                                         {"ready", ready},
                                         {"last", std::move(last)}});
        }
        const Json* status = app::field(c, "account_status");
        const Json* active = app::field(c, "account_active");
        std::map<std::string, std::string> tags;
        if (const Json* reg = app::field(c, "accounts"); reg && reg->is_array())
            for (const auto& a : *reg)
                if (std::string t = app::get_str(a, "tag"); !t.empty())
                    tags[app::get_str(a, "id")] = t;
        auto entry = [&](const std::string& id, const std::string& name) {
            Json a = Json::object();
            a["id"] = id;
            a["name"] = name;
            a["status"] = status ? app::get_str(*status, id, "") : "";
            a["active"] = active ? app::get_bool(*active, id, true) : true;
            auto tag = tags.find(id);
            a["tag"] = tag == tags.end() ? "" : tag->second;
            // Each account comes once, so its list can be moved out.
            auto it = pages_of.find(id);
            a["pages"] = it == pages_of.end() ? Json::array() : std::move(it->second);
            return a;
        };
        Json accounts = Json::array();
        for (const auto& [id, name] : app::accounts_list(c)) accounts.push_back(entry(id, name));
        if (pages_of.count("manual")) {
            std::string name =
                manual_name && !manual_name->empty() ? *manual_name : "Manual / token";
            accounts.push_back(entry("manual", name));
        }
        st["accounts"] = std::move(accounts);
        st["show_browser"] = app::get_bool(c, "show_browser", false);
        st["rotate_ip"] = app::get_bool(c, "rotate_ip", false);
        st["browsers"] = app::get_int(c, "concurrency", 2);
        st["active_minutes"] = app::get_int(c, "active_minutes", 10);
        st["health_check"] = app::get_bool(c, "health_check", true);
        st["page_check"] = app::get_bool(c, "page_check", true);
        st["retry_max"] = app::get_int(c, "retry_max", 2);
        st["refusal_limit"] = app::get_int(c, "refusal_limit", engine::REFUSAL_LIMIT_DEFAULT);
        st["hashtag_groups"] = c.value("hashtag_groups", Json::object());
        st["desktop_notify"] = app::get_bool(c, "desktop_notify", true);
        st["check_site_first"] = app::get_bool(c, "check_site_first", false);
        st["notices"] = notices_state(c);
        st["auto_analytics"] = app::get_bool(c, "auto_analytics", false);
        st["auto_analytics_hours"] = app::get_int(c, "auto_analytics_hours", 24);
        st["version"] = app::APP_VERSION;
        st["meta"] = app::KIND_META();
        Json kinds = Json::array();
        for (auto k : app::KINDS) kinds.push_back(std::string(k));
        st["kinds"] = std::move(kinds);
        Json cm = Json::array(), hm = Json::array();
        for (auto [label, value] : app::CAPTION_MODES)
            cm.push_back(Json::array({std::string(label), std::string(value)}));
        for (auto [label, value] : app::HASHTAG_MODES)
            hm.push_back(Json::array({std::string(label), std::string(value)}));
        st["caption_modes"] = std::move(cm);
        st["hashtag_modes"] = std::move(hm);
        return st;
    });
}

Json SettingsCommands::set_desktop_notify(const Json& val) {
    bool v = app::truthy(val);
    ctx_.cfg.update([&](Json& c) { c["desktop_notify"] = v; });
    return Json{{"ok", true}, {"desktop_notify", v}};
}

// Anything but the exact string "light" becomes "dark", including numbers, null and unknown names,
// so no other theme is ever stored from here.
Json SettingsCommands::set_theme(const Json& name) {
    std::string theme = name.is_string() && name.get<std::string>() == "light" ? "light" : "dark";
    ctx_.cfg.update([&](Json& c) { c["theme"] = theme; });
    return Json{{"theme", theme}};
}

// An unknown code or a value that isn't a string is refused and nothing changes, unlike the theme,
// which falls back to a default.
Json SettingsCommands::set_language(const Json& code) {
    auto lang = code.is_string() ? app::parse_language(code.get<std::string>()) : std::nullopt;
    if (!lang)
        return Json{{"ok", false},
                    {"reason", "Choose a language: \"en\" (English) or \"ur\" (Roman Urdu)."}};
    const std::string stored(app::language_code(*lang));
    // The choice is saved before the log switches, so if saving throws, the log keeps the old
    // language. The next get_state reads the new one from the log.
    ctx_.cfg.update([&](Json& c) { c["language"] = stored; });
    ctx_.log.set_language(*lang);
    return Json{{"ok", true}, {"language", stored}};
}

Json SettingsCommands::set_show_browser(const Json& value) {
    bool v = app::truthy(value);
    ctx_.cfg.update([&](Json& c) { c["show_browser"] = v; });
    return Json{{"ok", true}};
}

Json SettingsCommands::set_rotate_ip(const Json& value) {
    bool v = app::truthy(value);
    ctx_.cfg.update([&](Json& c) { c["rotate_ip"] = v; });
    return Json{{"ok", true}};
}

Json SettingsCommands::set_active_minutes(const Json& value) {
    auto n = app::whole_number(value);
    // Clamping happens on the long long, before the cast, so a huge number can't wrap: 0 gives 1,
    // 5000000000 gives 180, and input that isn't a whole number gives 10.
    int v = n ? static_cast<int>(std::clamp<long long>(*n, 1, 180)) : 10;
    // The shared copy is set along with the saved one; both have to change together, or the
    // running value and the one shown by get_state would differ.
    ctx_.shared.active_minutes = v;
    ctx_.cfg.update([&](Json& c) { c["active_minutes"] = v; });
    return Json{{"ok", true}, {"value", v}};
}

Json SettingsCommands::set_concurrency(const Json& value) {
    auto n = app::whole_number(value);
    // The range is 1 to 6: 0 gives 1, 9 gives 6, and unreadable input gives 2. The answer carries
    // the value actually stored, which can differ from the one asked for.
    int v = n ? static_cast<int>(std::clamp<long long>(*n, 1, 6)) : 2;
    ctx_.cfg.update([&](Json& c) { c["concurrency"] = v; });
    return Json{{"ok", true}, {"value", v}};
}

Json SettingsCommands::set_reliability(const Json* health_check, const Json* page_check,
                                       const Json* retry_max, const Json* refusal_limit) {
    return ctx_.cfg.update([&](Json& c) {
        if (health_check) c["health_check"] = app::truthy(*health_check);
        if (page_check) c["page_check"] = app::truthy(*page_check);
        if (retry_max)
            if (auto n = app::whole_number(*retry_max))
                c["retry_max"] = std::clamp<long long>(*n, 0, 5);
        if (refusal_limit)
            if (auto n = app::whole_number(*refusal_limit))
                c["refusal_limit"] = std::clamp<long long>(*n, 0, 20);
        return Json{
            {"ok", true},
            {"health_check", app::get_bool(c, "health_check", true)},
            {"page_check", app::get_bool(c, "page_check", true)},
            {"retry_max", app::get_int(c, "retry_max", 2)},
            {"refusal_limit", app::get_int(c, "refusal_limit", engine::REFUSAL_LIMIT_DEFAULT)}};
    });
}

Json SettingsCommands::set_hashtag_groups(const Json& groups) {
    if (!groups.is_object())
        return Json{{"ok", false}, {"reason", "Hashtag groups are a map of name to hashtags."}};
    Json clean = Json::object();
    for (const auto& [name, text] : groups.items()) {
        const std::string n = app::trim(name);
        if (n.empty() || n.find('}') != std::string::npos)
            return Json{{"ok", false}, {"reason", "A hashtag group needs a name without \"}\"."}};
        if (!text.is_string())
            return Json{
                {"ok", false},
                {"reason", "The hashtag group \"" + app::shorten(n, 40) + "\" takes text."}};
        clean[n] = app::trim(text.get<std::string>());
    }
    ctx_.cfg.update([&](Json& c) { c["hashtag_groups"] = clean; });
    return Json{{"ok", true}, {"hashtag_groups", clean}};
}

// Without a window no dialog is opened and the path is empty, so callers must treat "" as nothing
// chosen.
Json SettingsCommands::pick_folder() {
    if (!ctx_.shared.window) return Json{{"path", ""}};
    return Json{{"path", platform::pick_folder()}};
}

Json SettingsCommands::pick_file() {
    if (!ctx_.shared.window) return Json{{"path", ""}};
    return Json{
        {"path", platform::pick_file({{"Text (*.txt)", "*.txt"}, {"All files (*.*)", "*.*"}})}};
}

Json SettingsCommands::open_logs() {
    std::string dir = platform::path_text(app::DATA_DIR());
    try {
        auto err = app::ERROR_LOG();
        std::error_code ec;
        if (!std::filesystem::exists(err, ec)) {
            // Append mode creates the missing log without cutting it short if another writer made
            // it after the check. The stream doesn't throw on failure, so the folder is opened
            // even if the file couldn't be created.
            std::ofstream touch(err, std::ios::app);
        }
    } catch (const std::exception& e) {
        return Json{{"ok", false}, {"reason", e.what()}, {"path", dir}};
    }
    return ctx_.open_folder_outside(dir);
}

std::string SettingsCommands::GUIDE_URL() {
    std::string v =
        ctx_.cfg.read([](const Json& c) { return app::trim(app::get_str(c, "guide_url")); });
    if (!v.empty()) return v;
    // The guide page the program ships; a build without one opens the README's section.
    const auto guide = resource({"guide.html"});
    std::error_code ec;
    if (std::filesystem::is_regular_file(guide, ec)) return file_url(guide);
    return file_url(resource({"README.md"})) + "#user-guide";
}

// Empty when no contact is configured; open_support relies on that to choose the guide instead.
std::string SettingsCommands::SUPPORT_CHAT_URL() {
    return ctx_.cfg.read(
        [](const Json& c) { return app::trim(app::get_str(c, "support_chat_url")); });
}

Json SettingsCommands::open_guide() {
    std::string url = GUIDE_URL();
    ctx_.open_outside(url);
    return Json{{"ok", true}};
}

Json SettingsCommands::open_support() {
    std::string base = SUPPORT_CHAT_URL();
    // A distribution without its own support contact sends the user to the guide.
    if (base.empty()) return open_guide();
    // The machine id goes into the message the user is about to send; when it can't be read, the
    // word "unknown" takes its place and the chat still opens.
    std::string text =
        "Hi, I need help with Quintvale. My ID: " + platform::machine_id().value_or("unknown");
    // The text is encoded because its spaces, commas and colon don't belong in a query value as
    // they stand. "?text=" is appended directly, so the configured address must not already have a
    // query of its own.
    std::string url = base + "?text=" + app::percent_encode(text, "-._~/");
    ctx_.open_outside(url);
    return Json{{"ok", true}};
}

}  // namespace bridge
