/*
 * Tells the user about finished runs, site checks and the day's posts over a webhook, Telegram,
 * e-mail and the desktop. For each notice, load() copies the settings out of the configuration,
 * channels() turns them into send functions and send() passes these to sender_; test_notice()
 * calls the functions itself so that it can report each result. run_started() has to come before
 * the run writes history, because run_done() reads what was appended after the offset noted there.
 * A timer thread calls digest_tick() for the daily digest. Secrets are protected when stored and
 * made plain again on reading.
 */
#include "bridge/notice_commands.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>

#include "app/csv.hpp"
#include "app/json_util.hpp"
#include "app/logs.hpp"
#include "bridge/show_view.hpp"
#include "engine/history.hpp"
#include "platform/desktop.hpp"
#include "platform/protect.hpp"

namespace bridge {

namespace fs = std::filesystem;

namespace {

// A missing section and one that is not an object both read as empty, so callers need no test of
// their own. The reference may point into cfg: inside cfg.read() it must be used or copied before
// the callback returns.
const Json& notices_of(const Json& cfg) {
    static const Json none = Json::object();
    const Json* n = app::field(cfg, "notices");
    return n && n->is_object() ? *n : none;
}

// The plain value of a stored secret ("" when absent or not readable by this user).
std::string plain_secret(const Json& obj, std::string_view key) {
    std::string v = app::get_str(obj, key);
    if (v.empty()) return "";
    // Text that is not in the protected form is taken as plain already and used as it stands.
    if (!platform::is_protected(v)) return v;
    // A failed unprotect reads as not set, so a webhook or bot token this user cannot read drops
    // its channel in channels() instead of raising an error.
    return platform::unprotect(v).value_or("");
}

// The cast matters where char is signed: the bytes of "é" would be negative there, compare below
// 0x20 and count as control characters. Tab, line break and DEL are the kind of character this
// finds.
bool has_control(std::string_view s) {
    return std::ranges::any_of(
        s, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

bool valid_address(const std::string& a) {
    static const std::regex address_shape(
        R"(^[^\s<>@,;"()\[\]\\]+@[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$)");
    return a.size() <= 254 && std::regex_match(a, address_shape);
}

// A bare host only: smtp.example.com passes, while a scheme with slashes, a space or a dot at
// either end is refused. Empty is refused too, so a caller that lets empty text clear the field
// tests for that before calling.
bool valid_server(const std::string& s) {
    static const std::regex host_shape(R"(^[A-Za-z0-9]([A-Za-z0-9.:-]*[A-Za-z0-9])?$)");
    return !s.empty() && s.size() <= 253 && std::regex_match(s, host_shape);
}

// Takes one text, or an array of texts, each of which may hold several addresses, and flattens
// them in order. Entries that are not text are skipped and duplicates stay. The addresses are not
// checked here; set_notices does that before it stores them.
std::vector<std::string> address_list(const Json& v) {
    std::vector<std::string> out;
    auto add = [&](const std::string& text) {
        std::size_t start = 0;
        for (;;) {
            auto comma = text.find_first_of(",;", start);
            // substr takes a length, not an end. For "a;b" the first piece is substr(0, 1); start
            // then becomes 2 and substr(2, npos) takes the rest, "b".
            std::string one =
                app::trim(text.substr(start, comma == std::string::npos ? comma : comma - start));
            if (!one.empty()) out.push_back(one);
            if (comma == std::string::npos) break;
            // After a trailing comma start equals the text's size, which substr accepts and
            // answers with an empty piece; that piece is then dropped.
            start = comma + 1;
        }
    };
    if (v.is_string()) add(v.get<std::string>());
    if (v.is_array())
        for (const auto& e : v)
            if (e.is_string()) add(e.get<std::string>());
    return out;
}

// `field` is the path of the setting at fault, such as "telegram.token", or empty when the
// settings as a whole are wrong.
Json refuse(const std::string& field, const std::string& reason) {
    return Json{{"ok", false}, {"field", field}, {"reason", reason}};
}

// A secret given to set_notices: absent or null keeps the stored one; text replaces it.
std::optional<std::string> given_text(const Json& obj, std::string_view key) {
    // No value means "leave as it is", while an empty text is a value and clears the setting.
    // Callers must keep the two apart.
    const Json* v = app::field(obj, key);
    if (!v || v->is_null()) return std::nullopt;
    if (v->is_string()) return app::trim(v->get<std::string>());
    // A chat id may come as a JSON number: -100123 is taken as "-100123".
    if (v->is_number_integer()) return v->dump();
    // A control character fails each shape in set_notices as well as has_control(). A new field
    // read through this function needs a check that refuses it too, or the marker would be stored.
    return std::string("\x01");  // not text: refused by the caller's checks
}

// With zero-padded formats that put the largest unit first, these stamps sort as text in time
// order. digest_tick relies on that in its comparisons.
std::string local_stamp(app::TimePoint t, std::string_view fmt) {
    return app::format_local(app::to_local(t), fmt);
}

}  // namespace

// A copy of the settings with the secrets in plain text, meant for sending and not for storing or
// showing. Empty text means not set, and `email` has a value only when a server, a sender and at
// least one recipient are there.
struct NoticeCommands::Settings {
    std::string webhook;
    std::string tg_token, tg_chat;
    std::optional<net::EmailSettings> email;
    bool desktop = true;
    std::string digest;
};

// The settings in a form that can be shown: the token and the password are reduced to whether they
// are set, and the webhook to its host, since its full address is treated as a secret.
Json notices_state(const Json& cfg) {
    const Json& n = notices_of(cfg);
    Json out = Json::object();
    const std::string hook = plain_secret(n, "webhook");
    // The webhook has to be made plain to get its host, so one that cannot be read shows as not
    // set. The token and password flags below test only that something is stored.
    out["webhook_set"] = !hook.empty();
    out["webhook_host"] = hook.empty() ? "" : net::url_host(hook);
    const Json* tg = app::field(n, "telegram");
    out["telegram"] = Json{{"token_set", tg && !app::get_str(*tg, "token").empty()},
                           {"chat_id", tg ? app::get_str(*tg, "chat_id") : ""}};
    const Json* em = app::field(n, "email");
    Json e = Json::object();
    e["server"] = em ? app::get_str(*em, "server") : "";
    // load() uses the same default port; change both together, or the port shown would differ from
    // the one used.
    e["port"] = em ? app::get_int(*em, "port", 587) : 587;
    e["user"] = em ? app::get_str(*em, "user") : "";
    e["password_set"] = em && !app::get_str(*em, "password").empty();
    e["from"] = em ? app::get_str(*em, "from") : "";
    e["to"] = em && app::field(*em, "to") ? address_list((*em)["to"]) : std::vector<std::string>{};
    out["email"] = e;
    // This switch lies at the top level of the configuration, not under "notices", and counts as
    // on when absent.
    out["desktop"] = app::get_bool(cfg, "desktop_notify", true);
    out["digest"] = app::get_str(n, "digest");
    return out;
}

NoticeCommands::NoticeCommands(ApiContext& ctx, engine::Engine& engine)
    : ctx_(ctx),
      engine_(engine),
      sender_(ctx.clock(), [this](const std::string& channel, const std::string& error) {
          // Called for a channel that failed. The callback holds `this`, so the sender must be
          // stopped before the object is gone; the destructor does so through end_threads().
          ctx_.log.log("  (notice not sent by " + channel + ": " + error + ")");
          app::log_error("notice not sent: " + channel, nullptr, error);
      }) {
    // Without a stored digest time no thread is started; set_notices() starts it once a time is
    // set.
    if (!ctx_.cfg.read([](const Json& c) { return app::get_str(notices_of(c), "digest"); }).empty())
        start_digest_timer();
}

NoticeCommands::~NoticeCommands() {
    end_threads();
}

// The digest thread ends first because its tick may still post to sender_. Setting the stop flag
// cuts the timer's wait short; without it join() would never return. On a second call the thread
// is no longer joinable and the join is skipped.
void NoticeCommands::end_threads() {
    digest_stop_.set();
    if (digest_thread_.joinable()) digest_thread_.join();
    sender_.stop();
}

// Everything is copied inside the read, so no reference into the configuration leaves it and the
// slow sending works on the copy alone.
NoticeCommands::Settings NoticeCommands::load() const {
    return ctx_.cfg.read([](const Json& c) {
        Settings s;
        const Json& n = notices_of(c);
        s.webhook = plain_secret(n, "webhook");
        if (const Json* tg = app::field(n, "telegram"); tg && tg->is_object()) {
            s.tg_token = plain_secret(*tg, "token");
            s.tg_chat = app::get_str(*tg, "chat_id");
        }
        if (const Json* em = app::field(n, "email");
            em && em->is_object() && !app::get_str(*em, "server").empty()) {
            net::EmailSettings e;
            e.server = app::get_str(*em, "server");
            e.port = static_cast<int>(app::get_int(*em, "port", 587));
            e.user = app::get_str(*em, "user");
            e.password = plain_secret(*em, "password");
            e.from = app::get_str(*em, "from");
            if (const Json* to = app::field(*em, "to")) e.to = address_list(*to);
            // An e-mail section without a sender or recipients is left out as a whole, so no
            // half-configured channel is built. The user and the password may be empty.
            if (!e.from.empty() && !e.to.empty()) s.email = std::move(e);
        }
        s.desktop = app::get_bool(c, "desktop_notify", true);
        s.digest = app::get_str(n, "digest");
        return s;
    });
}

// The functions run later, when `s` may be gone, so each captures its own copies. The last member
// of a channel lists the secrets that must not show up in error texts; test_notice() removes them
// with net::scrub. A new channel has to list its own there.
std::vector<net::NoticeChannel> NoticeCommands::channels(const Settings& s,
                                                         bool with_desktop) const {
    std::vector<net::NoticeChannel> out;
    if (!s.webhook.empty())
        out.push_back({"webhook",
                       [url = s.webhook](const net::Notice& n) { net::send_webhook(url, n); },
                       {s.webhook}});
    // The token and the chat are both needed; with one of them missing the channel is left out
    // without a message.
    if (!s.tg_token.empty() && !s.tg_chat.empty())
        out.push_back({"telegram",
                       [token = s.tg_token, chat = s.tg_chat](const net::Notice& n) {
                           net::send_telegram(net::telegram_origin(), token, chat, n);
                       },
                       {s.tg_token}});
    if (s.email)
        out.push_back({"email",
                       [e = *s.email](const net::Notice& n) { net::send_email(e, n); },
                       {s.email->password}});
    if (with_desktop && s.desktop) {
        auto notifier = ctx_.opts.notifier;
        out.push_back({"desktop",
                       [notifier, click = history_click(ctx_.opts)](const net::Notice& n) {
                           // The title and the first lines: a desktop bubble is small.
                           std::string text = app::shorten(n.text, 300);
                           // A notifier from the options replaces the platform's notification and
                           // gets no click action.
                           if (notifier)
                               notifier(n.title, text);
                           else
                               platform::desktop_notify(n.title, text, click);
                       },
                       {}});
    }
    return out;
}

// The settings are loaded for each notice, so a change made in set_notices() counts from the next
// one on. With no channel set, nothing is sent or logged.
void NoticeCommands::send(net::Notice n, bool with_desktop) {
    auto chs = channels(load(), with_desktop);
    if (chs.empty()) return;
    std::string names;
    for (const auto& c : chs) names += (names.empty() ? "" : ", ") + c.name;
    // Written before the sending, so the line says where the notice is headed, not that it
    // arrived; a failure adds its own line through the sender's callback. It must also stand
    // before the move of `n` below, because it reads the title.
    ctx_.log.log("🔔 Notice: " + n.title + " → " + names);
    sender_.post(std::move(n), std::move(chs));
}

fs::path NoticeCommands::history_file() {
    return engine_.history().file();
}

void NoticeCommands::run_started() {
    // The header upgrade rewrites the file once; done now, the run's rows start at the end.
    engine_.history()._migrate_history_header();
    std::lock_guard lock(run_mu_);
    std::error_code ec;
    const fs::path f = history_file();
    history_existed_ = fs::exists(f, ec);
    // With no file yet the offset is 0, so run_done() reads the new file from its first byte and
    // skips the header row there.
    history_offset_ = history_existed_ ? fs::file_size(f, ec) : 0;
    // On an error file_size returns the largest possible number, which would make run_done() see
    // no growth at all.
    if (ec) history_offset_ = 0;
}

// Gathers the counts, the failed accounts and pages, and the failed or unconfirmed rows of this
// run, and lets run_notice decide whether they are worth a notice. Returns false when there is
// none, otherwise whether desktop notices are on.
bool NoticeCommands::run_done(int posted, int failed, int skipped) {
    (void)skipped;
    net::RunOutcome o;
    o.posted = posted;
    o.failed = failed;
    o.unconfirmed = engine_.run_unconfirmed();
    for (const auto& f : engine_.run_failures()) {
        if (f.scope == "account") o.accounts.push_back({f.name, f.reason});
        if (f.scope == "page") o.pages.push_back({f.name, f.reason});
    }
    // The run's own history rows: those appended since it started.
    std::uintmax_t offset;
    {
        // The offset is copied under the lock, which is released before the file is read.
        std::lock_guard lock(run_mu_);
        offset = history_offset_;
    }
    std::error_code ec;
    const fs::path f = history_file();
    const auto size = fs::exists(f, ec) ? fs::file_size(f, ec) : 0;
    // Only growth counts: with an offset of 1200 and a size of 1500, the last 300 bytes are this
    // run's rows. A file that did not grow adds no items.
    if (!ec && size > offset) {
        // Binary, because the offset is a count of bytes and text mode would convert line ends on
        // Windows.
        std::ifstream in(f, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(offset));
        std::string tail((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        app::scan_csv(tail, [&](std::vector<std::string>& row) {
            // Nine columns are needed because row[8] is read below. "datetime" in the first column
            // marks the header, which is in the tail when the file was created during the run.
            if (row.size() < 9 || row[0] == "datetime") return;
            if (row[7] != "failed" && row[7] != "unconfirmed") return;
            o.items.push_back(
                {row[2], row[3], row[4].empty() ? "(text post)" : row[4], row[7], row[8]});
        });
    }
    auto n = net::run_notice(o);
    if (!n) return false;
    const bool desktop = load().desktop;
    send(std::move(*n), true);
    return desktop;
}

// check_site_notice decides whether the red entries call for a notice; when it gives none, nothing
// is sent.
void NoticeCommands::check_site_done(const std::vector<net::NoticeEntry>& red) {
    if (auto n = net::check_site_notice(red)) send(std::move(*n), true);
}

// Returns true only when a digest was handed to send(). The lock is held for the whole tick, so
// two overlapping calls cannot both find today's digest unsent.
bool NoticeCommands::digest_tick() {
    std::lock_guard lock(digest_mu_);
    const Settings s = load();
    if (s.digest.empty()) return false;
    const app::TimePoint now = ctx_.clock().now();
    const std::string today = local_stamp(now, "%Y-%m-%d");
    const std::string at = local_stamp(now, "%H:%M");
    // Compared as text, which works because both are zero-padded: "08:59" is before "09:00". Any
    // later time also passes, so with a digest time of 09:00 a window opened at 11:00 still sends
    // that day's digest.
    if (at < s.digest) return false;
    if (ctx_.cfg.read([](const Json& c) { return app::get_str(notices_of(c), "digest_last"); }) ==
        today)
        return false;
    // The day is marked before the digest is built, so an error further down does not bring a new
    // attempt at every wake of the timer; the next one comes the following day.
    ctx_.cfg.update([&](Json& c) { c["notices"]["digest_last"] = today; });

    // Per page: the last 24 hours of history, then the next post of the queue.
    const std::string since = local_stamp(now - std::chrono::hours(24), "%Y-%m-%d %H:%M:%S");
    std::map<std::string, net::DigestPage> by_page;
    std::vector<std::string> order;
    // Finds or adds a page by name. `order` keeps the order of first sight, which the map would
    // lose by sorting, and the returned reference stays valid when more pages are added, as
    // std::map does not move its elements.
    auto page = [&](const std::string& name) -> net::DigestPage& {
        auto [it, fresh] = by_page.try_emplace(name);
        if (fresh) {
            it->second.page = name;
            order.push_back(name);
        }
        return it->second;
    };
    // Entering the enabled pages first gives them the configuration's order and lists those with
    // no posts as well. A name found only in the history comes after them.
    ctx_.cfg.read([&](const Json& c) {
        if (const Json* pages = app::field(c, "pages"); pages && pages->is_array())
            for (const auto& pg : *pages)
                if (app::get_bool(pg, "enabled", true))
                    page(app::get_str(pg, "name", app::get_str(pg, "page_id")));
    });
    Json rows = engine::read_history_rows(history_file(), 100000);
    for (const auto& r : rows) {
        const std::string when =
            r.value("datetime", Json("")).is_string() ? r["datetime"].get<std::string>() : "";
        // Stops at the first row older than 24 hours, which relies on the rows coming newest
        // first.
        if (when < since) break;
        const std::string name = r["page"].is_string() ? r["page"].get<std::string>() : "";
        const std::string status = r["status"].is_string() ? r["status"].get<std::string>() : "";
        auto& p = page(name);
        if (status == "success") ++p.posted;
        if (status == "failed") ++p.failed;
        if (status == "unconfirmed") ++p.held;
    }
    if (preview_) {
        try {
            Json pv = preview_();
            for (const auto& pg : pv.value("pages", Json::array())) {
                // The earliest "at" over all kinds and items of the page, compared as text: of
                // "10:30" and "09:15" the second is kept.
                std::string first;
                for (const auto& k : pg.value("kinds", Json::array()))
                    for (const auto& it : k.value("items", Json::array()))
                        if (it.contains("at") && it["at"].is_string() &&
                            (first.empty() || it["at"].get<std::string>() < first))
                            first = it["at"].get<std::string>();
                if (!first.empty()) page(app::get_str(pg, "name")).next_post = first;
            }
        } catch (const std::exception&) {
            // The digest goes without the next posts.
        }
    }
    std::vector<net::DigestPage> list;
    for (const auto& name : order) list.push_back(by_page[name]);
    send(net::digest_notice(today, list), true);
    return true;
}

// The exchange lets only the first caller start the thread; assigning to a std::thread that is
// still running would end the process. The timer keeps running when the digest is switched off,
// and digest_tick() then returns at once. A changed time needs no restart, as each tick loads the
// settings.
void NoticeCommands::start_digest_timer() {
    if (digest_started_.exchange(true)) return;
    digest_thread_ = std::thread([this] {
        // A timer of the window, not of a run: it wakes on the real clock twice a minute.
        while (!digest_stop_.is_set()) {
            // An exception leaving a thread's function would end the process, so it is logged and
            // the loop goes on.
            try {
                digest_tick();
            } catch (const std::exception& e) {
                app::log_error("daily digest", std::current_exception(), e.what());
            }
            // A wait on the stop flag rather than a sleep, so that end_threads() does not have to
            // sit out the 30 seconds.
            digest_stop_.wait_for(std::chrono::seconds(30));
        }
    });
}

// All changes go into the copy `stored`, and each refusal returns before the update at the end, so
// one bad field leaves the whole configuration as it was. A field left out keeps its value, and an
// empty text clears it.
Json NoticeCommands::set_notices(const Json& settings) {
    if (!settings.is_object()) return refuse("", "The notices settings must be an object.");
    // The lambda returns by value, so this is a copy of the section and not a reference into the
    // configuration.
    Json stored = ctx_.cfg.read([](const Json& c) { return notices_of(c); });
    std::optional<bool> desktop;

    if (const Json* w = app::field(settings, "webhook"); w && !w->is_null()) {
        if (!w->is_string()) return refuse("webhook", "The webhook must be an address (text).");
        const std::string url = app::trim(w->get<std::string>());
        if (url.empty()) {
            stored.erase("webhook");
        } else {
            if (auto why = net::notice_url_refusal(url); !why.empty())
                return refuse("webhook", why);
            stored["webhook"] = platform::protect(url);
        }
    }
    if (const Json* tg = app::field(settings, "telegram"); tg) {
        // Null removes the whole section here and for e-mail, whereas a null webhook means no
        // change.
        if (tg->is_null()) {
            stored.erase("telegram");
        } else {
            if (!tg->is_object()) return refuse("telegram", "Telegram needs {token, chat_id}.");
            // Starts from the stored section, so that sending only a chat id keeps the token.
            Json cur = stored.value("telegram", Json::object());
            if (auto token = given_text(*tg, "token")) {
                static const std::regex token_shape(R"(^[0-9]{1,20}:[A-Za-z0-9_-]{10,100}$)");
                // Empty is tested before the shape, which would refuse it, because empty is the
                // way to remove the token.
                if (token->empty())
                    cur.erase("token");
                else if (!std::regex_match(*token, token_shape))
                    return refuse("telegram.token",
                                  "The bot token looks like 123456789:AAH… (digits, a colon, "
                                  "then letters, digits, - and _).");
                else
                    cur["token"] = platform::protect(*token);
            }
            if (auto chat = given_text(*tg, "chat_id")) {
                static const std::regex chat_shape(R"(^(-?[0-9]{1,20}|@[A-Za-z0-9_]{4,64})$)");
                if (!chat->empty() && !std::regex_match(*chat, chat_shape))
                    return refuse("telegram.chat_id",
                                  "The chat id is a number (a group's starts with -) or "
                                  "@channelname.");
                cur["chat_id"] = *chat;
            }
            // The section goes only when both parts are empty. One part alone is kept, so the two
            // can be set in separate calls, though channels() sends nothing until both are there.
            if (app::get_str(cur, "token").empty() && app::get_str(cur, "chat_id").empty())
                stored.erase("telegram");
            else
                stored["telegram"] = cur;
        }
    }
    if (const Json* em = app::field(settings, "email"); em) {
        if (em->is_null()) {
            stored.erase("email");
        } else {
            if (!em->is_object())
                return refuse("email", "E-mail needs {server, port, user, password, from, to}.");
            Json cur = stored.value("email", Json::object());
            if (auto server = given_text(*em, "server")) {
                if (!server->empty() && !valid_server(*server))
                    return refuse("email.server",
                                  "The mail server is a host name such as smtp.example.com.");
                cur["server"] = *server;
            }
            if (const Json* port = app::field(*em, "port"); port && !port->is_null()) {
                // The port is stored as a number, not as text, because notices_state() and load()
                // read it back with get_int.
                auto p = app::whole_number(*port);
                if (!p || *p < 1 || *p > 65535)
                    return refuse(
                        "email.port",
                        "The port is a number from 1 to 65535 (587 for STARTTLS, 465 for SMTPS).");
                cur["port"] = *p;
            }
            if (auto user = given_text(*em, "user")) {
                // User name and password have no fixed shape, so only control characters are
                // refused; SMTP is a protocol of lines, where a line break would end the command
                // early.
                if (has_control(*user))
                    return refuse("email.user", "The user name holds a line break.");
                cur["user"] = *user;
            }
            if (auto pw = given_text(*em, "password")) {
                if (has_control(*pw))
                    return refuse("email.password", "The password holds a line break.");
                if (pw->empty())
                    cur.erase("password");
                else
                    cur["password"] = platform::protect(*pw);
            }
            if (auto from = given_text(*em, "from")) {
                if (!from->empty() && !valid_address(*from))
                    return refuse("email.from",
                                  "The sender is one e-mail address (name@example.com).");
                cur["from"] = *from;
            }
            if (const Json* to = app::field(*em, "to"); to && !to->is_null()) {
                auto list = address_list(*to);
                // One wrong address refuses the whole list, and the message shows it cut to 60
                // characters. An empty list passes and is stored; load() then builds no e-mail
                // channel.
                for (const auto& a : list)
                    if (!valid_address(a))
                        return refuse("email.to", "Not an e-mail address: " + app::shorten(a, 60));
                cur["to"] = list;
            }
            // The server decides whether the section exists: clearing it removes the user,
            // password and addresses with it.
            if (app::get_str(cur, "server").empty())
                stored.erase("email");
            else
                stored["email"] = cur;
        }
    }
    if (const Json* d = app::field(settings, "desktop"); d && !d->is_null()) {
        if (!d->is_boolean()) return refuse("desktop", "desktop is true or false.");
        desktop = d->get<bool>();
    }
    if (const Json* g = app::field(settings, "digest"); g && !g->is_null()) {
        // Two digits for the hour are required, so 09:00 passes and 9:00 does not; the text
        // comparison in digest_tick() depends on that. A value that is not text becomes a control
        // character below and fails this shape.
        static const std::regex time_shape(R"(^([01][0-9]|2[0-3]):[0-5][0-9]$)");
        std::string t = g->is_string() ? app::trim(g->get<std::string>()) : "\x01";
        if (!t.empty() && !std::regex_match(t, time_shape))
            return refuse("digest", "The digest time is HH:MM (24-hour clock), or empty for none.");
        if (t.empty())
            stored.erase("digest");
        else
            stored["digest"] = t;
    }
    // Both keys change in one update. The desktop switch is written only when it was given, so
    // leaving it out does not reset it.
    ctx_.cfg.update([&](Json& c) {
        c["notices"] = stored;
        if (desktop) c["desktop_notify"] = *desktop;
    });
    if (!app::get_str(stored, "digest").empty()) start_digest_timer();
    // The answer is read back through notices_state(), so it shows what is stored now, without the
    // secrets.
    return Json{{"ok", true},
                {"notices", ctx_.cfg.read([](const Json& c) { return notices_state(c); })}};
}

// Sends on the calling thread instead of through sender_, so the caller waits for the channels in
// turn and gets the result of each. The desktop is included when it is on.
Json NoticeCommands::test_notice() {
    auto chs = channels(load(), true);
    if (chs.empty())
        return Json{{"ok", false},
                    {"reason",
                     "No notice channel is set: add a webhook, Telegram or e-mail, or "
                     "turn desktop notices on."},
                    {"results", Json::array()}};
    const net::Notice n = net::test_notice();
    Json results = Json::array();
    std::string failed, summary;
    for (const auto& ch : chs) {
        Json r{{"channel", ch.name}, {"ok", true}};
        // Each channel has its own try, so a failing webhook does not keep the e-mail from being
        // tested.
        try {
            ch.send(n);
        } catch (const std::exception& e) {
            r["ok"] = false;
            // An error text can quote the address it called, and with it the token or webhook, so
            // the channel's secrets are removed before the text goes into the answer.
            r["error"] = net::scrub(e.what(), ch.secrets);
            failed +=
                (failed.empty() ? "" : "; ") + ch.name + " (" + r["error"].get<std::string>() + ")";
        }
        summary +=
            (summary.empty() ? "" : ", ") + ch.name + (r["ok"].get<bool>() ? " ok" : " failed");
        results.push_back(std::move(r));
    }
    ctx_.log.log("🔔 Test notice: " + summary);
    // One failed channel makes the whole test fail, even when others got through; `results` tells
    // them apart.
    if (!failed.empty())
        return Json{{"ok", false},
                    {"reason", "The test notice did not get through: " + failed},
                    {"results", results}};
    return Json{{"ok", true}, {"results", results}};
}

}  // namespace bridge
