// The queue view's commands. The per-file actions (hold a file back for now, or post it
// before the others) only change the page's lists of file names; the files stay where they
// are. The preview and the calendar walk the pages without a browser.
#include "bridge/queue_commands.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "app/json_util.hpp"
#include "app/kinds.hpp"
#include "bridge/history_commands.hpp"
#include "bridge/page_records.hpp"
#include "bridge/page_times.hpp"
#include "engine/calendar.hpp"
#include "engine/history_statuses.hpp"
#include "engine/preview.hpp"
#include "engine/schedule.hpp"
#include "platform/path_text.hpp"

namespace bridge {

namespace fs = std::filesystem;

namespace {

// Longest list kept: names of files posted meanwhile stay behind, harmless, up to this.
constexpr std::size_t MAX_NAMES = 200;

std::optional<std::string> row_refusal(const std::string& kind, const std::string& file) {
    if (!app::parse_media_kind(kind))
        return "Only " + app::media_kinds_listed(true, "and") + " come from a folder.";
    if (file.empty() || file.size() > 255 || file.find_first_of("/\\") != std::string::npos ||
        file == "." || file == "..")
        return "Give the name of a file in the page's folder.";
    return std::nullopt;
}

void drop_name(Json& pg, const std::string& key, const std::string& name) {
    auto it = pg.find(key);
    if (it == pg.end() || !it->is_array()) return;
    Json kept = Json::array();
    for (auto& n : *it)
        if (!(n.is_string() && n.get<std::string>() == name)) kept.push_back(std::move(n));
    *it = std::move(kept);
}

// The names of a list, `name` put first (or last), at most MAX_NAMES.
Json with_name(const Json* list, const std::string& name, bool first) {
    Json out = Json::array();
    if (first) out.push_back(name);
    if (list && list->is_array())
        for (const auto& n : *list)
            if (n.is_string() && n.get<std::string>() != name && out.size() < MAX_NAMES)
                out.push_back(n);
    if (!first && out.size() < MAX_NAMES) out.push_back(name);
    return out;
}

// The folder a path names, resolved (a file stands for the folder holding it); empty when
// it names nothing that exists.
fs::path folder_of(const fs::path& p) {
    std::error_code ec;
    fs::path real = fs::canonical(p, ec);
    if (ec) return {};
    if (fs::is_regular_file(real, ec)) real = real.parent_path();
    if (!fs::is_directory(real, ec)) return {};
    return real;
}

// Most files the statuses are kept for between calendar views: the items of a few views.
constexpr std::size_t MAX_KEPT_FILES = 50000;

// The last history status of the files `keys` names. What was read is kept for the next
// view: the files of the earlier views too (up to MAX_KEPT_FILES), and how far the history
// was read, so that a calendar opened again reads only the rows appended since; a view
// that asks about other files reads the history once more.
engine::LastStatus last_statuses(const fs::path& history, const std::set<std::string>& keys) {
    static std::mutex mu;  // guards kept; callers on other threads wait for one reading
    static fs::path kept_for;
    static engine::FileStatuses kept;
    std::lock_guard lock(mu);
    const bool known = kept_for == history && std::ranges::includes(kept.wanted, keys);
    if (!known) {
        engine::FileStatuses fresh;
        fresh.wanted = keys;
        if (kept_for == history && kept.wanted.size() + keys.size() <= MAX_KEPT_FILES)
            fresh.wanted.insert(kept.wanted.begin(), kept.wanted.end());
        kept = std::move(fresh);
        kept_for = history;
    }
    engine::update_file_statuses(kept, history);
    engine::LastStatus out;
    for (const auto& key : keys)
        if (auto it = kept.status.find(key); it != kept.status.end()) out.emplace(key, it->second);
    return out;
}

}  // namespace

Json QueueCommands::change_page_lists(const std::string& page_id, const std::string& kind,
                                      const std::string& file,
                                      const std::function<void(Json&)>& change) {
    if (auto why = row_refusal(kind, file)) return Json{{"ok", false}, {"reason", *why}};
    if (auto refused = unknown_page(ctx_.cfg, page_id)) return *refused;
    ctx_.cfg.update([&](Json& c) {
        for (auto& pg : c["pages"])
            if (app::get_str(pg, "page_id") == page_id) {
                change(pg);
                break;
            }
    });
    return Json{{"ok", true}};
}

Json QueueCommands::queue_skip(const std::string& page_id, const std::string& kind,
                               const std::string& file, const Json& skip) {
    const bool holding = skip.is_null() || app::truthy(skip);
    if (auto why = row_refusal(kind, file)) return Json{{"ok", false}, {"reason", *why}};
    const app::PostKind k = *app::parse_media_kind(kind);
    const std::string skip_key = app::kind_key(k, "skip"), next_key = app::kind_key(k, "next");
    Json r = change_page_lists(page_id, kind, file, [&](Json& pg) {
        if (holding) {
            pg[skip_key] = with_name(app::field(pg, skip_key), file, false);
            drop_name(pg, next_key, file);
        } else {
            drop_name(pg, skip_key, file);
        }
    });
    if (r["ok"] == true) r["skipped"] = holding;
    return r;
}

Json QueueCommands::queue_post_next(const std::string& page_id, const std::string& kind,
                                    const std::string& file) {
    if (auto why = row_refusal(kind, file)) return Json{{"ok", false}, {"reason", *why}};
    const app::PostKind k = *app::parse_media_kind(kind);
    const std::string skip_key = app::kind_key(k, "skip"), next_key = app::kind_key(k, "next");
    return change_page_lists(page_id, kind, file, [&](Json& pg) {
        pg[next_key] = with_name(app::field(pg, next_key), file, true);
        drop_name(pg, skip_key, file);
    });
}

Json QueueCommands::preview(const std::string& page_id) {
    // Only what the preview reads is copied out of the lock; probing the files happens
    // outside it.
    Json doc = ctx_.cfg.read([](const Json& c) {
        return Json{{"pages", c.value("pages", Json::array())},
                    {"account_status", c.value("account_status", Json::object())},
                    {"page_status", c.value("page_status", Json::object())},
                    {"hashtag_groups", c.value("hashtag_groups", Json::object())}};
    });
    std::optional<std::string> id;
    if (!page_id.empty()) id = page_id;
    const auto now = app::to_local(engine_.clock().now());
    auto held = booked(history_file(engine_), now);
    return engine::preview_run(doc, id, now, engine_.deps().preflight, &held->slots);
}

Json QueueCommands::calendar(const std::string& from_date, const std::string& to_date,
                             const std::string& page_id) {
    // As for the preview: only what the walk reads is copied out of the lock.
    Json doc = ctx_.cfg.read([](const Json& c) {
        return Json{{"pages", c.value("pages", Json::array())},
                    {"account_status", c.value("account_status", Json::object())},
                    {"page_status", c.value("page_status", Json::object())},
                    {"hashtag_groups", c.value("hashtag_groups", Json::object())}};
    });
    std::optional<std::string> id;
    if (!page_id.empty()) id = page_id;
    const auto now = app::to_local(engine_.clock().now());
    // The history from the first day shown (or today) on: what was posted, failed or is
    // already scheduled, and the slots that the forecast must leave alone.
    app::LocalDateTime since = now;
    if (auto from = app::trim(from_date); from.size() == 10) {
        app::LocalDateTime d{std::atoi(from.substr(0, 4).c_str()),
                             std::atoi(from.substr(5, 2).c_str()),
                             std::atoi(from.substr(8, 2).c_str()),
                             0,
                             0,
                             0};
        if (app::valid_local(d) && app::civil_minutes(d) < app::civil_minutes(now)) since = d;
    }
    const fs::path history = history_file(engine_);
    const auto past = engine::booked_since(history, since);
    return engine::calendar_run_asking(
        doc, app::trim(from_date), app::trim(to_date), id, now, engine_.deps().preflight,
        [&](const std::set<std::string>& keys) { return last_statuses(history, keys); }, &past);
}

Json QueueCommands::open_folder(const std::string& path) {
    if (path.empty()) return Json{{"ok", false}, {"reason", "No folder given."}};
    const fs::path wanted = folder_of(platform::u8path(path));
    if (wanted.empty())
        return Json{{"ok", false}, {"reason", "The folder " + path + " does not exist."}};
    // Only the media folders the pages post from (their own or their Drive cache): the
    // window must not be able to open any other place on the disk.
    // The media folders of every page are read in place under the lock (copying thousands
    // of pages would cost more than the check); looking at the disk happens outside it.
    const auto now = app::to_local(engine_.clock().now());
    std::vector<std::string> folders = ctx_.cfg.read([&](const Json& c) {
        std::vector<std::string> out;
        const Json* pages = app::field(c, "pages");
        if (!pages || !pages->is_array()) return out;
        for (const auto& pg : *pages) {
            for (app::PostKind k : app::POST_KINDS) {
                if (app::kind_row(k).media == app::KindMedia::none) continue;
                std::string folder;
                try {
                    folder = engine::plan_kind(pg, k, now).folder;
                } catch (const std::exception&) {
                    folder = app::get_str(pg, app::kind_key(k, "folder"));
                }
                if (!folder.empty()) out.push_back(std::move(folder));
            }
        }
        return out;
    });
    bool known = false;
    for (const auto& folder : folders) {
        if (folder_of(platform::u8path(folder)) == wanted) {
            known = true;
            break;
        }
    }
    if (!known)
        return Json{{"ok", false},
                    {"reason", "Only a page's media folder can be opened from here."}};
    const std::string dir = platform::path_text(wanted);
    return ctx_.open_folder_outside(dir);
}

}  // namespace bridge
