// Proof on the Page itself. A post whose Share was pressed while no confirmation came may
// be live: instead of leaving it for the user, the run looks for its caption on the Page
// (right after the press, at the start of the account's next turn, and again at the end
// of the turn that pressed it). Found: it is settled as posted. Still missing after the
// grace period: it goes back to the queue. A caption the Page already carries from an
// earlier post proves nothing, so such a file is left for the user. A story carries no
// caption: it is looked for by its file's name in the Page's stories list, and a name an
// earlier story of the Page had leaves it for the user the same way.
#include "browser/publish/page_proof.hpp"

#include <algorithm>
#include <fstream>
#include <map>

#include "app/json_util.hpp"
#include "app/kinds.hpp"
#include "app/logs.hpp"
#include "engine/engine.hpp"
#include "engine/history.hpp"
#include "engine/page_lists.hpp"
#include "engine/schedule.hpp"
#include "media/captions.hpp"
#include "net/graph.hpp"
#include "platform/path_text.hpp"

namespace engine {

namespace {

using browser::PageLook;

// One row of the history file, as far as the look needs it.
struct Row {
    std::string datetime, kind, file, scheduled_for, caption, status;
};

// The rows of one page (by account and page name), oldest first.
std::vector<Row> rows_of_page(const std::filesystem::path& file, const std::string& account,
                              const std::string& page) {
    std::vector<Row> out;
    std::ifstream in(file, std::ios::binary);
    if (!in) return out;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<std::string, std::size_t> col;
    bool header = true;
    scan_csv(text, [&](std::vector<std::string>& f) {
        if (header) {
            for (std::size_t i = 0; i < f.size(); ++i) col[f[i]] = i;
            header = false;
            return;
        }
        auto at = [&](const char* name) -> std::string {
            auto it = col.find(name);
            return it != col.end() && it->second < f.size() ? f[it->second] : std::string();
        };
        if (at("page") != page || at("account") != account) return;
        out.push_back({at("datetime"), at("kind"), at("file"), at("scheduled_for"), at("caption"),
                       at("status")});
    });
    return out;
}

// The file column a kind's item is written under.
std::string row_file(app::PostKind kind, const std::string& name) {
    return kind == app::PostKind::text ? "(text post)" : name;
}

// What the Page shows of a post: its caption; for a story, which has none on the site,
// its file's name.
std::string sought(app::PostKind kind, const std::string& name, const std::string& caption) {
    return kind == app::PostKind::story ? name : caption;
}

// Whether what the Page would show of the post also belongs to another post of the page
// in the history: a post that went out, or another file held unconfirmed. The item's own
// unconfirmed rows do not count. Stories are compared by file name among stories; the
// captions of stories never reach the Page, so they are not compared with other posts'.
bool seen_before(const std::vector<Row>& rows, app::PostKind kind, const std::string& name,
                 const std::string& caption) {
    const std::string own = row_file(kind, name);
    const std::string story(app::kind_text(app::PostKind::story));
    if (kind == app::PostKind::story)
        return std::any_of(rows.begin(), rows.end(), [&](const Row& r) {
            if (r.kind != story) return false;
            const std::string file = platform::path_text(platform::u8path(r.file).filename());
            return file == own && r.status == "success";
        });
    const std::string key = browser::caption_key(caption);
    return std::any_of(rows.begin(), rows.end(), [&](const Row& r) {
        if (r.kind == story || browser::caption_key(r.caption) != key) return false;
        if (r.status == "success") return true;
        return r.status == "unconfirmed" && !(r.kind == app::kind_text(kind) && r.file == own);
    });
}

// The line for a post whose proof the Page cannot give.
std::string already_shown(app::PostKind kind) {
    return kind == app::PostKind::story
               ? "the Page already had a story of this file name, so it cannot show whether this "
                 "one went out"
               : "the Page already has a post with this caption, so it cannot show whether this "
                 "one went out";
}

std::string label_of(const std::string& page, app::PostKind kind, const std::string& name) {
    return "[" + page + "] " + std::string(app::kind_name(kind)) + " " +
           (kind == app::PostKind::text ? app::shorten(name, 40) : name);
}

}  // namespace

int Engine::page_proof_grace_min() const {
    return static_cast<int>(host_.cfg().read([](const Json& c) {
        auto it = c.find("page_proof_grace_min");
        if (it == c.end() || it->is_null()) return static_cast<long long>(PAGE_PROOF_GRACE_MIN);
        return std::clamp(app::whole_number(*it).value_or(PAGE_PROOF_GRACE_MIN), 0LL, 100000LL);
    }));
}

PageLook Engine::look_on_page(browser::IPoster& poster, const Json& pg, app::PostKind kind,
                              const std::string& caption, bool scheduled) {
    // `caption` is what the Page shows of the post (for a story, its file's name).
    PageLook graph = PageLook::could_not_look;
    const std::string token = app::get_str(pg, "token");
    const std::string page_id = app::get_str(pg, "page_id");
    // The Graph's posts hold no stories.
    if (kind != app::PostKind::story && !token.empty() && token != "browser" &&
        !browser::caption_key(caption).empty()) {
        std::vector<std::string> edges;
        if (scheduled)
            edges = {"scheduled_posts"};
        else if (kind == app::PostKind::reel)
            edges = {"published_posts", "video_reels"};
        else
            edges = {"published_posts"};
        try {
            graph = PageLook::not_found;
            for (const auto& edge : edges) {
                auto texts = deps_.graph_posts ? deps_.graph_posts(page_id, token, edge)
                                               : net::page_post_texts(page_id, token, edge);
                if (std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
                        return browser::shows_caption(t, caption);
                    }))
                    return PageLook::found;
            }
        } catch (const std::exception& e) {
            graph = PageLook::could_not_look;
            log(std::string("  page proof (Graph): ") + e.what());
        }
    }
    PageLook seen = PageLook::could_not_look;
    try {
        seen =
            poster.find_on_page(page_id, kind, caption, scheduled && kind != app::PostKind::story);
    } catch (const std::exception& e) {
        log(std::string("  page proof: ") + e.what());
    }
    if (seen == PageLook::found) return seen;
    if (seen == PageLook::not_found || graph == PageLook::not_found) return PageLook::not_found;
    return PageLook::could_not_look;
}

