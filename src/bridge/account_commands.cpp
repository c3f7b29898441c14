// The account commands. The tree's edits run on the caller's thread and save at once; each
// onboarding command checks its arguments here and runs its browser work as a task on the
// posting slot.
#include "bridge/account_commands.hpp"

#include <algorithm>
#include <cctype>

#include "app/config.hpp"
#include "app/json_util.hpp"
#include "app/kinds.hpp"
#include "app/logs.hpp"
#include "bridge/page_records.hpp"
#include "browser/account_check.hpp"
#include "browser/login_flow.hpp"
#include "browser/page_creation.hpp"
#include "browser/page_discovery.hpp"
#include "browser/profiles.hpp"
#include "browser/step_failure.hpp"

namespace bridge {

namespace {

// The token value of pages reached through an account's browser.
constexpr const char* BROWSER_TOKEN = "browser";
// Minutes the manual browser stays open at most.
constexpr int OPEN_BROWSER_MINUTES = 30;

// The commands here return this before they touch the config or spawn a task, so a refusal leaves
// both as they were.
Json refuse(const std::string& reason) {
    return Json{{"ok", false}, {"reason", reason}};
}
// Commands test busy() while they hold slot_mu and keep that lock until the spawn, so two of them
// arriving together cannot both find the slot free.
Json refuse_task_running() {
    return refuse("A task is running. Stop it first.");
}
// Says that the request was accepted, not that its work succeeded: what a task does afterwards
// reaches the user through the log. The finish and cancel commands answer with it even when no
// login is pending.
Json started() {
    return Json{{"ok", true}};
}

// Browser pages have no access token of their own, so they carry the constant instead. It must not
// be empty, or _save_fetched_pages would drop the pages, and the analytics refresh compares the
// stored token with this same text to choose scraping over the Graph API.
std::vector<FetchedPage> fetched(const std::vector<browser::DiscoveredPage>& pages) {
    std::vector<FetchedPage> out;
    for (const auto& p : pages) out.push_back({p.id, p.name, BROWSER_TOKEN});
    return out;
}

std::string upper(std::string s) {
    // The parameter is unsigned char because toupper is undefined for negative values, which a
    // plain char can hold for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

std::string message_of(const std::exception& e) {
    return e.what();
}

// A site change is said as one ("The site changed: the Page list's … step was not found
// (…)"): it is no error of the account's, whose status stays as it was.
std::string site_change_line(const browser::SiteChanged& e) {
    return std::string("  ") + e.what();
}

// One job of create_pages after cleaning.
struct CreateJob {
    std::string account_id;
    std::string name;
    std::vector<std::string> names;
    std::string category;  // the one the user chose; none: the form's usual ones are tried
};

std::vector<CreateJob> clean_jobs(const Json& jobs) {
    std::vector<CreateJob> out;
    if (!jobs.is_array()) return out;
    for (const auto& job : jobs) {
        if (!job.is_object()) continue;
        CreateJob j;
        j.account_id = app::get_str(job, "account_id");
        j.name = app::get_str(job, "name");
        if (j.name.empty()) j.name = j.account_id;
        j.category = app::utf8_prefix(app::trim(app::get_str(job, "category")), 100);
        if (const Json* names = app::field(job, "names"); names && names->is_array())
            for (const auto& n : *names)
                if (n.is_string())
                    if (auto t = app::trim(n.get<std::string>()); !t.empty()) j.names.push_back(t);
        if (!j.names.empty()) out.push_back(std::move(j));
    }
    return out;
}

}  // namespace

// The label "Zoë's Shop!" gives "Zo__s_Shop": the two bytes of "ë" yield one "_", the apostrophe
// and the space one each, and the "_" from the final "!" is cut off. Letter case is kept.
std::string account_id_from_label(const std::string& label) {
    std::string id;
    for (unsigned char c : label) {
        // One "_" per character: the continuation bytes of a UTF-8 sequence add nothing.
        if ((c & 0xC0) == 0x80) continue;
        // Testing c < 0x80 first limits isalnum to ASCII, so the id does not depend on the locale.
        bool keep = (c < 0x80 && std::isalnum(c)) || c == '_' || c == '-';
        id += keep ? static_cast<char>(c) : '_';
    }
    // A label such as "!!!" passes add_account's blank check but leaves nothing except "_" here.
    // Without the npos test, substr would throw out_of_range.
    auto first = id.find_first_not_of('_');
    if (first == std::string::npos) return "acct";
    return id.substr(first, id.find_last_not_of('_') - first + 1);
}

// On success the reply holds the new state under "active" and no "ok" member, unlike the other
// edits.
Json AccountCommands::toggle_account_active(const std::string& account_id) {
    if (auto refused = unknown_account(ctx_.cfg, account_id)) return *refused;
    bool now = ctx_.cfg.update([&](Json& c) {
        if (!c.contains("account_active") || !c["account_active"].is_object())
            c["account_active"] = Json::object();
        // An account without an entry counts as active, so its first toggle stores false.
        bool v = !app::get_bool(c["account_active"], account_id, true);
        c["account_active"][account_id] = v;
        return v;
    });
    return Json{{"active", now}};
}

// The name lives in two places, the registry record and a copy in each of the account's pages, and
// both must change together: _account_name looks at the pages first and would go on returning the
// old name if the registry alone were updated.
Json AccountCommands::rename_account(const std::string& account_id, const std::string& name_in) {
    std::string name = app::trim(name_in);
    if (account_id.empty() || name.empty()) return Json{{"ok", false}, {"reason", "Enter a name."}};
    // "manual" gathers the pages without an account; it has no name of its own to change.
    if (account_id == "manual")
        return Json{{"ok", false},
                    {"reason", "Pages without an account have no account name to change."}};
    if (auto refused = unknown_account(ctx_.cfg, account_id)) return *refused;
    ctx_.cfg.update([&](Json& c) {
        // Indexing a missing key on a mutable object creates a null there, so this one test covers
        // both an absent list and a value of the wrong type.
        if (!c["accounts"].is_array()) c["accounts"] = Json::array();
        bool found = false;
        for (auto& a : c["accounts"]) {
            if (app::get_str(a, "id") == account_id) {
                a["name"] = name;
                found = true;
                break;
            }
        }
        // An account can be known through its pages alone; it gets its registry record at its
        // first rename.
        if (!found) c["accounts"].push_back(Json{{"id", account_id}, {"name", name}});
        for (auto& pg : c["pages"])
            if (app::get_str(pg, "account_id") == account_id) pg["account_name"] = name;
    });
    // Raised after the update has returned, so whoever acts on the flag finds the new name in the
    // config.
    set_tree_dirty();
    return Json{{"ok", true}};
}

Json AccountCommands::set_account_tag(const std::string& account_id, const std::string& tag_in) {
    const std::string tag = app::trim(tag_in);
    if (account_id == "manual")
        return Json{{"ok", false}, {"reason", "Pages without an account have no account to tag."}};
    if (auto refused = unknown_account(ctx_.cfg, account_id)) return *refused;
    if (app::utf8_length(tag) > 40)
        return Json{{"ok", false}, {"reason", "A tag holds at most 40 characters."}};
    if (app::has_control_character(tag))
        return Json{
            {"ok", false},
            {"reason", "A tag cannot hold a control character (a line break, tab or NUL)."}};
    ctx_.cfg.update([&](Json& c) {
        if (!c["accounts"].is_array()) c["accounts"] = Json::array();
        Json* record = nullptr;
        for (auto& a : c["accounts"])
            if (app::get_str(a, "id") == account_id) record = &a;
        if (!record) {
            // An account known by its pages only gets its registry record here.
            std::string name = account_id;
            for (const auto& [id, n] : app::accounts_list(c))
                if (id == account_id) name = n;
            c["accounts"].push_back(Json{{"id", account_id}, {"name", name}});
            record = &c["accounts"].back();
        }
        if (tag.empty())
            record->erase("tag");
        else
            (*record)["tag"] = tag;
    });
    set_tree_dirty();
    return Json{{"ok", true}, {"tag", tag}};
}

// Both sources of an account have to go in the same update: if either its pages or its registry
// record stayed, the account would still be known.
Json AccountCommands::remove_account(const std::string& account_id) {
    if (auto refused = unknown_account(ctx_.cfg, account_id)) return *refused;
    ctx_.cfg.update([&](Json& c) {
        remove_pages(c, [&](const Json& pg) { return belongs_to(pg, account_id); });
        if (c["accounts"].is_array()) {
            // Building a new list avoids erasing while iterating and drops every record with this
            // id, should there be more than one.
            Json reg = Json::array();
            for (const auto& a : c["accounts"])
                if (app::get_str(a, "id") != account_id) reg.push_back(a);
            c["accounts"] = std::move(reg);
        }
        // The dashboard's rows are built from the stored pages, so removing pages changes the
        // analytics as well as the tree.
        ctx_.shared.analytics_dirty = true;
    });
    return Json{{"ok", true}};
}

// Operations set in the options win and the gaps are filled with the real browser functions, so a
// caller may replace just one of them. The result is a copy, which each task captures by value and
// can go on using after the command has returned.
OnboardingOps AccountCommands::onboarding_ops() const {
    OnboardingOps ops = ctx_.opts.onboarding;
    if (!ops.login_and_fetch) ops.login_and_fetch = browser::login_and_fetch;
    if (!ops.open_session) ops.open_session = browser::open_session;
    if (!ops.fetch_pages_biz) ops.fetch_pages_biz = browser::fetch_pages_biz;
    if (!ops.check_account) ops.check_account = browser::check_account;
    if (!ops.create_pages) ops.create_pages = browser::create_pages;
    return ops;
}

// The status is stored word for word. The tasks here pass "ok", "error" or whatever check_account
// returned.
void AccountCommands::set_account_status(const std::string& account_id, const std::string& status) {
    ctx_.cfg.update([&](Json& c) {
        if (!c.contains("account_status") || !c["account_status"].is_object())
            c["account_status"] = Json::object();
        c["account_status"][account_id] = status;
    });
    set_tree_dirty();
}

// Repeating the call adds no second record, which add_account relies on: it gets here through
// _save_fetched_pages and then once more directly. "manual" is refused because it stands for pages
// without an account.
void AccountCommands::_register_account(const std::string& aid, const std::string& name) {
    if (aid.empty() || aid == "manual") return;
    ctx_.cfg.update([&](Json& c) {
        if (!c.contains("accounts") || !c["accounts"].is_array()) c["accounts"] = Json::array();
        for (auto& a : c["accounts"]) {
            if (app::get_str(a, "id") != aid) continue;
            // A blank name leaves the stored one alone instead of wiping it.
            if (!name.empty()) a["name"] = name;
            // Leaves the update callback, so the append below is reached only when no record has
            // this id.
            return;
        }
        c["accounts"].push_back(Json{{"id", aid}, {"name", name.empty() ? aid : name}});
    });
}

// Pages are matched by page_id. A known page keeps its other keys and has its name, token and
// account replaced, which also moves it here if it belonged to another account; an unknown one is
// appended. Stored pages missing from the fetched list stay. The count covers updates too, so a
// page listed twice counts twice but is stored once.
int AccountCommands::_save_fetched_pages(const std::vector<FetchedPage>& pages,
                                         const std::string& account_id,
                                         const std::string& account_name) {
    // Comes before the early return below, so an account whose login produced no pages is still
    // registered.
    _register_account(account_id, account_name);
    // These point into the caller's vector, which outlives the call, and spare a copy of the
    // records.
    std::vector<const FetchedPage*> usable;
    for (const auto& p : pages)
        if (!p.access_token.empty()) usable.push_back(&p);
    // Nothing to store means no write to the pages and no redraw of the tree.
    if (usable.empty()) return 0;
    int count = ctx_.cfg.update([&](Json& c) {
        if (!c.contains("pages") || !c["pages"].is_array()) c["pages"] = Json::array();
        int n = 0;
        for (const FetchedPage* p : usable) {
            // Looked up afresh for each fetched page, because an append in an earlier round may
            // have moved the array's elements.
            Json* target = nullptr;
            for (auto& pg : c["pages"])
                if (app::get_str(pg, "page_id") == p->id) {
                    target = &pg;
                    break;
                }
            if (!target) {
                c["pages"].push_back(Json::object());
                target = &c["pages"].back();
            }
            (*target)["name"] = p->name.empty() ? p->id : p->name;
            (*target)["page_id"] = p->id;
            (*target)["token"] = p->access_token;
            (*target)["account_id"] = account_id;
            (*target)["account_name"] = account_name;
            ++n;
        }
        return n;
    });
    set_tree_dirty();
    return count;
}

// The first non-blank name among the account's pages wins, then the registry's name, and the id
// itself when neither has one, so a known id never yields a blank.
std::string AccountCommands::_account_name(const std::string& account_id) {
    return ctx_.cfg.read([&](const Json& c) {
        for (const auto& pg : c["pages"])
            if (app::get_str(pg, "account_id") == account_id)
                if (auto n = app::get_str(pg, "account_name"); !n.empty()) return n;
        if (const Json* reg = app::field(c, "accounts"); reg && reg->is_array())
            for (const auto& a : *reg)
                if (app::get_str(a, "id") == account_id) {
                    auto n = app::get_str(a, "name");
                    return n.empty() ? account_id : n;
                }
        return account_id;
    });
}

Json AccountCommands::add_account(const std::string& label) {
    std::lock_guard lock(ctx_.slot_mu);
    if (ctx_.posting.busy()) return refuse_task_running();
    const std::string name = app::trim(label);
    if (name.empty()) return refuse("Enter an account name/label.");
    const std::string aid = account_id_from_label(name);
    auto hs = std::make_shared<AddAccountHandshake>();
    {
        std::lock_guard hl(addacc_mu_);
        _addacc = hs;
    }
    auto ops = onboarding_ops();
    ctx_.posting.spawn(
        [this, hs, aid, name, ops] {
            auto forget = [&] {
                std::lock_guard hl(addacc_mu_);
                if (_addacc == hs) _addacc.reset();
            };
            log("Browser login for '" + name +
                "' — login + VPN/extra, then press 'Fetch pages & finish'.");
            std::vector<browser::DiscoveredPage> pages;
            try {
                pages = ops.login_and_fetch(
                    aid, [this](std::string_view s) { log(s); },
                    [this, hs] {
                        return hs->cancel.is_set() || ctx_.posting.stop_event().is_set();
                    },
                    [hs] { return hs->proceed.is_set(); });
            } catch (const browser::SiteChanged& e) {
                log(site_change_line(e));
                pages.clear();
            } catch (const std::exception& e) {
                log("  login error: " + message_of(e));
                pages.clear();
            }
            if (hs->cancel.is_set()) {
                log("Add account cancelled.");
                forget();
                return;
            }
            int added = _save_fetched_pages(fetched(pages), aid, name);
            _register_account(aid, name);
            ctx_.cfg.update([&](Json& c) {
                if (!c.contains("account_status") || !c["account_status"].is_object())
                    c["account_status"] = Json::object();
                if (!pages.empty())
                    c["account_status"][aid] = "ok";
                else if (!c["account_status"].contains(aid))
                    c["account_status"][aid] = "";
            });
            set_tree_dirty();
            log("'" + name + "': " + std::to_string(added) + " page(s) added.");
            forget();
        },
        "Login…", "accent");
    return started();
}

// Only sends the signal; the running task does the fetching and saving. The pointer is copied
// under the lock and used outside it, and the copy keeps the object alive if the task forgets it
// meanwhile.
Json AccountCommands::add_account_finish() {
    std::shared_ptr<AddAccountHandshake> hs;
    {
        std::lock_guard hl(addacc_mu_);
        hs = _addacc;
    }
    if (hs) {
        hs->proceed.set();
        ctx_.log.set_status("Fetching pages…", "accent");
        log("Fetching pages, browser closing…");
    }
    return started();
}

Json AccountCommands::add_account_cancel() {
    {
        std::lock_guard hl(addacc_mu_);
        // Must precede the stop event below. The login ends on either, and a task woken by the
        // stop alone would find cancel unset and save the account instead of discarding it.
        if (_addacc) _addacc->cancel.set();
    }
    // Also ends whatever else runs on the posting slot.
    ctx_.posting.stop_event().set();
    return started();
}

// Works from a page to its account. slot_mu stays held across _refetch, which does not take it
// itself.
Json AccountCommands::refetch(const std::string& page_id) {
    std::lock_guard lock(ctx_.slot_mu);
    if (ctx_.posting.busy()) return refuse_task_running();
    auto pg = page_record(ctx_.cfg, page_id);
    if (!pg) return refuse("First select a page from that account.");
    std::string aid = app::get_str(*pg, "account_id");
    // The analytics refresh uses the same fallback id for browser pages without an account.
    if (aid.empty()) aid = "default";
    std::string name = app::get_str(*pg, "account_name");
    if (name.empty()) name = aid;
    return _refetch(aid, name);
}

Json AccountCommands::refetch_account(const std::string& account_id) {
    std::lock_guard lock(ctx_.slot_mu);
    if (ctx_.posting.busy()) return refuse_task_running();
    if (account_id.empty() || account_id == "manual")
        return refuse("Select a real (logged-in) account.");
    // Asked before the lookup, so a malformed id gets the reason that describes it. _refetch asks
    // again for the sake of refetch, which takes its id from a stored page.
    if (auto problem = browser::profile_name_problem(account_id)) return refuse(*problem);
    if (auto refused = unknown_account(ctx_.cfg, account_id)) return *refused;
    return _refetch(account_id, _account_name(account_id));
}

Json AccountCommands::_refetch(const std::string& profile, const std::string& name) {
    if (auto problem = browser::profile_name_problem(profile)) return refuse(*problem);
    auto ops = onboarding_ops();
    ctx_.posting.spawn(
        [this, profile, name, ops] {
            log("↻ Re-fetching pages for '" + name + "'…");
            try {
                auto pages = ops.fetch_pages_biz(profile, [this](std::string_view s) { log(s); });
                int added = _save_fetched_pages(fetched(pages), profile, name);
                log("  " + std::to_string(added) + " page(s) loaded for '" + name + "'.");
            } catch (const browser::SiteChanged& e) {
                log(site_change_line(e));
            } catch (const std::exception& e) {
                log("  re-fetch error: " + message_of(e));
                app::log_error("re-fetch: " + name, std::current_exception(), "profile=" + profile);
            }
        },
        "Fetching…", "accent");
    return started();
}

// The account id takes precedence, and the page is consulted only when that id is empty. A page
// with no account ends in the same refusal as no selection at all.
Json AccountCommands::open_browser(const std::string& page_id, const std::string& account_id) {
    std::lock_guard lock(ctx_.slot_mu);
    if (ctx_.posting.busy()) return refuse_task_running();
    if (!account_id.empty()) {
        if (auto problem = browser::profile_name_problem(account_id)) return refuse(*problem);
        if (auto refused = unknown_account(ctx_.cfg, account_id)) return *refused;
    } else if (!page_id.empty()) {
        if (auto refused = unknown_page(ctx_.cfg, page_id)) return *refused;
    }
    std::string aid = account_id;
    if (aid.empty() && !page_id.empty()) aid = account_of_page(ctx_.cfg, page_id).value_or("");
    if (aid.empty()) return refuse("Select an account (or its page) first.");
    // Repeated because the id may have come from the page, a path on which the first check was not
    // made.
    if (auto problem = browser::profile_name_problem(aid)) return refuse(*problem);
    std::string name = aid;
    for (const auto& [id, n] : accounts_list(ctx_.cfg))
        if (id == aid) {
            if (!n.empty()) name = n;
            break;
        }
    auto ops = onboarding_ops();
    ctx_.posting.spawn(
        [this, aid, name, ops] {
            log("🖥 Opening browser for '" + name +
                "' — do manual work, then close the window (or Stop).");
            try {
                // The posting slot stays occupied until this returns, so the other onboarding
                // tasks are refused while the window is open. The stop callback and the minute
                // limit bound that time.
                ops.open_session(
                    aid, [this](std::string_view s) { log(s); },
                    [this] { return ctx_.posting.stop_event().is_set(); }, OPEN_BROWSER_MINUTES);
            } catch (const std::exception& e) {
                log("  browser error: " + message_of(e));
            }
            log("■ Browser closed. (login/2FA is saved to the session)");
        },
        "Browser open…", "accent");
    return started();
}

// Accounts are gathered from the pages, not from the registry, so one without any page is not
// checked. Page accounts a, "", b, a, manual give the list a, b.
Json AccountCommands::check_accounts() {
    std::lock_guard lock(ctx_.slot_mu);
    if (ctx_.posting.busy()) return refuse_task_running();
    auto accounts = ctx_.cfg.read([](const Json& c) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& pg : c["pages"]) {
            std::string id = app::get_str(pg, "account_id");
            if (id.empty() || id == "manual") continue;
            // Keeps the order of first appearance; the account's first page also decides the name
            // shown in the log.
            if (std::ranges::find(out, id, &std::pair<std::string, std::string>::first) !=
                out.end())
                continue;
            std::string name = app::get_str(pg, "account_name");
            out.emplace_back(id, name.empty() ? id : name);
        }
        return out;
    });
    if (accounts.empty()) return refuse("No browser accounts to check.");
    auto ops = onboarding_ops();
    ctx_.posting.spawn(
        [this, accounts, ops] {
            log("🩺 Checking " + std::to_string(accounts.size()) +
                " account(s) — hidden browser…");
            for (const auto& [aid, name] : accounts) {
                // Stop takes effect between accounts; a check already under way runs to its end.
                if (ctx_.posting.stop_event().is_set()) break;
                std::string status;
                // The try sits inside the loop, so one failing account is marked "error" and the
                // next ones are still checked.
                try {
                    status = ops.check_account(aid, [this](std::string_view s) { log(s); });
                } catch (const std::exception& e) {
                    log("  [" + name + "] check failed: " + message_of(e));
                    status = "error";
                }
                // Saved account by account, so a stop keeps the results reached so far.
                set_account_status(aid, status);
                log("  [" + name + "] -> " + upper(status));
            }
            log("■ Account status check done.");
        },
        "Checking…", "accent");
    return started();
}

