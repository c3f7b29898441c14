// The tree's page_times command: when each asked-for page last posted and what the next run
// posts for it. Only the pages asked for are worked out: the next post of a page lists its
// folders, which for every page at once would take seconds.
#include <map>
#include <mutex>

#include "app/json_util.hpp"
#include "bridge/history_commands.hpp"
#include "bridge/page_records.hpp"
#include "bridge/page_times.hpp"
#include "bridge/queue_commands.hpp"
#include "engine/preview.hpp"
#include "media/folder_queue.hpp"
#include "media/preflight.hpp"

namespace fs = std::filesystem;

namespace bridge {

namespace {

// The preview's pre-flight, probing each kind only until a file passes: the next post is
// the first file that passes, and every file after it would cost a probe for nothing.
engine::PreflightFn until_first_pass(const engine::PreflightFn& preflight) {
    // The set is held by a shared_ptr because a std::function may be copied, and all copies must
    // see the same passes. Each call of this function starts a new set, so next_post begins afresh
    // for every page.
    auto passed = std::make_shared<std::set<app::PostKind>>();
    return [preflight, passed](app::PostKind kind, const std::string& path) {
        // With files A (blocked), B (passes) and C asked for in that order, A and B are probed and
        // C gets a default verdict. next_post stops at a kind's first item that is not blocked, so
        // it never reads what is said about C.
        if (passed->count(kind)) return media::Verdict{};
        // Calling an empty std::function would throw, so without a given pre-flight the media one
        // is used directly.
        media::Verdict v = preflight ? preflight(kind, path) : media::preflight(kind, path);
        if (!v.blocked()) passed->insert(kind);
        return v;
    };
}

// Looks the key up with find(), since operator[] on a const object must not be used for a key that
// is missing.
Json or_null(const Json& rec, const char* key) {
    auto it = rec.find(key);
    return it == rec.end() ? Json(nullptr) : *it;
}

}  // namespace

// Keeps one reading, for one path: asking about another path starts from nothing and replaces it.
// The returned pointer is to const data that later calls leave unchanged, so it can be used
// without the lock.
std::shared_ptr<const engine::LastPosts> last_posts(const fs::path& history) {
    struct Cached {
        fs::path path;
        std::uintmax_t size = 0;
        fs::file_time_type mtime;
        std::shared_ptr<const engine::LastPosts> posts;
    };
    static std::mutex mu;  // guards cached; callers on other threads wait for one reading
    static Cached cached;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(history, ec);
    // The time is asked for only when the size was read, as a second successful call would clear
    // the error in ec.
    const fs::file_time_type mtime = ec ? fs::file_time_type{} : fs::last_write_time(history, ec);
    // The kept reading is left as it is here, so it can still serve once the file can be read
    // again.
    if (ec) return std::make_shared<const engine::LastPosts>();
    std::lock_guard lock(mu);
    if (cached.posts && cached.path == history && cached.size == size && cached.mtime == mtime)
        return cached.posts;
    // The file grew by the rows of a run: only those are read, into a copy, as callers may
    // still hold the earlier reading.
    auto posts = cached.posts && cached.path == history
                     ? std::make_shared<engine::LastPosts>(*cached.posts)
                     : std::make_shared<engine::LastPosts>();
    // The size and time were taken before this reading. Rows appended in between leave the kept
    // stamp older than the file, so the next call looks again instead of missing them.
    engine::update_newest_successes(*posts, history);
    cached = {history, size, mtime, std::move(posts)};
    return cached.posts;
}

// Works like last_posts, but reads anew on each change instead of adding to a copy, because the
// first day wanted moves along with `now`.
std::shared_ptr<const Booked> booked(const fs::path& history, const app::LocalDateTime& now) {
    struct Cached {
        fs::path path;
        std::uintmax_t size = 0;
        fs::file_time_type mtime;
        std::string day;
        std::shared_ptr<const Booked> booked;
    };
    static std::mutex mu;  // guards cached
    static Cached cached;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(history, ec);
    const fs::file_time_type mtime = ec ? fs::file_time_type{} : fs::last_write_time(history, ec);
    if (ec) return std::make_shared<const Booked>();
    // Only the date is part of the match: calls at 09:00 and 17:00 share a reading, while 23:59
    // and 00:01 the next day do not.
    const std::string day = app::format_local(now, "%Y-%m-%d");
    std::lock_guard lock(mu);
    if (cached.booked && cached.path == history && cached.size == size && cached.mtime == mtime &&
        cached.day == day)
        return cached.booked;
    auto b = std::make_shared<Booked>();
    b->rows = engine::booked_since(history, now);
    // The slots are worked out from the rows, so the rows must be filled first.
    b->slots = engine::slot_book(b->rows);
    cached = {history, size, mtime, day, std::move(b)};
    return cached.booked;
}

Json last_posted(const Json& pg, const engine::LastPosts& posted, bool name_shared) {
    const std::string name = app::get_str(pg, "name");
    auto hit = posted.by_account_page.find(
        engine::account_page_key(app::get_str(pg, "account_name"), name));
    // The name alone is used only when account and name together find nothing. With a shared name
    // that could show another page's post, so the answer is null instead.
    if (hit == posted.by_account_page.end()) {
        if (name_shared) return nullptr;
        hit = posted.by_page.find(name);
        if (hit == posted.by_page.end()) return nullptr;
    }
    const engine::LastPost& p = hit->second;
    // An empty text and "immediate" both mean published at once and become null. Any other value
    // is passed on as it stands.
    const bool at_once = p.scheduled_for.empty() || p.scheduled_for == "immediate";
    return {{"time", p.datetime},
            {"kind", p.kind},
            {"file", p.file},
            {"scheduled_for", at_once ? Json(nullptr) : Json(p.scheduled_for)}};
}

Json next_post(const Json& pg, const Json& account_status, const app::LocalDateTime& now,
               const engine::PreflightFn& preflight, const engine::SlotBook* book) {
    // The preview runs on a document holding just this page, so its first page entry is the one
    // wanted. Only the page and the account statuses go in.
    const Json doc = {{"pages", Json::array({pg})}, {"account_status", account_status}};
    const Json pv = engine::preview_run(doc, app::get_str(pg, "page_id"), now,
                                        until_first_pass(preflight), book);
    Json out = {{"next_post", nullptr}, {"skipped", nullptr}};
    // When the preview fails or lists no page, both fields stay null.
    if (!pv.value("ok", false) || pv["pages"].empty()) return out;
    const Json& page = pv["pages"][0];
    if (page["skipped"].is_string()) {
        out["skipped"] = page["skipped"];
        return out;
    }
    Json earliest;  // the earliest slot of the scheduled kinds
    for (const auto& kind : page["kinds"]) {
        const Json* items = app::field(kind, "items");
        if (!items || !items->is_array()) continue;
        for (const auto& item : *items) {
            // A blocked file is passed over and the kind's next item is tried, so a kind whose
            // items are all blocked adds nothing.
            if (item.value("verdict", "") == "blocked") continue;
            Json post = {{"time", item["at"].is_string() ? item["at"] : Json("next run")},
                         {"time_latest", or_null(item, "at_latest")},
                         {"kind", kind["kind"]},
                         {"file", or_null(item, "file")},
                         {"label", or_null(item, "label")}};
            // This returns even if an earlier kind already gave a slot: after a kind due at
            // "2025-03-01 09:00", a kind without a time still wins, with "next run".
            if (!item["at"].is_string()) {
                // Published at once: it goes out as soon as a run reaches the page.
                out["next_post"] = std::move(post);
                return out;
            }
            // Comparing as text gives time order because the format is zero-padded, largest unit
            // first: "2025-03-01 09:30" sorts before "2025-03-01 18:00". The null test must come
            // first, as there is no time to compare with yet. On equal times the kind listed first
            // stays.
            if (earliest.is_null() ||
                item["at"].get<std::string>() < earliest["time"].get<std::string>())
                earliest = std::move(post);
            // Only the kind's first item that can be posted counts, so the items have to come in
            // posting order.
            break;
        }
    }
    out["next_post"] = std::move(earliest);
    return out;
}

Json page_times_of(const std::vector<Json>& pages, const Json& account_status,
                   const std::set<std::string>& shared_names, const engine::LastPosts& posted,
                   const app::LocalDateTime& now, const engine::PreflightFn& preflight,
                   const engine::SlotBook* book) {
    Json out = Json::object();
    media::ListingScope listing;  // pages that share a folder list it once
    for (const auto& pg : pages) {
        Json times = next_post(pg, account_status, now, preflight, book);
        times["last_posted"] =
            last_posted(pg, posted, shared_names.count(app::get_str(pg, "name")) > 0);
        out[app::get_str(pg, "page_id")] = std::move(times);
    }
    return out;
}

// Turns the ids into text, copies the matching records under the configuration's lock, then works
// out the times from the copies.
Json QueueCommands::page_times(const Json& page_ids) {
    std::vector<std::string> ids;
    // A single id is accepted as a list of one. A null becomes a list holding null, which is
    // dropped below and gives an empty "pages".
    const Json list = page_ids.is_array() ? page_ids : Json::array({page_ids});
    for (const auto& id : list) {
        if (id.is_string())
            ids.push_back(id.get<std::string>());
        else if (id.is_number_integer() || id.is_number_unsigned())
            ids.push_back(id.dump());
        else if (!id.is_null())
            return Json{{"ok", false}, {"reason", "page_times takes a list of page ids."}};
    }
    // Only the asked-for records are copied out of the lock; the folders are listed outside it.
    struct Copied {
        std::vector<Json> pages;
        Json account_status = Json::object();
        std::set<std::string> shared_names;
        std::optional<std::string> missing;
    };
    Copied got = ctx_.cfg.read([&](const Json& c) {
        Copied out;
        // The pointers lead into the configuration and hold only inside this read, so the records
        // are copied before it ends. If two records have the same id, emplace keeps the first.
        std::map<std::string, const Json*> by_id;
        std::map<std::string, int> names;
        if (const Json* pages = app::field(c, "pages"); pages && pages->is_array())
            for (const auto& pg : *pages) {
                if (!pg.is_object()) continue;
                if (const Json* id = app::field(pg, "page_id"); id && id->is_string())
                    by_id.emplace(id->get<std::string>(), &pg);
                // Names are counted over all page records, not just those asked for, because a
                // page outside the request can share a name too.
                ++names[app::get_str(pg, "name")];
            }
        for (const auto& [name, n] : names)
            if (n > 1) out.shared_names.insert(name);
        for (const auto& id : ids) {
            auto it = by_id.find(id);
            if (it == by_id.end()) {
                // One unknown id ends the request: no times are returned for the others either.
                out.missing = id;
                return out;
            }
            out.pages.push_back(*it->second);
        }
        if (const Json* st = app::field(c, "account_status"); st && st->is_object())
            out.account_status = *st;
        return out;
    });
    if (got.missing) return no_page(*got.missing);
    auto posted = last_posts(history_file(engine_));
    // Taken once, so that every page in the answer is worked out for the same moment.
    const auto now = app::to_local(engine_.clock().now());
    // `held` must stay alive during the call below, which gets a plain pointer to its slots.
    auto held = booked(history_file(engine_), now);
    return Json{{"ok", true},
                {"pages", page_times_of(got.pages, got.account_status, got.shared_names, *posted,
                                        now, engine_.deps().preflight, &held->slots)}};
}

}  // namespace bridge
