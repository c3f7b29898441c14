// The analytics dashboard commands: the rows, the refresh over browser accounts and
// Graph API pages with its merge rule, the automatic refresh and its switch.
#include "bridge/analytics_commands.hpp"

#include <algorithm>
#include <atomic>
#include <set>

#include "app/json_util.hpp"
#include "app/logs.hpp"
#include "bridge/page_records.hpp"
#include "browser/analytics/analytics_scrape.hpp"
#include "browser/cdp/profile_claim.hpp"
#include "browser/profiles.hpp"
#include "browser/step_failure.hpp"
#include "engine/host.hpp"
#include "net/graph.hpp"

namespace bridge {

namespace {

// Absent, null, "", an empty list or an empty map; zero and false are values.
bool empty_value(const Json* v) {
    // A number or boolean falls through to false, so a count that drops to 0 replaces the old one
    // instead of passing for unread.
    if (!v || v->is_null()) return true;
    if (v->is_string()) return v->get_ref<const std::string&>().empty();
    if (v->is_array() || v->is_object()) return v->empty();
    return false;
}

// The pointer leads into obj, so it holds only while obj lives unchanged. A key that is present
// with a null value gives a pointer to that null, not nullptr.
const Json* member(const Json& obj, const char* key) {
    return obj.is_object() && obj.contains(key) ? &obj[key] : nullptr;
}

// The new value unless it is empty, else the old one (null when there is none).
Json pick(const Json& fresh, const Json& old, const char* key) {
    if (const Json* v = member(fresh, key); !empty_value(v)) return *v;
    if (const Json* v = member(old, key)) return *v;
    return nullptr;
}

// Unlike pick, this yields an array whatever the stores hold, and an empty fresh list does not
// clear the old one: [] over ["x"] stays ["x"].
Json list_or_old(const Json& fresh, const Json& old, const char* key) {
    if (const Json* v = member(fresh, key); v && v->is_array() && !v->empty()) return *v;
    if (const Json* v = member(old, key); v && v->is_array()) return *v;
    return Json::array();
}

// Returns a copy, so the result stays valid after the config lock is released or the store's entry
// is overwritten.
Json object_or_empty(const Json& c, const char* key) {
    const Json* v = member(c, key);
    return v && v->is_object() ? *v : Json::object();
}

// Text of an error with every occurrence of a secret replaced.
std::string without(std::string text, const std::string& secret) {
    // An empty secret would match at every position, and the loop below would insert stars without
    // end.
    if (secret.empty()) return text;
    for (auto p = text.find(secret); p != std::string::npos; p = text.find(secret, p))
        text.replace(p, secret.size(), "***");
    return text;
}

// Appends a reading of a page's followers and views to its bounded history.
void add_reading(Json& history, const std::string& pid, long long at, const Json& figures) {
    // The key is null when the caller's c["analytics_history"] has just created it; the same goes
    // for a page's first list below.
    if (!history.is_object()) history = Json::object();
    Json& list = history[pid];
    if (!list.is_array()) list = Json::array();
    // Picking against an empty object turns an unread figure into null. Readings stand oldest
    // first, and the 31st pushes out the first.
    list.push_back({{"at", at},
                    {"followers", pick(figures, Json::object(), "followers")},
                    {"views", pick(figures, Json::object(), "views")}});
    while (list.size() > ANALYTICS_HISTORY_MAX) list.erase(list.begin());
}

// Decides whether a history point is added: a record with only viewers or net_follows updates the
// entry but leaves the chart alone.
bool read_any_figure(const Json& rec) {
    return !empty_value(member(rec, "followers")) || !empty_value(member(rec, "views"));
}

}  // namespace

// Each entry is rebuilt from the listed keys, so other keys in an old entry are dropped. With
// {followers: 100, views: 900} stored, a record of {followers: 120, views: ""} gives 120 and 900,
// and null for viewers and net_follows if neither side has them.
void merge_page_record(Json& analytics, Json& monetization, const std::string& page_id,
                       const Json& rec) {
    if (!analytics.is_object()) analytics = Json::object();
    if (!monetization.is_object()) monetization = Json::object();
    const Json old_an = object_or_empty(analytics, page_id.c_str());
    Json an = Json::object();
    for (const char* key : {"followers", "views", "viewers", "net_follows"})
        an[key] = pick(rec, old_an, key);
    analytics[page_id] = std::move(an);

    const Json old_mon = object_or_empty(monetization, page_id.c_str());
    // Only these three fields count as having seen something; restricted, cant_earn and the
    // earnings do not. Without an old entry the code goes on and writes one with null or empty
    // values.
    bool saw_nothing = empty_value(member(rec, "status")) &&
                       empty_value(member(rec, "available")) &&
                       empty_value(member(rec, "approved"));
    // A scrape that saw nothing of the monetization pages keeps what was known.
    if (saw_nothing && !old_mon.empty()) return;
    Json mon = Json::object();
    mon["status"] = pick(rec, old_mon, "status");
    // Not carried over from the old entry: a record without the field means not restricted, so a
    // lifted restriction clears itself.
    mon["restricted"] = app::get_bool(rec, "restricted", false);
    for (const char* key : {"available", "approved", "cant_earn"})
        mon[key] = list_or_old(rec, old_mon, key);
    for (const char* key : {"earn_28d", "earn_month"}) mon[key] = pick(rec, old_mon, key);
    monetization[page_id] = std::move(mon);
}

// One account's browser pages of a refresh.
struct AnalyticsCommands::RefreshGroup {
    std::string account_id;
    std::string name;
    std::vector<std::string> ids;
    std::map<std::string, std::string> names;
};

AnalyticsCommands::~AnalyticsCommands() {
    end_auto_loop();
}

// Call it only when no loop thread is held, because assigning to a joinable std::thread terminates
// the process.
void AnalyticsCommands::start_auto_loop() {
    auto_thread_ = std::thread([this] { _auto_analytics_loop(); });
}

// The event is set before the join, or the join would wait on a loop that never ends. The joinable
// test allows a second call, which happens when Api::end_threads is followed by the destructor.
void AnalyticsCommands::end_auto_loop() {
    auto_stop_.set();
    if (auto_thread_.joinable()) auto_thread_.join();
}

long long AnalyticsCommands::now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(ctx_.clock().now().time_since_epoch())
        .count();
}

