// The user settles a file held unconfirmed: "It was posted" or "Post again".
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "app/json_util.hpp"
#include "app/kinds.hpp"
#include "app/paths.hpp"
#include "engine/engine.hpp"
#include "engine/history.hpp"
#include "engine/in_flight.hpp"
#include "engine/page_lists.hpp"
#include "engine/schedule.hpp"
#include "media/captions.hpp"
#include "platform/path_text.hpp"

namespace engine {

namespace {

// "YYYY-MM-DD HH:MM" as a local time; absent for "immediate" or anything else.
std::optional<app::LocalDateTime> slot_of(const Json& text) {
    if (!text.is_string()) return std::nullopt;
    return slot_of_text(text.get<std::string>());
}

// The caption and slot an unconfirmed post went out with: from its mark on the page (runs
// since marks were kept there), else from the newest "unconfirmed" row of that very file (a
// text post's row by its caption, which begins with its title).
std::pair<std::string, std::optional<app::LocalDateTime>> sent_with(
    const Json& pg, std::string_view kind, const std::string& file,
    const std::filesystem::path& history) {
    if (const Json* info = app::field(pg, app::kind_key(kind, "unconfirmed_info"));
        info && info->is_object() && info->contains(file) && (*info)[file].is_object()) {
        const Json& mark = (*info)[file];
        return {app::get_str(mark, "caption"), slot_of(mark.value("scheduled_for", Json()))};
    }
    const std::string name = app::get_str(pg, "name");
    std::string title = app::utf8_prefix(file, 40);
    for (char& c : title)
        if (c == '\n') c = ' ';
    try {
        for (const auto& row : read_history_rows(history, 20000)) {
            if (row.value("status", Json()) != "unconfirmed" || row.value("page", Json()) != name ||
                row.value("kind", Json()) != kind)
                continue;
            const Json caption = row.value("caption", Json());
            if (kind == "text"
                    ? !caption.is_string() || !caption.get<std::string>().starts_with(title)
                    : row.value("file", Json()) != file)
                continue;
            return {caption.is_string() ? caption.get<std::string>() : std::string(),
                    slot_of(row.value("scheduled_for", Json()))};
        }
    } catch (const std::exception&) {
        // An unreadable history only costs the caption of the new row.
    }
    return {"", std::nullopt};
}

}  // namespace

void Engine::settle_posted_by_user(const Json& pg, app::PostKind kind, const std::string& file) {
    const std::string_view kind_text = app::kind_text(kind);
    const std::string page_id = app::get_str(pg, "page_id");
    const auto [caption, when] =
        sent_with(pg, kind_text, file, deps_.history_file.value_or(app::HISTORY_FILE()));
    std::string path = "(text post)";
    bool left_folder = true;
    if (kind != app::PostKind::text) {
        KindPlan plan;
        try {
            plan = plan_kind(pg, kind, app::to_local(clock_->now()));
        } catch (const std::exception&) {
            plan.folder = app::trim(app::get_str(pg, app::kind_key(kind, "folder")));
            plan.drive = app::get_str(pg, app::kind_key(kind, "drive"));
        }
        path = platform::path_text(platform::u8path(plan.folder) / platform::u8path(file));
        // One that is gone already needs nothing.
        std::error_code ec;
        if (!plan.folder.empty() && std::filesystem::exists(platform::u8path(path), ec))
            left_folder = posted_file_leaves(path, !plan.drive.empty());
    }
    host_.cfg().update([&](Json& c) {
        remove_page_name(c, page_id, app::kind_key(kind, "unconfirmed"), file);
        remove_page_entry(c, page_id, app::kind_key(kind, "unconfirmed_info"), file);
        if (!left_folder) add_page_name(c, page_id, app::kind_key(kind, "done"), file);
    });
    history_._record_history(pg, kind_text, path, caption, when, "success", "");
}

void Engine::give_back_by_user(const Json& pg, app::PostKind kind, const std::string& file) {
    const std::string page_id = app::get_str(pg, "page_id");
    // A text post's line left its titles file when it went unconfirmed.
    if (kind == app::PostKind::text)
        media::restore_title(app::get_str(pg, "text_titles_file"), file,
                             [this](std::string_view m) { log(m); });
    host_.cfg().update([&](Json& c) {
        remove_page_name(c, page_id, app::kind_key(kind, "unconfirmed"), file);
        remove_page_entry(c, page_id, app::kind_key(kind, "unconfirmed_info"), file);
    });
}

}  // namespace engine
