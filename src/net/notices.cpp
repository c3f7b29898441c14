/*
 * Builds notices about runs, site checks and daily digests and sends them by webhook, Telegram or
 * e-mail. A builder fills a Notice with a title, a readable text and a JSON record; the send
 * functions shape that Notice for their service and throw when it is not accepted. NoticeSender
 * has one thread that takes notices from a queue and calls each channel's send function with
 * retries, so the poster does not wait for the network. Its mutex guards the queue and the flags
 * and is released during a delivery. Known secrets are removed from a failure's text before it is
 * handed on.
 */
#include "net/notices.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <stdexcept>

#include "app/json_util.hpp"
#include "app/sealed.hpp"
#include "net/http.hpp"
#include "platform/system.hpp"

namespace net {

namespace {

using app::Json;

std::string plural(std::size_t n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Up to NOTICE_LIST_MAX lines of a list, then how many more there are.
template <class T, class Line>
void list_lines(std::string& text, const std::vector<T>& items, Line line) {
    // Only the readable text is shortened this way; the JSON record gets the full lists.
    for (std::size_t i = 0; i < items.size() && i < NOTICE_LIST_MAX; ++i)
        text += "  • " + line(items[i]) + "\n";
    if (items.size() > NOTICE_LIST_MAX)
        text += "  … and " + std::to_string(items.size() - NOTICE_LIST_MAX) + " more\n";
}

std::string item_line(const NoticeItem& it) {
    return it.page + " · " + it.kind + " · " + it.file + " — " + app::utf8_prefix(it.reason, 160);
}

std::string entry_line(const NoticeEntry& e) {
    return e.name + " — " + e.reason;
}

Json items_json(const std::vector<NoticeItem>& items) {
    Json out = Json::array();
    for (const auto& it : items)
        out.push_back(Json{{"page", it.page},
                           {"kind", it.kind},
                           {"file", it.file},
                           {"status", it.status},
                           {"reason", it.reason}});
    return out;
}

Json entries_json(const std::vector<NoticeEntry>& entries) {
    Json out = Json::array();
    for (const auto& e : entries) out.push_back(Json{{"name", e.name}, {"reason", e.reason}});
    return out;
}

// What the user can do about an account left out for this reason.
std::string account_action(const std::string& reason) {
    // The reasons are compared as whole words of the engine, so a reworded one falls through to
    // the general advice at the end.
    if (reason == "not logged in" || reason == "logout")
        return "log in again: select the account and press Open browser";
    if (reason == "verify") return "pass the checkpoint in Open browser";
    if (reason == "disabled") return "the account is disabled: appeal on the site or remove it";
    if (reason == "block") return "the account is blocked for now: let it rest a day";
    return "look at the account in Open browser";
}

bool is_ascii(std::string_view s) {
    // Without the cast, bytes above 0x7f would be negative where char is signed and would pass as
    // ASCII.
    return std::ranges::all_of(s, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string b64(std::string_view in) {
    static constexpr char table[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Three bytes become four characters of 6 bits each: "Man" gives "TWFu". The bound is written
    // as i + 2 because size() - 2 would wrap round for inputs shorter than two bytes.
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                     (static_cast<unsigned char>(in[i + 1]) << 8) |
                     static_cast<unsigned char>(in[i + 2]);
        out += {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63], table[v & 63]};
    }
    // One or two bytes can be left over, and = fills the group up to four characters: "M" gives
    // "TQ==" and "Ma" gives "TWE=".
    if (i + 1 == in.size()) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        out += {table[v >> 18], table[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                     (static_cast<unsigned char>(in[i + 1]) << 8);
        out += {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63], '='};
    }
    return out;
}

// A header value: as it is when plain ASCII, else an RFC 2047 encoded word.
std::string header_text(std::string_view s) {
    // The notice titles built here contain a long dash, so they take the encoded form.
    if (is_ascii(s)) return std::string(s);
    return "=?UTF-8?B?" + b64(s) + "?=";
}

// The text with every line end made CR LF.
std::string crlf(std::string_view s) {
    std::string out;
    for (char c : s) {
        // Dropping each CR first keeps a CR LF from becoming CR CR LF. A lone CR disappears.
        if (c == '\r') continue;
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace

bool is_site_change(std::string_view reason) {
    // The engine words a composer step that was not found this way.
    static constexpr std::string_view mark = "The site changed";
    // The first form must open the reason, the second may stand anywhere in it. Both tests are
    // case-sensitive.
    return reason.starts_with(mark) || reason.find("not tried: the site changed") != reason.npos;
}

// Sorts the run's items into three groups, then builds the title, the text and the JSON record
// from them. The result is empty when the run left nothing to tell, so the caller must check it
// before use.
std::optional<Notice> run_notice(const RunOutcome& o) {
    std::vector<NoticeItem> held, not_posted, changed;
    for (const auto& it : o.items) {
        // The status is tested before the reason: an unconfirmed post may be live, so it stays
        // among the held ones even if its reason speaks of a site change.
        if (it.status == "unconfirmed")
            held.push_back(it);
        else if (is_site_change(it.reason))
            changed.push_back(it);
        else
            not_posted.push_back(it);
    }
    if (held.empty() && not_posted.empty() && changed.empty() && o.accounts.empty() &&
        o.pages.empty() && o.site_red.empty() && o.failed == 0 && o.unconfirmed == 0)
        return std::nullopt;

    std::vector<std::string> heads, actions;
    if (!changed.empty()) heads.push_back("the site changed");
    if (!held.empty())
        heads.push_back(plural(held.size(), "post held unconfirmed", "posts held unconfirmed"));
    if (!not_posted.empty())
        heads.push_back(plural(not_posted.size(), "file not posted", "files not posted"));
    if (!o.accounts.empty())
        heads.push_back(plural(o.accounts.size(), "account needs you", "accounts need you"));
    if (!o.pages.empty()) heads.push_back(plural(o.pages.size(), "page skipped", "pages skipped"));
    if (!o.site_red.empty()) heads.push_back("the site check is red");
    // The lists can all be empty while the counter is not: failed = 3 without any items gives "3
    // failures".
    if (heads.empty())
        heads.push_back(plural(static_cast<std::size_t>(o.failed), "failure", "failures"));

    Notice n;
    n.event = "run";
    n.title = "Quintvale — run needs you: ";
    // Two files not posted and one skipped page give "Quintvale — run needs you: 2 files not
    // posted, 1 page skipped".
    for (std::size_t i = 0; i < heads.size(); ++i) n.title += (i ? ", " : "") + heads[i];

    std::string& t = n.text;
    // With 5 posted, 2 failed and 1 unconfirmed the line reads "Run finished: 5 posted, 2 failed
    // (1 unconfirmed)."
    t = "Run finished: " + std::to_string(o.posted) + " posted, " + std::to_string(o.failed) +
        " failed" + (o.unconfirmed ? " (" + std::to_string(o.unconfirmed) + " unconfirmed)" : "") +
        ".\n";
    // The set finds repeats while the vector keeps the order of first appearance. Empty names are
    // left out.
    std::set<std::string> page_set;
    std::vector<std::string> pages;
    auto add_page = [&](const std::string& p) {
        if (!p.empty() && page_set.insert(p).second) pages.push_back(p);
    };
    for (const auto& it : o.items) add_page(it.page);
    for (const auto& e : o.pages) add_page(e.name);
    // Unlike the pages, the kinds come out sorted and not in order of appearance, since the set
    // itself is read below.
    std::set<std::string> kinds;
    for (const auto& it : o.items) kinds.insert(it.kind);
    if (!pages.empty()) {
        t += "Pages: ";
        for (std::size_t i = 0; i < pages.size() && i < NOTICE_LIST_MAX; ++i)
            t += (i ? ", " : "") + pages[i];
        if (pages.size() > NOTICE_LIST_MAX)
            t += " and " + std::to_string(pages.size() - NOTICE_LIST_MAX) + " more";
        t += "\n";
    }
    if (!changed.empty()) {
        t +=
            "\nThe site changed (" + plural(changed.size(), "file", "files") + " left in place):\n";
        list_lines(t, changed, item_line);
        actions.push_back(
            "The site changed: the files stay in their folders; update Quintvale or teach it the "
            "new label, then run again.");
    }
    if (!held.empty()) {
        t += "\nHeld unconfirmed (" + std::to_string(held.size()) +
             ") — Share was pressed but no confirmation came; the post may be live:\n";
        list_lines(t, held, item_line);
        actions.push_back(
            "Held posts: look on the Page, then in History choose \"It was posted\" or \"Post "
            "again\".");
    }
    if (!not_posted.empty()) {
        t += "\nNot posted (" + std::to_string(not_posted.size()) +
             ") — the files stay in their folders:\n";
        list_lines(t, not_posted, item_line);
        actions.push_back("Not posted: the next run tries them again; History shows each reason.");
    }
    if (!o.accounts.empty()) {
        t += "\nAccounts that need you (" + std::to_string(o.accounts.size()) + "):\n";
        list_lines(t, o.accounts, [](const NoticeEntry& e) {
            return entry_line(e) + " — " + account_action(e.reason);
        });
        actions.push_back("Accounts: the next run posts their files once they are fixed.");
    }
    if (!o.pages.empty()) {
        t += "\nPages skipped (" + std::to_string(o.pages.size()) + "):\n";
        list_lines(t, o.pages, entry_line);
        actions.push_back(
            "Pages: check the Page in Business Suite; it is posted again when it is back.");
    }
    // A red site check gets a section but adds no advice of its own; the closing line about
    // History is there in every case.
    if (!o.site_red.empty()) {
        t += "\nSite check red (" + std::to_string(o.site_red.size()) + "):\n";
        list_lines(t, o.site_red, entry_line);
    }
    t += "\nWhat you can do:\n";
    for (const auto& a : actions) t += "  - " + a + "\n";
    t += "  - Open Quintvale on History for the details.\n";

    Json kinds_json = Json::array();
    for (const auto& k : kinds) kinds_json.push_back(k);
    // The record holds the full lists with uncut reasons, for programs that read the webhook.
    // "skipped" adds accounts and pages, so 2 accounts and 1 page give 3. The braces make an
    // object only while every entry is a pair that starts with a string; any other entry would
    // turn the whole into an array.
    n.data = Json{{"source", "quintvale"},
                  {"event", "run"},
                  {"title", n.title},
                  {"summary",
                   {{"posted", o.posted},
                    {"failed", o.failed},
                    {"unconfirmed", o.unconfirmed},
                    {"skipped", o.accounts.size() + o.pages.size()}}},
                  {"pages", pages},
                  {"kinds", kinds_json},
                  {"items", items_json(o.items)},
                  {"accounts", entries_json(o.accounts)},
                  {"skipped_pages", entries_json(o.pages)},
                  {"site_check", entries_json(o.site_red)},
                  {"site_changed", !changed.empty()},
                  {"actions", actions}};
    return n;
}

std::optional<Notice> check_site_notice(const std::vector<NoticeEntry>& red) {
    if (red.empty()) return std::nullopt;
    RunOutcome o;
    o.site_red = red;
    // site_red is not empty here, so run_notice does return a notice. Event and title were already
    // copied into its record, so both places must be changed together.
    auto n = run_notice(o);
    n->event = "check_site";
    n->title = "Quintvale — the site check is red";
    n->data["event"] = "check_site";
    n->data["title"] = n->title;
    return n;
}

Notice digest_notice(const std::string& day, const std::vector<DigestPage>& pages) {
    Notice n;
    n.event = "digest";
    n.title = "Quintvale — daily digest " + day;
    int posted = 0, failed = 0, held = 0;
    Json rows = Json::array();
    std::string lines;
    // One pass adds up the totals and writes the page lines; the lines are kept apart because the
    // totals must come first in the text.
    for (const auto& p : pages) {
        posted += p.posted;
        failed += p.failed;
        held += p.held;
        // An empty next_post reads "nothing queued" in the text but stays empty in the record.
        // This list is not cut to NOTICE_LIST_MAX.
        lines += "  • " + p.page + ": " + std::to_string(p.posted) + " posted, " +
                 std::to_string(p.failed) + " failed, " + std::to_string(p.held) + " held; next: " +
                 (p.next_post.empty() ? std::string("nothing queued") : p.next_post) + "\n";
        rows.push_back(Json{{"page", p.page},
                            {"posted", p.posted},
                            {"failed", p.failed},
                            {"held", p.held},
                            {"next_post", p.next_post}});
    }
    n.text = "The last 24 hours: " + std::to_string(posted) + " posted, " + std::to_string(failed) +
             " failed, " + std::to_string(held) + " held unconfirmed.\n" + lines;
    if (held > 0)
        n.text += "Held posts wait for you in History (\"It was posted\" or \"Post again\").\n";
    n.data = Json{{"source", "quintvale"},
                  {"event", "digest"},
                  {"title", n.title},
                  {"day", day},
                  {"pages", rows}};
    return n;
}

Notice test_notice() {
    Notice n;
    n.event = "test";
    n.title = "Quintvale — test notice";
    n.text =
        "This is a test notice from Quintvale. When a run leaves files not posted or held, "
        "or an account needs you, a notice like this one says what and why.";
    n.data = Json{{"source", "quintvale"}, {"event", "test"}, {"title", n.title}};
    return n;
}

std::string webhook_body(const Notice& n) {
    // Works on a copy, so the notice is unchanged for the other channels. The readable text is
    // added under two keys, in full as "text" and cut to 1990 as "content".
    Json body = n.data.is_object() ? n.data : Json::object();
    const std::string full = n.title + "\n" + n.text;
    body["text"] = full;
    body["content"] = app::utf8_prefix(full, 1990);
    // File names and reasons may hold broken UTF-8. The replace handler writes a substitute
    // character where the default would throw.
    return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool is_loopback_host(std::string_view host) {
    return app::is_loopback_host(host);
}

std::string url_host(std::string_view url) {
    auto sep = url.find("://");
    if (sep == std::string_view::npos) return "";
    std::string_view rest = url.substr(sep + 3);
    // The path, query and fragment go first, so an @ or a colon inside them cannot be taken for
    // part of the host.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    // An IPv6 host has colons of its own, so it is read up to its bracket and keeps both brackets:
    // [::1]:8080 gives [::1]. Other hosts end at the first colon, so host:8080 gives host.
    if (rest.starts_with('[')) {
        auto close = rest.find(']');
        return std::string(rest.substr(0, close == rest.npos ? rest.size() : close + 1));
    }
    return std::string(rest.substr(0, rest.find(':')));
}

// Returns the reason for a refusal, or an empty text when the address is accepted. Plain http is
// accepted only for a loopback host.
std::string notice_url_refusal(std::string_view url) {
    // Everything up to 0x20 is refused, so a space, a tab or a line end anywhere makes the address
    // invalid.
    const bool bad_char = std::ranges::any_of(
        url, [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
    std::string lower(url.substr(0, 8));
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string host = url_host(url);
    if (bad_char || host.empty()) return "The address is not a web address (https://...).";
    if (lower.starts_with("https://")) return "";
    if (lower.starts_with("http://") && is_loopback_host(host)) return "";
    return "The address must start with https:// (http:// only for this computer).";
}

std::string telegram_origin() {
    // A value of blanks only counts as not set. Final slashes are removed because send_telegram
    // adds its path with a leading one.
    if (auto v = platform::env("QUINT_TELEGRAM_ORIGIN"); v && !app::trim(*v).empty()) {
        std::string o = app::trim(*v);
        while (o.ends_with('/')) o.pop_back();
        return o;
    }
    return app::outside_default("https://api.telegram.org");
}

std::string scrub(std::string text, const std::vector<std::string>& secrets) {
    // Each secret is removed in turn from the result of the one before; redact passes over empty
    // ones, such as a password that is not set.
    for (const auto& s : secrets) text = redact(std::move(text), s);
    return text;
}

namespace {

HttpOptions notice_http_options() {
    HttpOptions o;
    o.connect_timeout = std::chrono::seconds(10);
    o.timeout = std::chrono::seconds(30);
    return o;
}

}  // namespace

void send_webhook(const std::string& url, const Notice& n) {
    if (auto why = notice_url_refusal(url); !why.empty()) throw std::runtime_error(why);
    auto r = http_post(url, webhook_body(n), "application/json", notice_http_options());
    // http_post follows no redirect, so a 3xx answer is a failure here too. The message names the
    // host alone, since the path of a webhook address often carries its key.
    if (r.head.status < 200 || r.head.status >= 300)
        throw std::runtime_error("webhook at " + url_host(url) + " answered HTTP " +
                                 std::to_string(r.head.status));
}

void send_telegram(const std::string& origin, const std::string& token, const std::string& chat_id,
                   const Notice& n) {
    if (auto why = notice_url_refusal(origin); !why.empty())
        throw std::runtime_error("Telegram origin refused: " + why);
    // Telegram takes at most 4096 characters in one message.
    Json body{{"chat_id", chat_id},
              {"text", app::utf8_prefix(n.title + "\n" + n.text, 4000)},
              {"disable_web_page_preview", true}};
    // The token is part of the path. http_post names only the host in its own error prefix, and
    // the error built below is redacted.
    auto r = http_post(origin + "/bot" + token + "/sendMessage",
                       body.dump(-1, ' ', false, Json::error_handler_t::replace),
                       "application/json", notice_http_options());
    // A body that is not JSON gives a discarded value, which is not an object. It therefore counts
    // as a failure, even with status 200.
    Json answer = Json::parse(r.body, nullptr, false);
    if (r.head.status == 200 && answer.is_object() && app::get_bool(answer, "ok", false)) return;
    // The service's own description, when there is one, says more than the status, so it is added
    // to the error.
    std::string why = answer.is_object() ? app::get_str(answer, "description") : "";
    throw std::runtime_error(redact("Telegram answered HTTP " + std::to_string(r.head.status) +
                                        (why.empty() ? "" : ": " + app::utf8_prefix(why, 200)),
                                    token));
}

std::string email_message(const EmailSettings& s, const Notice& n, app::TimePoint when) {
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
#ifdef _WIN32
    gmtime_s(&tm, &t);
#else
    gmtime_r(&t, &tm);
#endif
    char date[64];
    // A mail date needs the English names whatever the locale, which strftime would not promise.
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // tm_year counts from 1900 and tm_mon from 0: 124 and 0 give Jan 2024. The +0000 holds because
    // the time was broken down as UTC.
    std::snprintf(date, sizeof date, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[tm.tm_wday],
                  tm.tm_mday, months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    std::string to;
    for (const auto& a : s.to) to += (to.empty() ? "" : ", ") + a;
    std::string body = b64(crlf(n.text));
    std::string wrapped;
    // MIME allows at most 76 characters in a base64 line, so 100 characters become lines of 76 and
    // 24.
    for (std::size_t i = 0; i < body.size(); i += 76) wrapped += body.substr(i, 76) + "\r\n";
    // The empty line after the event header ends the headers; everything behind it is the encoded
    // text.
    return "Date: " + std::string(date) + "\r\nFrom: Quintvale <" + s.from + ">\r\nTo: " + to +
           "\r\nSubject: " + header_text(n.title) +
           "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
           "Content-Transfer-Encoding: base64\r\nX-Quintvale-Event: " +
           n.event + "\r\n\r\n" + wrapped;
}

namespace {

// The message and how much of it libcurl has taken; `at` never passes the end of `data`.
struct Upload {
    std::string data;
    std::size_t at = 0;
};

std::size_t read_upload(char* buf, std::size_t size, std::size_t n, void* user) {
    auto& u = *static_cast<Upload*>(user);
    // With 2500 bytes and room for 1000 the calls give 1000, 1000 and 500. After that the result
    // is 0, which libcurl takes as the end of the upload.
    std::size_t k = std::min(size * n, u.data.size() - u.at);
    std::memcpy(buf, u.data.data() + u.at, k);
    u.at += k;
    return k;
}

}  // namespace

// Sends the notice as one message to all recipients and throws when libcurl reports a failure. The
// password is removed from the error text.
void send_email(const EmailSettings& s, const Notice& n) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (const std::string why = app::sealed_refusal(s.server); !why.empty())
        throw std::runtime_error(why);
    const bool local = is_loopback_host(s.server);
    // On port 465 TLS starts with the connection. On any other port the session opens in plain
    // SMTP and STARTTLS raises it to TLS.
    const bool smtps = s.port == 465;
    const std::string url =
        std::string(smtps ? "smtps://" : "smtp://") +
        (s.server.find(':') != std::string::npos ? "[" + s.server + "]" : s.server) + ":" +
        std::to_string(s.port);
    CURL* h = curl_easy_init();
    if (!h) throw std::runtime_error("could not start an e-mail transfer");
    struct Cleanup {
        CURL* h;
        curl_slist* rcpt = nullptr;
        ~Cleanup() {
            curl_slist_free_all(rcpt);
            curl_easy_cleanup(h);
        }
    } cleanup{h};
    // These are the envelope recipients that the server delivers to; the To header in the message
    // is only what the reader sees.
    for (const auto& a : s.to)
        cleanup.rcpt = curl_slist_append(cleanup.rcpt, ("<" + a + ">").c_str());
    // libcurl reads from this object during the transfer, so it must live until the perform call
    // returns.
    Upload up{email_message(s, n, std::chrono::system_clock::now())};
    const std::string from = "<" + s.from + ">";
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // A server off this computer is reached over TLS only (STARTTLS or SMTPS); one on this
    // computer may speak plain SMTP.
    curl_easy_setopt(h, CURLOPT_USE_SSL,
                     local ? static_cast<long>(CURLUSESSL_TRY) : static_cast<long>(CURLUSESSL_ALL));
    // Without a user name no login is attempted, and the password is not used.
    if (!s.user.empty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, s.user.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, s.password.c_str());
    }
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, cleanup.rcpt);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, read_upload);
    curl_easy_setopt(h, CURLOPT_READDATA, &up);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(up.data.size()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    const CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) {
        std::string why = error[0] ? std::string(error) : std::string(curl_easy_strerror(rc));
        throw std::runtime_error(
            scrub("e-mail through " + s.server + ":" + std::to_string(s.port) + ": " + why,
                  {s.password}));
    }
}

// The thread starts in the body, when the other members are ready for loop to use. The clock is
// kept by reference and must outlive the sender.
NoticeSender::NoticeSender(app::Clock& clock, GiveUp give_up, std::vector<app::Duration> backoff)
    : clock_(clock), give_up_(std::move(give_up)), backoff_(std::move(backoff)) {
    thread_ = std::thread([this] { loop(); });
}

NoticeSender::~NoticeSender() {
    stop();
}

// Drops the queued notices, wakes the thread and waits for it; a send already under way is waited
// for. A second call finds nothing to join. It must not be called on the sender thread, as from a
// channel or the give-up function, because a thread cannot join itself.
void NoticeSender::stop() {
    {
        std::lock_guard lock(mu_);
        // Set under the mutex, so the thread cannot miss it between testing its condition and
        // going to sleep.
        ending_ = true;
        queue_.clear();
    }
    stop_.set();
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void NoticeSender::post(Notice n, std::vector<NoticeChannel> channels) {
    if (channels.empty()) return;
    {
        std::lock_guard lock(mu_);
        // After stop no thread is left to send, so the notice is dropped.
        if (ending_) return;
        queue_.emplace_back(std::move(n), std::move(channels));
    }
    // loop and wait_idle wait on the same condition variable. Waking only one could wake an idle
    // waiter and leave the sender asleep.
    cv_.notify_all();
}

bool NoticeSender::busy() const {
    std::lock_guard lock(mu_);
    return sending_ || !queue_.empty();
}

void NoticeSender::wait_idle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    // Also returns when the limit has passed with work still open; busy tells the two apart.
    cv_.wait_for(lock, limit, [this] { return !sending_ && queue_.empty(); });
}

// The body of the sender thread: it takes one notice at a time, in the order posted, and offers it
// to its channels one after another.
void NoticeSender::loop() {
    std::unique_lock lock(mu_);
    for (;;) {
        cv_.wait(lock, [this] { return ending_ || !queue_.empty(); });
        if (ending_) break;
        auto [notice, channels] = std::move(queue_.front());
        queue_.pop_front();
        // Set under the same lock as the removal, so busy and wait_idle never see an empty queue
        // with no sending while a notice is on its way.
        sending_ = true;
        // Released for the delivery, which can take long with its retries; post and busy would
        // otherwise block.
        lock.unlock();
        for (const auto& ch : channels) {
            if (stop_.is_set()) break;
            deliver(notice, ch);
        }
        lock.lock();
        sending_ = false;
        // Wakes wait_idle, whose condition may hold now.
        cv_.notify_all();
    }
    sending_ = false;
    cv_.notify_all();
}

// Tries the first send at once and once more after each wait. Two waits in the backoff list mean
// at most three sends, and an empty list means one.
void NoticeSender::deliver(const Notice& n, const NoticeChannel& ch) {
    std::string last;
    for (std::size_t attempt = 0;; ++attempt) {
        try {
            ch.send(n);
            return;
        } catch (const std::exception& e) {
            // The text may quote an address or a token, so the channel's secrets are removed
            // before it is kept for the give-up function.
            last = scrub(e.what(), ch.secrets);
        } catch (...) {
            last = "unknown error";
        }
        if (attempt >= backoff_.size() || stop_.is_set()) break;
        // The sleep is given the stop signal, and the check after it prevents another send once
        // stop was called.
        clock_.sleep_for(backoff_[attempt], &stop_);
        if (stop_.is_set()) break;
    }
    // Reached only when no send succeeded, also when stop cut the retries short.
    if (give_up_) {
        try {
            // An exception that left the sender thread would end the program, so whatever this
            // function throws is dropped.
            give_up_(ch.name, last);
        } catch (...) {
        }
    }
}

}  // namespace net