// Joins the page list with the three stores by page id inside one read, so all rows show the same
// state of the configuration. What was never read comes out as null or an empty list.
Json AnalyticsCommands::get_analytics() {
    return ctx_.cfg.read([](const Json& c) {
        const Json an = object_or_empty(c, "analytics");
        const Json mon = object_or_empty(c, "monetization");
        const Json hist = object_or_empty(c, "analytics_history");
        auto value = [](const Json& store, const std::string& pid, const char* key) -> Json {
            const Json* rec = member(store, pid.c_str());
            const Json* v = rec ? member(*rec, key) : nullptr;
            return v ? *v : Json(nullptr);
        };
        auto list = [&](const std::string& pid, const char* key) -> Json {
            Json v = value(mon, pid, key);
            return v.is_array() ? v : Json::array();
        };
        Json rows = Json::array();
        const Json* pages = member(c, "pages");
        // Mixing an lvalue with a temporary makes the conditional yield a copy of the list, which
        // the range-for keeps alive for the whole loop.
        for (const auto& pg : pages && pages->is_array() ? *pages : Json::array()) {
            std::string pid = app::get_str(pg, "page_id");
            std::string name = app::get_str(pg, "name");
            Json row = Json::object();
            row["page_id"] = pid;
            row["name"] = name.empty() ? pid : name;
            row["account"] = app::get_str(pg, "account_name");
            row["followers"] = value(an, pid, "followers");
            row["reach"] = value(an, pid, "viewers");
            row["views"] = value(an, pid, "views");
            row["net_follows"] = value(an, pid, "net_follows");
            row["mon_status"] = value(mon, pid, "status");
            Json restricted = value(mon, pid, "restricted");
            // The type is tested first because get<bool>() throws on null, which is what a page
            // without a monetization entry gives.
            row["mon_restricted"] = restricted.is_boolean() && restricted.get<bool>();
            row["mon_available"] = list(pid, "available");
            row["mon_approved"] = list(pid, "approved");
            row["mon_cant_earn"] = list(pid, "cant_earn");
            row["mon_earn_28d"] = value(mon, pid, "earn_28d");
            row["mon_earn_month"] = value(mon, pid, "earn_month");
            const Json* h = member(hist, pid.c_str());
            row["history"] = h && h->is_array() ? *h : Json::array();
            rows.push_back(std::move(row));
        }
        return Json{{"pages", rows},
                    {"updated", app::get_int(c, "analytics_updated", 0)},
                    {"mon_updated", app::get_int(c, "monetization_updated", 0)}};
    });
}

