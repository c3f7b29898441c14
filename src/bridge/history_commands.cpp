// The history view's commands: the latest rows of the history file, putting failed files
// back into their page folders so that the next run tries them again, and the two answers
// to a post whose Share was pressed while no confirmation came: "It was posted" (settle it
// as a success) and "Post again" (clear the mark, so the next run posts it). Until then the
// file stays in the page's "{kind}_unconfirmed" list and no run posts it.
#include "bridge/history_commands.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>

#include "app/json_util.hpp"
#include "app/kinds.hpp"
#include "app/logs.hpp"
#include "app/paths.hpp"
#include "engine/history.hpp"
#include "engine/page_lists.hpp"
#include "media/folder_queue.hpp"

namespace bridge {

namespace {

constexpr long long DEFAULT_HISTORY_ROWS = 200;

// A row count given as a number or as text holding one; the default otherwise.
long long row_limit(const Json& limit) {
    // Numbers beyond the range of a long long (a float such as 4e22) are clamped to it.
    if (limit.is_number()) return app::whole_number(limit).value_or(DEFAULT_HISTORY_ROWS);
    if (limit.is_string()) {
        try {
            return std::stoll(app::trim(limit.get<std::string>()));
        } catch (const std::exception&) {
        }
    }
    return DEFAULT_HISTORY_ROWS;
}

struct FolderOfPage {
    std::string name;
    std::string kind;
    std::string folder;
};

Json refusal(const std::string& reason) {
    return Json{{"ok", false}, {"reason", reason}};
}

// The page record, or a refusal naming what is unknown.
std::optional<Json> check_mark(app::ConfigStore& cfg, const std::string& page_id,
                               const std::string& kind, const std::string& file, Json& page) {
    if (!app::is_kind(kind)) return refusal("Unknown post kind: " + kind + ".");
    if (file.empty()) return refusal("No file given.");
    // A NUL or a line break would make the name another file's than the one it shows.
    if (std::any_of(file.begin(), file.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return refusal("Not a file name: it holds a control character.");
    // A run marks a file by its bare name; anything else would reach outside the folder.
    if (kind != "text" &&
        (file.find_first_of("/\\") != std::string::npos || file == "." || file == ".."))
        return refusal("Not a file name: " + file + ".");
    auto pg = cfg.read([&](const Json& c) -> std::optional<Json> {
        const Json* pages = app::field(c, "pages");
        if (pages && pages->is_array())
            for (const auto& p : *pages)
                if (app::get_str(p, "page_id") == page_id) return p;
        return std::nullopt;
    });
    if (!pg) return refusal("No page with id " + page_id + ".");
    if (!engine::page_has_name(*pg, app::kind_key(kind, "unconfirmed"), file))
        return refusal(file + " is not marked unconfirmed for " + kind + " on " +
                       app::get_str(*pg, "name", page_id) + ".");
    page = std::move(*pg);
    return std::nullopt;
}

}  // namespace

std::filesystem::path history_file(const engine::Engine& engine) {
    return engine.deps().history_file.value_or(app::HISTORY_FILE());
}

Json HistoryCommands::history(const Json& limit) {
    // A damaged row hides only itself: the others are listed, and the view says how many
    // could not be read.
    std::size_t unreadable = 0;
    Json rows = engine::read_history_rows(history_file(engine_), row_limit(limit), &unreadable);
    return Json{{"rows", std::move(rows)},
                {"unreadable", unreadable},
                {"unconfirmed", unconfirmed_files()}};
}

Json HistoryCommands::retry_failed(const Json& scope_arg) {
    std::lock_guard lock(ctx_.slot_mu);
    if (ctx_.posting.busy())
        return Json{{"ok", false}, {"reason", "A task is running. Stop it first."}};
    const std::string scope = scope_arg.is_string() ? scope_arg.get<std::string>() : "all";
    std::optional<std::set<std::string>> stems;
    if (scope == "today") {
        const auto today = app::format_local(app::to_local(engine_.clock().now()), "%Y-%m-%d");
        std::size_t unreadable = 0;
        stems = engine::failed_stems_on(history_file(engine_), today, &unreadable);
        if (unreadable > 0)
            log("  " + std::to_string(unreadable) +
                " row(s) of post_history.csv could not be read and were skipped.");
        if (stems->empty()) {
            log("↻ Aaj koi failed nahi mili.");
            return Json{{"ok", true}, {"count", 0}};
        }
    }
    // The folders are copied out first: files are moved without holding the configuration.
    const auto folders = ctx_.cfg.read([](const Json& c) {
        std::vector<FolderOfPage> out;
        for (const auto& pg : c["pages"])
            for (auto kind : app::MEDIA_KINDS) {
                const std::string k(kind);
                std::string folder = app::trim(app::get_str(pg, k + "_folder"));
                if (!folder.empty())
                    out.push_back({app::get_str(pg, "name"), k, std::move(folder)});
            }
        return out;
    });
    const app::LogFn lf = [this](std::string_view m) { log(m); };
    int total = 0;
    for (const auto& f : folders) {
        try {
            total += media::restore_failed(f.folder, lf, stems, engine_.clock());
        } catch (const std::exception& e) {
            log("  retry " + f.name + " " + f.kind + ": " + e.what());
        }
    }
    // Files that were posted but could not leave their folder go out again only when asked
    // for by name ("all+posted"): "all" leaves them and says how many there are.
    const bool with_posted = scope == "all+posted";
    const long long posted = ctx_.cfg.update([&](Json& c) {
        long long n = 0;
        for (auto& pg : c["pages"])
            for (auto kind : app::MEDIA_KINDS) {
                const std::string key = std::string(kind) + "_done";
                if (!pg.contains(key) || !pg[key].is_array() || pg[key].empty()) continue;
                n += static_cast<long long>(pg[key].size());
                if (with_posted) pg[key] = Json::array();
            }
        return n;
    });
    log("↻ " + std::to_string(total) + " " + (scope == "today" ? "aaj ki" : "saari") +
        " failed file(s) wapas daal diye — ab Play ya Run once karein, dobara try hongi.");
    if (with_posted && posted > 0)
        log("↻ " + std::to_string(posted) +
            " posted file(s) that could not leave their folder will be posted again.");
    else if (scope == "all" && posted > 0)
        log("  " + std::to_string(posted) +
            " posted file(s) could not leave their folder and stay posted; \"all+posted\" "
            "posts them again.");
    Json out{{"ok", true}, {"count", total}};
    if (scope != "today") {
        out["posted"] = with_posted ? 0 : posted;
        out["reposted"] = with_posted ? posted : 0;
    }
    return out;
}

Json HistoryCommands::unconfirmed_files() {
    return ctx_.cfg.read([](const Json& c) {
        Json out = Json::array();
        const Json* pages = app::field(c, "pages");
        if (!pages || !pages->is_array()) return out;
        for (const auto& pg : *pages)
            for (auto kind : app::KINDS) {
                const Json* marked = app::field(pg, app::kind_key(kind, "unconfirmed"));
                if (!marked || !marked->is_array()) continue;
                for (const auto& file : *marked)
                    if (file.is_string())
                        out.push_back({{"page_id", app::get_str(pg, "page_id")},
                                       {"page", app::get_str(pg, "name")},
                                       {"account", app::get_str(pg, "account_name")},
                                       {"kind", kind},
                                       {"file", file}});
            }
        return out;
    });
}

Json HistoryCommands::settle_unconfirmed(const std::string& page_id, const std::string& kind,
                                         const std::string& file) {
    Json pg;
    if (auto refused = check_mark(ctx_.cfg, page_id, kind, file, pg)) return *refused;
    const std::string name = app::get_str(pg, "name", page_id);
    engine_.settle_posted_by_user(pg, *app::parse_kind(kind), file);
    log("✓ [" + name + "] " + kind + ": " + file + " — posted (settled by you).");
    ctx_.shared.tree_dirty = true;
    return Json{{"ok", true}};
}

Json HistoryCommands::clear_unconfirmed(const std::string& page_id, const std::string& kind,
                                        const std::string& file) {
    Json pg;
    if (auto refused = check_mark(ctx_.cfg, page_id, kind, file, pg)) return *refused;
    engine_.give_back_by_user(pg, *app::parse_kind(kind), file);
    log("↻ [" + app::get_str(pg, "name", page_id) + "] " + kind + ": " + file +
        " — the next run posts it again.");
    ctx_.shared.tree_dirty = true;
    return Json{{"ok", true}};
}

}  // namespace bridge
