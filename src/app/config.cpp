#include "app/config.hpp"

#include <ctime>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "app/json_text.hpp"
#include "app/json_util.hpp"
#include "app/kinds.hpp"
#include "app/logs.hpp"
#include "platform/durable_file.hpp"
#include "platform/file_view.hpp"
#include "platform/path_text.hpp"
#include "platform/protect.hpp"

namespace app {

namespace {

void complete_defaults(Json& doc) {
    if (!doc.contains("pages")) doc["pages"] = Json::array();
    if (!doc.contains("accounts")) doc["accounts"] = Json::array();
    if (!doc.contains("theme")) doc["theme"] = "dark";
}

void unprotect_tokens(Json& doc) {
    if (!doc["pages"].is_array()) return;
    // The key is read once, at the first protected token.
    std::optional<platform::TokenKey> key;
    bool no_key = false;
    for (auto& pg : doc["pages"]) {
        const Json* t = field(pg, "token");
        if (!t || !t->is_string() || !platform::is_protected(t->get_ref<const std::string&>()))
            continue;
        if (!key && !no_key) {
            try {
                key.emplace();
            } catch (const std::exception&) {
                no_key = true;
            }
        }
        // A value that cannot be recovered (key lost) stays as it is, so it is not lost.
        if (key)
            if (auto plain = key->unprotect(t->get_ref<const std::string&>()))
                pg["token"] = std::move(*plain);
    }
}

// One log line per reason and process, not one per save.
void note_unprotected(const std::string& why) {
    static std::mutex mu;
    static std::set<std::string> told;
    std::lock_guard lock(mu);
    if (!told.insert(why).second) return;
    append_app_log("access tokens saved unprotected: " + why);
}

// Writes the document's text to `out` as it is made, with CR LF line ends, each plain page
// token replaced by its protected form on the way (the key read once, at the first one):
// the document is never copied and its text never stands whole in memory.
void write_config_text(std::ostream& file, const Json& cfg) {
    std::optional<platform::TokenKey> key;
    bool no_key = false;
    auto token = [&](std::string& out, std::string_view section, unsigned level,
                     std::string_view name, const Json& value) {
        if (level != 2 || name != "token" || section != "pages" || !value.is_string()) return false;
        const auto& s = value.get_ref<const std::string&>();
        if (s.empty() || s == "browser" || platform::is_protected(s) || no_key) return false;
        try {
            if (!key) key.emplace();
            write_json_string(out, key->protect(s));
            return true;
        } catch (const std::exception& e) {
            // The tokens stay as they are in memory; the save itself goes through.
            no_key = true;
            note_unprotected(e.what());
            return false;
        }
    };
    std::string text;
    write_json_text(text, cfg, token, [&](std::string& piece) {
        file.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        piece.clear();
    });
}

}  // namespace

std::filesystem::path set_aside_name(const std::filesystem::path& file, const std::string& suffix) {
    // Two set-asides within one second would otherwise share a name, and the second rename
    // would destroy the first copy.
    std::error_code ec;
    auto aside = file;
    aside += suffix;
    for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(aside, ec)); ++n) {
        aside = file;
        aside += suffix + "-" + std::to_string(n);
    }
    return aside;
}