// Starts the refresh on the auxiliary slot and returns at once: ok means started, not finished.
// slot_mu is held from the busy check to the spawn, so two commands cannot both find the slot
// free.
Json AnalyticsCommands::refresh_analytics(const Json& page_ids) {
    std::lock_guard lock(ctx_.slot_mu);
    if (ctx_.aux.busy())
        return Json{{"ok", false}, {"reason", "Analytics already running — thoda ruk jayein."}};
    bool has_pages = ctx_.cfg.read([](const Json& c) {
        const Json* p = member(c, "pages");
        return p && p->is_array() && !p->empty();
    });
    if (!has_pages) return Json{{"ok", false}, {"reason", "No pages to fetch analytics for."}};
    std::vector<std::string> wanted;
    // Ids may come as numbers, 123 becoming "123". Anything but an array, such as null, leaves the
    // list empty, which refresh_task takes as every page.
    if (page_ids.is_array())
        for (const auto& id : page_ids) {
            if (id.is_string()) wanted.push_back(id.get<std::string>());
            if (id.is_number_integer() || id.is_number_unsigned()) wanted.push_back(id.dump());
        }
    if (auto refused = unknown_pages(ctx_.cfg, wanted)) return *refused;
    // The ids are captured by value because the task runs on after this call has returned.
    ctx_.aux.spawn([this, wanted] { refresh_task(wanted); });
    return Json{{"ok", true}};
}

Json AnalyticsCommands::refresh_monetization(const Json& page_ids) {
    return refresh_analytics(page_ids);
}

