// The notices' commands (set_notices, test_notice), what get_state shows of them, and the
// hooks that turn a posting run's outcome, a red site check and the day into notices.
//
// Stored in the configuration under "notices": "webhook" (the address, protected: a
// webhook's address is its secret), "telegram" {"token" (protected), "chat_id"}, "email"
// {"server", "port", "user", "password" (protected), "from", "to" (list)}, "digest"
// ("HH:MM" or absent) and "digest_last" (the day the last digest went). Desktop notices are
// the `desktop_notify` setting. Secrets are protected the way page tokens are and never
// reach a log line, errors.log or get_state.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/event.hpp"
#include "app/json.hpp"
#include "bridge/api_context.hpp"
#include "engine/engine.hpp"
#include "net/notices.hpp"

namespace bridge {

using app::Json;

// The notices part of the state snapshot: every setting, each secret only as "..._set".
Json notices_state(const Json& cfg);

class NoticeCommands {
  public:
    NoticeCommands(ApiContext& ctx, engine::Engine& engine);
    ~NoticeCommands();
    NoticeCommands(const NoticeCommands&) = delete;
    NoticeCommands& operator=(const NoticeCommands&) = delete;

    // Stores the channels given (a key left out keeps what is stored; a secret left out or
    // null keeps the stored secret, "" clears it). Refuses an address that is not https
    // (http only to this computer) and malformed tokens, ids and e-mail addresses.
    Json set_notices(const Json& settings);
    // Sends a test notice through every channel set, once each, and says how each went.
    Json test_notice();

    // Called as a posting run starts and ends (with the run's counters). Queues the run's
    // notice when there is one and returns whether the desktop channel carries it.
    void run_started();
    bool run_done(int posted, int failed, int skipped);
    // The hook for a check of the site: queues one notice for its red results.
    void check_site_done(const std::vector<net::NoticeEntry>& red);
    // Sends the daily digest when its time of the day has come and it did not go today.
    // The digest timer calls it twice a minute; tests call it with their clock.
    bool digest_tick();
    // What the digest lists as a page's next post: the queue preview (set by the Api).
    void set_preview(std::function<Json()> preview) { preview_ = std::move(preview); }

    bool busy() const { return sender_.busy(); }
    void wait_idle(std::chrono::milliseconds limit) { sender_.wait_idle(limit); }
    void end_threads();

  private:
    struct Settings;
    Settings load() const;
    std::vector<net::NoticeChannel> channels(const Settings& s, bool with_desktop) const;
    void send(net::Notice n, bool with_desktop);
    void start_digest_timer();
    std::filesystem::path history_file();

    ApiContext& ctx_;
    engine::Engine& engine_;
    net::NoticeSender sender_;
    std::function<Json()> preview_;

    std::mutex run_mu_;  // guards the run's start mark
    std::uintmax_t history_offset_ = 0;
    bool history_existed_ = false;

    std::mutex digest_mu_;  // makes "due, not sent today, mark it sent" one step
    app::Event digest_stop_;
    std::thread digest_thread_;
    std::atomic<bool> digest_started_{false};
};

}  // namespace bridge