bool Engine::proof_after_share(browser::IPoster& poster, const Json& pg, app::PostKind kind,
                               bool scheduled, const std::optional<std::string>& path,
                               const std::string& caption) {
    const std::string name = path ? platform::path_text(platform::u8path(*path).filename()) : "";
    const auto rows =
        rows_of_page(history_.file(), app::get_str(pg, "account_name"), app::get_str(pg, "name"));
    if (seen_before(rows, kind, name, caption)) {
        std::string why = already_shown(kind);
        why[0] = 'T';
        log("  ⚠ " + why + " — left for you.");
        return false;
    }
    // A scheduled post is looked for among the scheduled ones: its slot lies ahead.
    PageLook look = look_on_page(poster, pg, kind, sought(kind, name, caption), scheduled);
    if (look != PageLook::found) {
        log("  … Not on the Page yet (" + std::string(browser::page_look_text(look)) +
            ") — held; looked for again at the end of this account's turn and in the next run.");
        return false;
    }
    log("  ✓ Found on the Page — the post went out; settled as posted.");
    return true;
}

void Engine::withdraw_unconfirmed(const std::string& item) {
    std::lock_guard lock(_cnt_lock);
    auto it = std::find_if(_run_failures.begin(), _run_failures.end(), [&](const FailureEntry& f) {
        return f.name == item && f.scope == "file" && f.reason.starts_with("unconfirmed: ");
    });
    if (it == _run_failures.end()) return;
    _run_failures.erase(it);
    --_run_failed;
    --run_unconfirmed_;
    progress_.failed = _run_failed;
    host_.report_progress(progress_);
}