// Works on copies of both stores. Token pages are read one by one in the first loop, which also
// sorts browser pages into groups by account; the groups are scraped afterwards, and the copies
// are written back at the end. Each page is also saved as soon as it is read.
void AnalyticsCommands::refresh_task(const std::vector<std::string>& wanted) {
    log("📊 Refresh started (status + monetization ek saath)…");
    Json pages;
    bool rotate = false;
    Json an, mon;
    ctx_.cfg.read([&](const Json& c) {
        an = object_or_empty(c, "analytics");
        mon = object_or_empty(c, "monetization");
        const Json* p = member(c, "pages");
        pages = p && p->is_array() ? *p : Json::array();
        rotate = app::get_bool(c, "rotate_ip", false);
    });
    const std::set<std::string> want(wanted.begin(), wanted.end());
    {
        std::lock_guard plock(progress_mu_);
        progress_ = {};
        // Counts configured pages rather than requested ids, so an id asked for twice adds to the
        // total once.
        for (const auto& pg : pages)
            if (want.empty() || want.count(app::get_str(pg, "page_id"))) ++progress_.total;
        progress_.started = now_seconds();
    }
    app::LogFn lf = [this](std::string_view m) { log(m); };
    auto graph = ctx_.opts.analytics.get_page_analytics ? ctx_.opts.analytics.get_page_analytics
                                                        : net::get_page_analytics;
    std::vector<RefreshGroup> groups;
    for (const auto& pg : pages) {
        std::string pid = app::get_str(pg, "page_id");
        if (!want.empty() && !want.count(pid)) continue;
        std::string token = app::get_str(pg, "token");
        std::string name = app::get_str(pg, "name");
        // The word "browser" in place of a token marks a page to be read through its account's
        // browser profile; any other token goes to the Graph reader below.
        if (token == "browser") {
            std::string acc = app::get_str(pg, "account_id");
            if (acc.empty()) acc = "default";
            auto it = std::ranges::find(groups, acc, &RefreshGroup::account_id);
            if (it == groups.end()) {
                groups.push_back({acc, app::get_str(pg, "account_name", acc), {}, {}});
                // The default above covers a missing name; this covers one that is stored empty.
                if (groups.back().name.empty()) groups.back().name = acc;
                // push_back may move the vector's storage, so the iterator has to be taken again.
                it = groups.end() - 1;
            }
            it->ids.push_back(pid);
            it->names[pid] = name;
            continue;
        }
        try {
            // The network call runs before refresh_mu_ is taken, so the lock covers only the
            // storing.
            Json rec = graph(pid, token, lf);
            std::lock_guard lock(refresh_mu_);
            // A Graph record replaces the page's entry as it came; merge_page_record is applied
            // only to browser records. The monetization store is not touched here.
            an[pid] = rec;
            const bool figures = read_any_figure(rec);
            const long long at = now_seconds();
            ctx_.cfg.update([&](Json& c) {
                if (!c["analytics"].is_object()) c["analytics"] = Json::object();
                c["analytics"][pid] = rec;
                if (figures) add_reading(c["analytics_history"], pid, at, rec);
            });
            ctx_.shared.analytics_dirty = true;
        } catch (const std::exception& e) {
            // The token is a secret: it never reaches the log, whatever the error says.
            log("  analytics " + (name.empty() ? pid : name) + ": " + without(e.what(), token));
        }
        // Reached after a failed read as well, so a page with an error still moves the progress
        // on.
        std::lock_guard plock(progress_mu_);
        ++progress_.done;
    }
    // With rotate_ip on, accounts are scraped one at a time whatever the concurrency setting says.
    int n = rotate ? 1 : ctx_.concurrency();
    if (n > 1 && groups.size() > 1) {
        log("  " + std::to_string(groups.size()) + " account(s) — " + std::to_string(n) +
            " ek saath (parallel).");
        // Hands each group index to exactly one worker. With 3 groups and 2 workers, they take 0
        // and 1, and whichever ends first takes 2.
        std::atomic<std::size_t> next{0};
        auto worker = [&] {
            for (std::size_t i; (i = next.fetch_add(1)) < groups.size();) {
                // An exception leaving a thread's function would terminate the process, so it must
                // stop here; the worker then goes on to the next group.
                try {
                    scrape_group(groups[i], an, mon);
                } catch (const std::exception& e) {
                    log(std::string("  scrape worker: ") + e.what());
                }
            }
        };
        std::vector<std::thread> pool;
        // No more threads than groups: a setting of 4 with 2 accounts starts 2.
        for (std::size_t t = 0;
             t < std::min<std::size_t>(static_cast<std::size_t>(n), groups.size()); ++t)
            pool.emplace_back(worker);
        // The workers hold references to this function's locals, so all must be joined before the
        // copies are written back.
        for (auto& t : pool) t.join();
    } else {
        for (const auto& g : groups) {
            // The parallel path has no such test of its own; there scrape_group's first check lets
            // the remaining groups drop out.
            if (ctx_.aux.stop_event().is_set()) break;
            scrape_group(g, an, mon);
        }
    }
    {
        // Only here do the two time stamps move. The automatic loop measures its period from
        // analytics_updated, so a refresh in which every page failed also counts as the latest
        // one.
        std::lock_guard lock(refresh_mu_);
        long long now = now_seconds();
        ctx_.cfg.update([&](Json& c) {
            c["analytics"] = an;
            c["monetization"] = mon;
            c["analytics_updated"] = now;
            c["monetization_updated"] = now;
        });
    }
    ctx_.shared.analytics_dirty = true;
    log("📊 Analytics + monetization updated.");
}

