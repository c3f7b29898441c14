// The log stream of the window and the CLI: stamped log lines kept for the next poll and
// handed to listeners, the status line, and the language both are shown in.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalog.hpp"
#include "app/json.hpp"

namespace bridge {

class LogStream {
  public:
    // Translates a line into the user's language, stamps it with the time, hands it to every
    // listener and keeps it for the next take_lines(); "app.log" gets it too.
    void log(std::string_view msg);
    // The same for a line of one account's turn: `who` (engine::log_who) stands before it.
    void log_as(std::string_view who, std::string_view msg);
    // Every log line, stamped as take_lines() gives it, also goes to each listener while it
    // is registered (the data-folder owner streams them to calls forwarded to it).
    int add_listener(std::function<void(const std::string&)> fn);
    void remove_listener(int id);
    // The lines logged since the last call, oldest first.
    std::vector<std::string> take_lines();

    void set_status(std::string text, std::string tone = "muted");
    // The status line as the window shows it: `text` in the user's language, `tone`.
    app::Json status() const;

    // The language of the log, the status line and the refusals.
    app::Language language() const { return language_.load(); }
    void set_language(app::Language lang) { language_ = lang; }

  private:
    // A copy of the configured language: log() runs inside configuration updates too, so
    // it cannot take the configuration's lock to read it.
    std::atomic<app::Language> language_{app::Language::en};

    std::mutex lines_mu_;  // guards lines_, listeners_ and next_listener_
    std::vector<std::string> lines_;
    std::map<int, std::function<void(const std::string&)>> listeners_;
    int next_listener_ = 0;

    mutable std::mutex status_mu_;  // guards status_text_ and status_tone_ (replaced together)
    std::string status_text_ = "Idle";
    std::string status_tone_ = "muted";
};

}  // namespace bridge
