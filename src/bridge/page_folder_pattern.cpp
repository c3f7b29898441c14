// Folders by pattern: each selected page takes the sub-folder of a root folder named after
// it as its folder for one kind, after a preview of what matched.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "app/json_util.hpp"
#include "app/kinds.hpp"
#include "app/paths.hpp"
#include "bridge/page_commands.hpp"
#include "bridge/page_records.hpp"
#include "media/folder_names.hpp"
#include "platform/path_text.hpp"

namespace bridge {

namespace fs = std::filesystem;

namespace {

// Integer ids become their decimal text, so 123 and "123" are one entry; entries of other types
// are dropped. Anything but a list gives an empty set, which the caller answers with "Select the
// pages first."
std::set<std::string> id_set(const Json& page_ids) {
    std::set<std::string> ids;
    if (!page_ids.is_array()) return ids;
    for (const auto& id : page_ids) {
        if (id.is_string())
            ids.insert(id.get<std::string>());
        else if (id.is_number_integer() || id.is_number_unsigned())
            ids.insert(id.dump());
    }
    return ids;
}

// The sub-folders of `root` by matching key, each key with its folder names in name order.
std::map<std::string, std::vector<std::string>> folders_by_key(const fs::path& root) {
    std::map<std::string, std::vector<std::string>> out;
    std::error_code ec;
    // The error-code forms keep a listing failure from throwing: the loop ends and the folders
    // gathered so far are used. A root that cannot be opened therefore gives an empty map.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        // A separate code from `ec`: an entry that cannot be examined is only skipped, while an
        // error left in `ec` would end the whole loop.
        std::error_code dir_ec;
        if (!it->is_directory(dir_ec)) continue;
        std::string name = platform::path_text(it->path().filename());
        std::string key = media::folder_match_key(name);
        if (!key.empty()) out[key].push_back(name);
    }
    // Directory order is unspecified; sorting keeps the list of names in the "folders match"
    // reason the same from call to call.
    for (auto& [key, names] : out) std::ranges::sort(names);
    return out;
}

// One selected page's outcome. `folder` is filled only together with `matched`; `create` is the
// path a missing folder would get, and stays empty when none may be created. `reason` is reported
// only for rows that end unmatched.
struct PatternRow {
    std::string page_id, name, current, folder, create, reason;
    bool matched = false;
};

}  // namespace