// Parallel workers share an and mon, so refresh_mu_ covers both the merge and the save. Only this
// page's entries are written to the configuration.
void AnalyticsCommands::read_page(const std::string& pid, const Json& rec, Json& an, Json& mon) {
    std::lock_guard lock(refresh_mu_);
    merge_page_record(an, mon, pid, rec);
    const bool figures = read_any_figure(rec);
    const long long at = now_seconds();
    ctx_.cfg.update([&](Json& c) {
        if (!c["analytics"].is_object()) c["analytics"] = Json::object();
        if (!c["monetization"].is_object()) c["monetization"] = Json::object();
        c["analytics"][pid] = an[pid];
        if (mon.contains(pid)) c["monetization"][pid] = mon[pid];
        // Whether to add a point depends on the fresh record, but its numbers come from the merged
        // one: fresh followers of 120 without views are stored with the old views, say 900.
        if (figures) add_reading(c["analytics_history"], pid, at, an[pid]);
    });
    {
        // Taken while refresh_mu_ is held. Keep this order everywhere, since taking the two the
        // other way round could deadlock.
        std::lock_guard plock(progress_mu_);
        ++progress_.done;
    }
    // Raised after the save, so a window that reloads on the flag finds this page's new figures.
    ctx_.shared.analytics_dirty = true;
}

// Reads one account's pages, storing each through read_page. Standard exceptions are logged and
// end here, so one account's failure does not stop the others.
void AnalyticsCommands::scrape_group(const RefreshGroup& g, Json& an, Json& mon) {
    // Pages this group does not read leave the refresh's count.
    std::size_t read = 0;
    auto unread = [&] {
        std::lock_guard plock(progress_mu_);
        // The inner min keeps the unsigned subtraction from wrapping. With 5 pages of which 3 were
        // read, a total of 12 becomes 10.
        progress_.total -= std::min(progress_.total, g.ids.size() - std::min(read, g.ids.size()));
    };
    if (ctx_.aux.stop_event().is_set()) return unread();
    log("Scrape: " + g.name + " (" + std::to_string(g.ids.size()) + " page)…");
    // One profile is never open in two browsers: an account that a posting or Active task
    // is using keeps its figures until the next refresh.
    if (cdp::ProfileClaim::is_claimed(browser::_profile_dir(g.account_id))) {
        log("  " + g.name +
            ": its browser is open for posting or Active mode — skipped this time (figures "
            "kept).");
        return unread();
    }
    try {
        // The account's lines carry its name, as a posting turn's do (several run at once).
        app::LogFn lf = [this, who = engine::log_who(g.name, "")](std::string_view m) {
            ctx_.log.log_as(who, m);
        };
        // Each page is stored as it is read, so the dashboard fills in page by page.
        std::set<std::string> stored;
        auto on_page = [&](const std::string& pid, const Json& rec) {
            // A page can arrive twice, through the callback and again in the returned records. The
            // first one counts, so progress and history grow once per page.
            if (!stored.insert(pid).second) return;
            read_page(pid, rec, an, mon);
            ++read;
        };
        Json got;
        if (ctx_.opts.analytics.fetch_analytics) {
            got = ctx_.opts.analytics.fetch_analytics(g.account_id, g.ids, lf, g.names, on_page);
        } else {
            got = Json::object();
            // The call runs to its end before the loop body starts, so pages handed to the
            // callback are stored before got is filled.
            for (const auto& [pid, rec] : browser::fetch_analytics(
                     g.account_id, g.ids, lf, g.names,
                     [&](const std::string&pid, const browser::PageAnalytics&rec) {
                         on_page(pid, rec.to_json());
                     }))
                got[pid] = rec.to_json();
        }
        // A reader that gave its records only at the end.
        for (const auto& [pid, rec] : got.items()) on_page(pid, rec);
    } catch (const browser::SiteChanged& e) {
        // The pages read before the change are stored; the others keep their figures.
        log("  " + g.name + ": " + e.what());
    } catch (const std::exception& e) {
        log("  scrape " + g.account_id + ": " + e.what());
    }
    // Also reached after an error, so pages that were not read do not hold the progress below its
    // total.
    unread();
}