LoadResult load_config(const std::filesystem::path& file) {
    LoadResult result;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        result.doc = Json::object();
        complete_defaults(result.doc);
        return result;
    }
    std::string problem;
    if (!std::filesystem::is_regular_file(file, ec)) {
        problem = "is not a file";
    } else {
        // Mapped, not copied: the text is only read once, by the parser.
        std::optional<platform::FileView> view;
        try {
            view.emplace(file);
        } catch (const std::exception&) {
            problem = "cannot be read";
        }
        if (view) {
            // A key written twice keeps only its last value when read, and the next save
            // would drop the other one for good: such a file counts as damaged.
            // The pages of text already read leave the process's memory as the reading
            // goes on, so the text and the whole document never stand in memory at once.
            std::optional<Json> fast = read_json_text(
                view->text(), MAX_JSON_DEPTH, [&](std::size_t n) { view->release_before(n); });
            std::optional<std::string> twice;
            if (!fast) twice = find_duplicate_key(view->text());
            if (twice) {
                problem = "holds the key " + *twice + " twice";
            } else {
                auto parsed =
                    fast ? OutsideJson{std::move(*fast), ""} : parse_outside_json(view->text());
                result.doc = std::move(parsed.value);
                if (!parsed.error.empty())
                    problem = parsed.error;
                else if (!result.doc.is_object())
                    problem = "does not hold a JSON object";
            }
            view.reset();
        }
    }
    if (!problem.empty()) {
        const auto aside = set_aside_name(file, ".corrupt-" + local_time_text("%Y%m%d-%H%M%S"));
        std::filesystem::rename(file, aside, ec);
        result.note = "config.json " + problem + " — set aside as " +
                      platform::path_text(aside.filename()) +
                      "; starting with an empty configuration.";
        if (ec)
            *result.note = "config.json " + problem + " and could not be set aside (" +
                           ec.message() + "); starting with an empty configuration. Remove " +
                           platform::path_text(file) + " to keep the settings made now.";
        result.doc = Json::object();
    }
    complete_defaults(result.doc);
    unprotect_tokens(result.doc);
    return result;
}

void save_config(const Json& cfg, const std::filesystem::path& file) {
    std::ostringstream text;
    write_config_text(text, cfg);
    // Written through to the disk beside the file, then renamed over it; a failure (a full
    // disk) leaves the old file and no temporary one, and says why.
    const std::string why = platform::write_file_through(file, text.str());
    if (!why.empty())
        throw ConfigError("cannot save " + platform::path_text(file.filename()) + ": " + why);
}

std::vector<std::pair<std::string, std::string>> accounts_list(const Json& cfg) {
    std::vector<std::pair<std::string, std::string>> out;
    std::set<std::string> seen;
    if (const Json* pages = field(cfg, "pages"); pages && pages->is_array()) {
        for (const auto& pg : *pages) {
            std::string id = get_str(pg, "account_id");
            if (id.empty() || id == "manual" || seen.count(id)) continue;
            seen.insert(id);
            out.emplace_back(id, get_str(pg, "account_name", id));
        }
    }
    if (const Json* reg = field(cfg, "accounts"); reg && reg->is_array()) {
        for (const auto& a : *reg) {
            std::string id = get_str(a, "id");
            if (id.empty() || seen.count(id)) continue;
            seen.insert(id);
            std::string name = get_str(a, "name");
            out.emplace_back(id, name.empty() ? id : name);
        }
    }
    return out;
}

Json page_settings(const Json& pg) {
    Json out = Json::object();
    for (auto kind : KINDS) {
        Json s = Json::object();
        for (const auto& [name, def] : KIND_DEFAULTS().items()) {
            const Json* v = field(pg, kind_key(kind, name));
            s[name] = v ? *v : def;
        }
        out[std::string(kind)] = std::move(s);
    }
    return out;
}

Json& apply_page_settings(Json& pg, const Json& settings) {
    if (!settings.is_object()) return pg;
    for (auto kind : KINDS) {
        const Json* ks = field(settings, kind);
        if (!ks || !ks->is_object()) continue;
        for (const auto& [name, def] : KIND_DEFAULTS().items()) {
            auto it = ks->find(name);
            if (it == ks->end()) continue;
            const Json& v = *it;
            std::string key = kind_key(kind, name);
            if (name == "per_day" || name == "gap" || name == "sched_gap" ||
                name == "evergreen_days") {
                auto n = whole_number(v);
                pg[key] = n ? std::max<long long>(0, *n) : def.get<long long>();
            } else if (v.is_string()) {
                pg[key] = trim(v.get_ref<const std::string&>());
            } else {
                pg[key] = v;
            }
        }
    }
    return pg;
}

}  // namespace app