// Every refusal comes before the first change to disk or configuration. After that the steps are:
// copy the selected pages into rows, match them against the folders, create missing ones, store
// the new paths, and build the answer from the rows. A preview takes the same path and skips the
// creating and storing.
Json PageCommands::apply_folder_pattern(const Json& page_ids, const std::string& kind,
                                        const std::string& root_text, const Json& apply,
                                        const Json& create_missing) {
    if (!app::is_media_kind(kind))
        return Json{{"ok", false},
                    {"reason", "Choose reel, video, story or image: text posts have no folder."}};
    const std::string root_trimmed = app::trim(root_text);
    if (root_trimmed.empty())
        return Json{{"ok", false}, {"reason", "Choose the folder that holds the page folders."}};
    if (auto refused = refuse_non_boolean(apply, "apply")) return *refused;
    if (auto refused = refuse_non_boolean(create_missing, "create_missing")) return *refused;
    if (app::has_control_character(root_trimmed))
        return Json{{"ok", false},
                    {"reason",
                     "The folder's path holds a control character (a line break, tab "
                     "or NUL), which no path can have."}};
    const fs::path root = platform::u8path(root_trimmed);
    // A call forwarded to the window's process would resolve a relative path against that
    // process's working folder, not the caller's.
    if (!root.is_absolute())
        return Json{{"ok", false},
                    {"reason", "Give the full path of the folder, not " +
                                   app::shorten(root_trimmed, 80) + "."}};
    std::error_code ec;
    if (!fs::is_directory(root, ec))
        return Json{{"ok", false}, {"reason", "The folder " + root_trimmed + " does not exist."}};
    const std::set<std::string> ids = id_set(page_ids);
    if (ids.empty()) return Json{{"ok", false}, {"reason", "Select the pages first."}};
    if (auto refused = unknown_pages(ctx_.cfg, {ids.begin(), ids.end()})) return *refused;
    const std::string key = app::kind_key(kind, "folder");

    std::vector<PatternRow> rows;
    std::set<std::string> seen;
    // Only the needed fields are copied inside the read, so the slower folder listing and creation
    // below run outside it. A page id that occurs twice gives one row, from its first record.
    ctx_.cfg.read([&](const Json& c) {
        const Json* pages = app::field(c, "pages");
        if (!pages || !pages->is_array()) return;
        for (const auto& pg : *pages) {
            std::string id = app::get_str(pg, "page_id");
            if (!ids.count(id) || !seen.insert(id).second) continue;
            PatternRow row;
            row.page_id = id;
            row.name = app::get_str(pg, "name");
            row.current = app::get_str(pg, key);
            rows.push_back(std::move(row));
        }
    });

    const auto folders = folders_by_key(root);
    for (auto& r : rows) {
        std::string k = media::folder_match_key(r.name);
        auto hit = folders.find(k);
        // Must be tested before the lookup result: `folders` never holds an empty key, so such a
        // page would otherwise pass for a missing folder and be offered a path to create.
        if (k.empty()) {
            r.reason = "the page name has no letter or digit a folder could be named by";
        } else if (hit == folders.end()) {
            r.reason = "no folder named like the page";
            // Without a usable folder name or child path, `create` stays empty: the answer then
            // shows null and the creating step passes the page over.
            auto safe = media::safe_folder_name(r.name);
            auto child = safe ? app::child_path(root, *safe) : std::nullopt;
            if (child) r.create = platform::path_text(*child);
        } else if (hit->second.size() > 1) {
            // Several folders share the key, so none is chosen. `create` stays empty, which keeps
            // `create_missing` from adding yet another.
            std::string names;
            for (const auto& n : hit->second) names += (names.empty() ? "" : ", ") + n;
            r.reason = std::to_string(hit->second.size()) + " folders match: " + names;
        } else {
            r.matched = true;
            r.folder = platform::path_text(root / platform::u8path(hit->second.front()));
        }
    }

    const bool applying = apply.is_boolean() && apply.get<bool>();
    // `create_missing` has no effect without `apply`, so a preview never touches the disk.
    const bool creating = applying && create_missing.is_boolean() && create_missing.get<bool>();
    Json errors = Json::array();
    int created = 0;
    if (creating) {
        for (auto& r : rows) {
            if (r.matched || r.create.empty()) continue;
            std::error_code mk;
            fs::create_directory(platform::u8path(r.create), mk);
            // One failure does not stop the others: the row stays unmatched with its reason, and
            // the message goes into `errors`.
            if (mk) {
                errors.push_back(r.create + ": " + mk.message());
                continue;
            }
            // From here a created folder counts as a match, so the storing step below treats it
            // like one that was found.
            r.matched = true;
            r.folder = r.create;
            ++created;
        }
    }
    int changed = 0;
    if (applying) {
        std::map<std::string, std::string> wanted;
        // Pages that already have this folder are left out; when nothing differs, the
        // configuration is not updated and the tree is not marked dirty.
        for (const auto& r : rows)
            if (r.matched && r.folder != r.current) wanted[r.page_id] = r.folder;
        if (!wanted.empty()) {
            changed = ctx_.cfg.update([&](Json& c) {
                int n = 0;
                for (auto& pg : c["pages"]) {
                    // Looked up again by id, because the pages may have changed since the rows
                    // were copied; the count covers only records actually written.
                    auto it = wanted.find(app::get_str(pg, "page_id"));
                    if (it == wanted.end()) continue;
                    pg[key] = it->second;
                    ++n;
                }
                return n;
            });
            ctx_.shared.tree_dirty = true;
        }
    }

    // `current` is still the folder read before the update. After an apply that moved a page from
    // A to B, its entry shows folder B, current A and `unchanged` false.
    Json matched = Json::array(), unmatched = Json::array();
    for (const auto& r : rows) {
        if (r.matched)
            matched.push_back({{"page_id", r.page_id},
                               {"name", r.name},
                               {"folder", r.folder},
                               {"current", r.current},
                               {"unchanged", r.folder == r.current}});
        else
            unmatched.push_back({{"page_id", r.page_id},
                                 {"name", r.name},
                                 {"reason", r.reason},
                                 {"create", r.create.empty() ? Json(nullptr) : Json(r.create)}});
    }
    // `ok` stays true even when some folders could not be created; those failures are found only
    // in `errors` and among the unmatched pages.
    return Json{{"ok", true},          {"kind", kind},       {"root", platform::path_text(root)},
                {"applied", applying}, {"matched", matched}, {"unmatched", unmatched},
                {"changed", changed},  {"created", created}, {"errors", errors}};
}

}  // namespace bridge