Json AccountCommands::create_pages(const Json& jobs_in) {
    std::lock_guard lock(ctx_.slot_mu);
    if (ctx_.posting.busy()) return refuse_task_running();
    auto jobs = clean_jobs(jobs_in);
    if (jobs.empty()) return refuse("Enter at least one page name.");
    for (const auto& job : jobs) {
        if (auto problem = browser::profile_name_problem(job.account_id)) return refuse(*problem);
        if (auto refused = unknown_account(ctx_.cfg, job.account_id)) return *refused;
    }
    auto ops = onboarding_ops();
    ctx_.posting.spawn(
        [this, jobs, ops] {
            const bool hidden = !ctx_.cfg.read(
                [](const Json& c) { return app::get_bool(c, "show_browser", false); });
            auto logfn = [this](std::string_view s) { log(s); };
            auto stopping = [this] { return ctx_.posting.stop_event().is_set(); };
            std::size_t total = 0;
            for (const auto& job : jobs) {
                if (stopping()) break;
                const std::string tag = "[" + job.name + "]";
                const std::string n = std::to_string(job.names.size());
                log("=== " + tag + " " + n + " page(s) ===");
                std::size_t made = 0;
                try {
                    made = ops.create_pages(job.account_id, job.names, job.category, logfn,
                                            stopping, hidden)
                               .size();
                } catch (const std::exception& e) {
                    log("  " + tag + " error: " + message_of(e));
                }
                total += made;
                log("  " + tag + " " + std::to_string(made) + "/" + n + " created.");
                if (made == 0 || stopping()) continue;
                log("  " + tag + " fetching new pages…");
                try {
                    auto pages = ops.fetch_pages_biz(job.account_id, logfn);
                    _save_fetched_pages(fetched(pages), job.account_id, job.name);
                    if (!pages.empty()) set_account_status(job.account_id, "ok");
                } catch (const browser::SiteChanged& e) {
                    log(site_change_line(e));
                } catch (const std::exception& e) {
                    log("  " + tag + " re-fetch error: " + message_of(e));
                }
            }
            log("■ Create pages done: " + std::to_string(total) + " page(s) across " +
                std::to_string(jobs.size()) + " account(s).");
        },
        "Creating pages…", "accent");
    return started();
}

}  // namespace bridge
