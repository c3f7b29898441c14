// Notices: what a run (or the day) came to, told to the user away from the window, and the
// channels that carry it: a webhook (JSON with a Slack/Discord-compatible text field), a
// Telegram bot, e-mail over SMTP and the desktop's own notifications. A notice is made from
// the run's outcome (counters, failure list, history rows), never from log lines; it is sent
// on a background thread, retried a few times, and never delays or fails the run.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/clock.hpp"
#include "app/event.hpp"
#include "app/json.hpp"

namespace net {

// One file (or text post) of a run that did not go out as it should: its history row.
struct NoticeItem {
    std::string page, kind, file;
    std::string status;  // "failed" or "unconfirmed"
    std::string reason;
};

// An account or page that was left out, or a red check of the site, with why.
struct NoticeEntry {
    std::string name, reason;
};

// What a posting run came to, as far as a notice needs it.
struct RunOutcome {
    int posted = 0, failed = 0, unconfirmed = 0;
    std::vector<NoticeItem> items;      // failed and unconfirmed rows of the run, in order
    std::vector<NoticeEntry> accounts;  // accounts left out (logged out, checkpoint, ...)
    std::vector<NoticeEntry> pages;     // pages left out (suspended, restricted, ...)
    std::vector<NoticeEntry> site_red;  // a red check of the site (account / kind: step)
};

// A notice ready for every channel: a title, the plain text, and the documented JSON.
struct Notice {
    std::string event;  // "run", "check_site", "digest" or "test"
    std::string title;
    std::string text;  // several lines
    app::Json data;    // the webhook's body (without "text"/"content", added when sent)
};

// Lines of one list a notice shows in full; the rest is counted.
inline constexpr std::size_t NOTICE_LIST_MAX = 10;

// A failure reason that says the site changed under a flow (such rows are told apart).
bool is_site_change(std::string_view reason);

// The notice for a run, or none when it went as it should (nothing failed, held or left out).
std::optional<Notice> run_notice(const RunOutcome& outcome);
// The notice for a check of the site with red results (none when all were green).
std::optional<Notice> check_site_notice(const std::vector<NoticeEntry>& red);

// One page's line of the daily digest.
struct DigestPage {
    std::string page;
    int posted = 0, failed = 0, held = 0;
    std::string next_post;  // "YYYY-MM-DD HH:MM", "now" or "" when nothing is queued
};
Notice digest_notice(const std::string& day, const std::vector<DigestPage>& pages);
// The notice "Send a test notice" sends.
Notice test_notice();

// The JSON body a webhook receives: `data` with "text" (and "content", Discord's name for
// it, cut to Discord's 2000 characters) holding the plain text.
std::string webhook_body(const Notice& n);

// True when a host names this computer (127.0.0.0/8, ::1, localhost).
bool is_loopback_host(std::string_view host);
// The host of an http(s) address ("" when it is none).
std::string url_host(std::string_view url);
// "" when the address may be used for notices: https, or http to this computer only;
// otherwise the reason it is refused.
std::string notice_url_refusal(std::string_view url);

// The Bot API's origin: QUINT_TELEGRAM_ORIGIN, or https://api.telegram.org.
std::string telegram_origin();

struct EmailSettings {
    std::string server;
    int port = 587;  // 465: SMTPS (TLS from the start); any other: STARTTLS
    std::string user, password, from;
    std::vector<std::string> to;
};

// Each sender throws std::runtime_error with a text free of the channel's secrets.
void send_webhook(const std::string& url, const Notice& n);
void send_telegram(const std::string& origin, const std::string& token, const std::string& chat_id,
                   const Notice& n);
void send_email(const EmailSettings& s, const Notice& n);
// The whole message e-mail sends (headers and body), CR LF line ends.
std::string email_message(const EmailSettings& s, const Notice& n, app::TimePoint when);

// One way out for a notice; `send` throws on failure. `secrets` are scrubbed from every
// error text before it is kept or shown.
struct NoticeChannel {
    std::string name;
    std::function<void(const Notice&)> send;
    std::vector<std::string> secrets;
};

// Replaces every secret in `text` by "***".
std::string scrub(std::string text, const std::vector<std::string>& secrets);

// Sends notices on a thread of its own, one after another. A channel that fails is tried
// again after each wait of `backoff` (slept on the clock, waking at once when the sender
// ends); after the last it is given up and `give_up(channel, error)` is called.
class NoticeSender {
  public:
    using GiveUp = std::function<void(const std::string& channel, const std::string& error)>;
    NoticeSender(app::Clock& clock, GiveUp give_up,
                 std::vector<app::Duration> backoff = {
                     std::chrono::seconds(5), std::chrono::seconds(20), std::chrono::seconds(60)});
    // Ends the thread; notices not yet sent are dropped.
    ~NoticeSender();
    NoticeSender(const NoticeSender&) = delete;
    NoticeSender& operator=(const NoticeSender&) = delete;

    // Queues a notice for the channels; returns at once.
    void post(Notice n, std::vector<NoticeChannel> channels);
    // True while a notice is queued or being sent.
    bool busy() const;
    // Waits (real time) until nothing is queued or being sent, or `limit` has passed.
    void wait_idle(std::chrono::milliseconds limit);
    void stop();

  private:
    void loop();
    void deliver(const Notice& n, const NoticeChannel& ch);

    app::Clock& clock_;
    GiveUp give_up_;
    std::vector<app::Duration> backoff_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::pair<Notice, std::vector<NoticeChannel>>> queue_;
    bool sending_ = false;
    bool ending_ = false;
    app::Event stop_;
    std::thread thread_;
};

}  // namespace net