Json AnalyticsCommands::progress() {
    std::lock_guard lock(progress_mu_);
    // The total can fall to 0 during a run when every group is skipped; that too reports null.
    if (!ctx_.aux.busy() || progress_.total == 0) return nullptr;
    Json out{{"done", progress_.done}, {"total", progress_.total}, {"seconds_left", nullptr}};
    const long long spent = now_seconds() - progress_.started;
    // Guards the division against zero and the unsigned difference against wrapping.
    if (progress_.done > 0 && progress_.total >= progress_.done) {
        // The time per page so far (pages read at once count once) times the pages left.
        const auto left = static_cast<long long>(progress_.total - progress_.done);
        // 3 pages in 30 seconds with 7 left give 30 * 7 / 3 = 70. Multiplying first keeps the
        // fraction, and the max covers a clock that was set back.
        out["seconds_left"] =
            std::max<long long>(0, spent) * left / static_cast<long long>(progress_.done);
    }
    return out;
}

Json AnalyticsCommands::set_auto_analytics(const Json& enabled, const Json* hours) {
    bool on = app::truthy(enabled);
    long long stored_hours = 24;
    ctx_.cfg.update([&](Json& c) {
        c["auto_analytics"] = on;
        // Hours that are missing or not a whole number leave the stored setting alone; others are
        // held between an hour and a week, so 0 becomes 1 and 500 becomes 168.
        if (hours)
            if (auto n = app::whole_number(*hours))
                c["auto_analytics_hours"] = std::clamp<long long>(*n, 1, 168);
        stored_hours = app::get_int(c, "auto_analytics_hours", 24);
    });
    return Json{{"ok", true}, {"auto_analytics", on}, {"auto_analytics_hours", stored_hours}};
}

bool AnalyticsCommands::auto_analytics_check() {
    try {
        struct Look {
            bool on = false, has_pages = false;
            long long hours = 24, updated = 0;
        };
        Look look = ctx_.cfg.read([](const Json& c) {
            Look l;
            l.on = app::get_bool(c, "auto_analytics", false);
            const Json* p = member(c, "pages");
            l.has_pages = p && p->is_array() && !p->empty();
            const Json* h = app::field(c, "auto_analytics_hours");
            auto n = h ? app::whole_number(*h) : std::nullopt;
            // A stored 0 or an unreadable value means 24 here; a negative one is raised to 1 hour
            // below.
            l.hours = n && *n != 0 ? *n : 24;
            l.updated = app::get_int(c, "analytics_updated", 0);
            return l;
        });
        // An automatic refresh also waits for a posting run to end. This is only an early way out
        // for the auxiliary slot, which refresh_analytics checks again under slot_mu.
        if (!look.on || !look.has_pages || ctx_.aux.busy() || ctx_.posting.busy()) return false;
        long long period = std::max<long long>(1, look.hours) * 3600;
        // 24 hours make 86400 seconds. With no refresh recorded, updated is 0 and the refresh is
        // due at once.
        if (now_seconds() - look.updated < period) return false;
        log("⏱ Auto-analytics: refreshing all pages…");
        // Null asks for every page; a refusal, such as a slot taken in the meantime, comes back as
        // false.
        return refresh_analytics(nullptr).value("ok", false);
    } catch (const std::exception&) {
        // A failed look is ignored: the loop looks again in ten minutes.
        return false;
    }
}

void AnalyticsCommands::_auto_analytics_loop() {
    // The stop event goes into both waits and is tested after each, so a stop during a wait starts
    // no further refresh.
    ctx_.clock().sleep_for(std::chrono::seconds(60), &auto_stop_);
    while (!auto_stop_.is_set()) {
        auto_analytics_check();
        ctx_.clock().sleep_for(std::chrono::seconds(600), &auto_stop_);
    }
}

}  // namespace bridge
