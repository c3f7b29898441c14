// The history view's commands: the latest rows of the history file, and putting failed
// files back into their page folders so that the next run tries them again.
#include <set>

#include "app/json_util.hpp"
#include "app/kinds.hpp"
#include "app/logs.hpp"
#include "app/paths.hpp"
#include "bridge/api.hpp"
#include "engine/history.hpp"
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

}  // namespace

std::filesystem::path Api::history_file() {
    return engine().deps().history_file.value_or(app::HISTORY_FILE());
}

Json Api::history(const Json& limit) {
    // A damaged row hides only itself: the others are listed, and the view says how many
    // could not be read.
    std::size_t unreadable = 0;
    Json rows = engine::read_history_rows(history_file(), row_limit(limit), &unreadable);
    return Json{{"rows", std::move(rows)},
                {"unreadable", unreadable},
                {"unconfirmed", unconfirmed_files()}};
}

Json Api::retry_failed(const Json& scope_arg) {
    std::lock_guard lock(slot_mu_);
    if (_busy()) return Json{{"ok", false}, {"reason", "A task is running. Stop it first."}};
    const std::string scope = scope_arg.is_string() ? scope_arg.get<std::string>() : "all";
    std::optional<std::set<std::string>> stems;
    if (scope == "today") {
        const auto today = app::format_local(app::to_local(engine().clock().now()), "%Y-%m-%d");
        std::size_t unreadable = 0;
        stems = engine::failed_stems_on(history_file(), today, &unreadable);
        if (unreadable > 0)
            log("  " + std::to_string(unreadable) +
                " row(s) of post_history.csv could not be read and were skipped.");
        if (stems->empty()) {
            log("↻ Aaj koi failed nahi mili.");
            return Json{{"ok", true}, {"count", 0}};
        }
    }
    // The folders are copied out first: files are moved without holding the configuration.
    const auto folders = cfg_.read([](const Json& c) {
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
            total += media::restore_failed(f.folder, lf, stems, engine().clock());
        } catch (const std::exception& e) {
            log("  retry " + f.name + " " + f.kind + ": " + e.what());
        }
    }
    const bool all = scope == "all";
    cfg_.update([&](Json& c) {
        if (!all) return;
        for (auto& pg : c["pages"])
            for (auto kind : app::MEDIA_KINDS) {
                const std::string key = std::string(kind) + "_done";
                if (pg.contains(key) && !pg[key].empty()) pg[key] = Json::array();
            }
    });
    log("↻ " + std::to_string(total) + " " + (scope == "today" ? "aaj ki" : "saari") +
        " failed file(s) wapas daal diye — ab Play ya Run once karein, dobara try hongi.");
    return Json{{"ok", true}, {"count", total}};
}

}  // namespace bridge
