// The two answers to a post whose Share was pressed while no confirmation came: "It was
// posted" (settle it as a success) and "Post again" (clear the mark, so the next run posts
// it). Until then the file stays in the page's "{kind}_unconfirmed" list and no run posts it.
#include <cstdio>
#include <optional>

#include "app/json_util.hpp"
#include "app/kinds.hpp"
#include "bridge/api.hpp"
#include "engine/history.hpp"
#include "engine/page_lists.hpp"
#include "engine/schedule.hpp"
#include "media/captions.hpp"
#include "media/folder_queue.hpp"
#include "platform/platform.hpp"

namespace bridge {

namespace {

Json refusal(const std::string& reason) {
    return Json{{"ok", false}, {"reason", reason}};
}

// The page record, or a refusal naming what is unknown.
std::optional<Json> check_mark(app::ConfigStore& cfg, const std::string& page_id,
                               const std::string& kind, const std::string& file, Json& page) {
    if (!app::is_kind(kind)) return refusal("Unknown post kind: " + kind + ".");
    if (file.empty()) return refusal("No file given.");
    // A run marks a file by its bare name; anything else would reach outside the folder.
    if (kind != "text" && (file.find_first_of("/\\") != std::string::npos || file == "." ||
                           file == ".."))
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

// "YYYY-MM-DD HH:MM" as a local time; absent for "immediate" or anything else.
std::optional<app::LocalDateTime> slot_of(const Json& text) {
    if (!text.is_string()) return std::nullopt;
    app::LocalDateTime t;
    char tail = 0;
    if (std::sscanf(text.get<std::string>().c_str(), "%d-%d-%d %d:%d%c", &t.year, &t.month,
                    &t.day, &t.hour, &t.minute, &tail) != 5)
        return std::nullopt;
    return t;
}

}  // namespace

Json Api::unconfirmed_files() {
    return cfg_.read([](const Json& c) {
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

Json Api::settle_unconfirmed(const std::string& page_id, const std::string& kind,
                             const std::string& file) {
    Json pg;
    if (auto refused = check_mark(cfg_, page_id, kind, file, pg)) return *refused;
    app::LogFn lf = [this](std::string_view m) { log(m); };
    const std::string name = app::get_str(pg, "name", page_id);
    // The caption and slot the post went out with, from the row its run wrote.
    std::string caption;
    std::optional<app::LocalDateTime> when;
    try {
        for (const auto& row : engine::read_history_rows(history_file(), 2000)) {
            if (row.value("status", Json()) != "unconfirmed" || row.value("page", Json()) != name ||
                row.value("kind", Json()) != kind)
                continue;
            if (kind != "text" && row.value("file", Json()) != file) continue;
            if (row["caption"].is_string()) caption = row["caption"].get<std::string>();
            when = slot_of(row["scheduled_for"]);
            break;
        }
    } catch (const std::exception&) {
        // An unreadable history only costs the caption of the new row.
    }
    std::string path = "(text post)";
    bool left_folder = true;
    if (kind != "text") {
        engine::KindPlan plan;
        try {
            plan = engine::plan_kind(pg, kind, app::to_local(engine_->clock().now()));
        } catch (const std::exception&) {
            plan.folder = app::trim(app::get_str(pg, app::kind_key(kind, "folder")));
            plan.drive = app::get_str(pg, app::kind_key(kind, "drive"));
        }
        path = platform::path_text(platform::u8path(plan.folder) / platform::u8path(file));
        std::error_code ec;
        // The file as a post settles it: deleted when it came through Drive, else moved into
        // "_uploaded"; one that is gone already needs nothing.
        if (!plan.folder.empty() && std::filesystem::exists(platform::u8path(path), ec)) {
            if (!plan.drive.empty())
                media::delete_item(path, lf);
            else
                left_folder = media::mark_uploaded(path, lf, engine_->clock());
        }
        if (app::get_str(pg, app::kind_key(kind, "caption_mode")) == "titlesfile")
            media::consume_title(app::get_str(pg, app::kind_key(kind, "titles_file")), lf);
    }
    cfg_.update([&](Json& c) {
        engine::remove_page_name(c, page_id, app::kind_key(kind, "unconfirmed"), file);
        if (!left_folder) engine::add_page_name(c, page_id, app::kind_key(kind, "done"), file);
    });
    engine_->history()._record_history(pg, kind, path, caption, when, "success", "");
    log("✓ [" + name + "] " + kind + ": " + file + " — posted (settled by you).");
    set_tree_dirty();
    return Json{{"ok", true}};
}

Json Api::clear_unconfirmed(const std::string& page_id, const std::string& kind,
                            const std::string& file) {
    Json pg;
    if (auto refused = check_mark(cfg_, page_id, kind, file, pg)) return *refused;
    // A text post's line left its titles file when it went unconfirmed: it goes back on top.
    if (kind == "text")
        media::restore_title(app::get_str(pg, "text_titles_file"), file,
                             [this](std::string_view m) { log(m); });
    cfg_.update([&](Json& c) {
        engine::remove_page_name(c, page_id, app::kind_key(kind, "unconfirmed"), file);
    });
    log("↻ [" + app::get_str(pg, "name", page_id) + "] " + kind + ": " + file +
        " — the next run posts it again.");
    set_tree_dirty();
    return Json{{"ok", true}};
}

}  // namespace bridge