Json Engine::settle_held(browser::IPoster& poster, const Json& pg,
                         const std::optional<app::TimePoint>& since) {
    Json out = pg;
    const std::string page_id = app::get_str(pg, "page_id");
    const std::string page = app::get_str(pg, "name");
    const std::string account = app::get_str(pg, "account_name");
    // The lists as they stand now: the run's copy of the page was taken at its start.
    const Json live = host_.cfg().read([&](const Json& c) {
        const Json* pages = app::field(c, "pages");
        if (pages && pages->is_array())
            for (const auto& p : *pages)
                if (app::get_str(p, "page_id") == page_id) return p;
        return Json::object();
    });
    std::vector<std::pair<app::PostKind, std::string>> held;
    for (auto kind : app::POST_KINDS) {
        const std::string key = app::kind_key(kind, "unconfirmed");
        const Json* marked = app::field(live, key);
        out[key] = marked && marked->is_array() ? *marked : Json::array();
        if (!_kind_active(pg, kind) || !marked || !marked->is_array()) continue;
        for (const auto& f : *marked)
            if (f.is_string()) held.emplace_back(kind, f.get<std::string>());
    }
    if (held.empty()) return out;
    const auto rows = rows_of_page(history_.file(), account, page);
    const std::string from =
        since ? app::format_local(app::to_local(*since), "%Y-%m-%d %H:%M:%S") : std::string();
    const int grace = page_proof_grace_min();
    const app::LogFn lf = [this](std::string_view m) { log(m); };
    for (const auto& item : held) {
        // Named copies, not structured bindings: the lambdas below capture them.
        const auto& kind = item.first;
        const auto& name = item.second;
        if (stopped()) break;
        // The newest unconfirmed row of the file says when it was pressed, with what caption
        // and for which slot.
        const Row* row = nullptr;
        for (auto it = rows.rbegin(); it != rows.rend() && !row; ++it)
            if (it->status == "unconfirmed" && it->kind == app::kind_text(kind) &&
                it->file == row_file(kind, name) &&
                (kind != app::PostKind::text ||
                 browser::caption_key(it->caption).starts_with(browser::caption_key(name))))
                row = &*it;
        if (since && (!row || row->datetime < from)) continue;
        const std::string label = label_of(page, kind, name);
        if (!row) {
            log("  ⚠ " + label +
                ": held unconfirmed, and the history has no row of it to look "
                "for — left for you.");
            continue;
        }
        if (seen_before(rows, kind, name, row->caption)) {
            log("  ⚠ " + label + ": " + already_shown(kind) +
                " — left for you (\"It was posted\" or \"Post again\").");
            continue;
        }
        const auto pressed = app::parse_local_stamp(row->datetime);
        const auto slot = app::parse_local_stamp(row->scheduled_for);
        const app::TimePoint now = clock_->now();
        // Stories go out at once whatever the slot says.
        const bool ahead = kind != app::PostKind::story && slot && app::from_local(*slot) > now;
        const PageLook look =
            look_on_page(poster, pg, kind, sought(kind, name, row->caption), ahead);
        std::optional<std::string> path;
        if (kind != app::PostKind::text) {
            const std::string folder =
                plan_kind(pg, kind, app::to_local(now)).folder;  // the drive cache included
            path = platform::path_text(platform::u8path(folder) / platform::u8path(name));
        }
        if (look == PageLook::found) {
            log("  ✓ " + label + ": found on the Page — settled as posted.");
            host_.cfg().update([&](Json& c) {
                remove_page_name(c, page_id, app::kind_key(kind, "unconfirmed"), name);
                remove_page_entry(c, page_id, app::kind_key(kind, "unconfirmed_info"), name);
            });
            settle_held_posted(poster, pg, kind, path, row->caption, slot);
            // Pressed in this run: it no longer counts among the run's failures.
            withdraw_unconfirmed(page + " / " + (path ? name : "(text post)"));
            host_.set_tree_dirty();
            continue;
        }
        const long long held_min =
            pressed
                ? std::chrono::duration_cast<std::chrono::minutes>(now - app::from_local(*pressed))
                      .count()
                : 0;
        if (look == PageLook::not_found && pressed && held_min >= grace) {
            const std::string why =
                "not on the Page after " + std::to_string(grace) + " min; posting it again";
            log("  ↻ " + label + ": " + why + ".");
            if (kind == app::PostKind::text)
                media::restore_title(app::get_str(pg, "text_titles_file"), name, lf);
            host_.cfg().update([&](Json& c) {
                remove_page_name(c, page_id, app::kind_key(kind, "unconfirmed"), name);
                remove_page_entry(c, page_id, app::kind_key(kind, "unconfirmed_info"), name);
            });
            history_._record_history(pg, app::kind_text(kind), path ? *path : "(text post)",
                                     row->caption, slot, "failed", why);
            host_.set_tree_dirty();
            Json& list = out[app::kind_key(kind, "unconfirmed")];
            list.erase(std::remove(list.begin(), list.end(), Json(name)), list.end());
            continue;
        }
        log("  … " + label + ": " + std::string(browser::page_look_text(look)) +
            " on the Page (held " + std::to_string(held_min) + " of " + std::to_string(grace) +
            " min) — looked for again in the next run.");
    }
    return out;
}

}  // namespace engine
