#include "bridge/log_stream.hpp"

#include "app/logs.hpp"

namespace bridge {

void LogStream::log(std::string_view msg) {
    log_as("", msg);
}

void LogStream::log_as(std::string_view who, std::string_view msg) {
    // The window, the CLI and "app.log" all get the line in the user's language: the file
    // holds what the user was shown. The line is translated without its account and page.
    std::string text = app::translate(msg, language_.load());
    if (!who.empty()) text = std::string(who) + " " + text;
    std::string line = "[" + app::local_time_text("%H:%M:%S") + "] ";
    line += text;
    {
        std::lock_guard lock(lines_mu_);
        for (const auto& [id, fn] : listeners_) fn(line);
        lines_.push_back(std::move(line));
    }
    app::append_app_log(text);
}

int LogStream::add_listener(std::function<void(const std::string&)> fn) {
    std::lock_guard lock(lines_mu_);
    listeners_[++next_listener_] = std::move(fn);
    return next_listener_;
}

void LogStream::remove_listener(int id) {
    std::lock_guard lock(lines_mu_);
    listeners_.erase(id);
}

std::vector<std::string> LogStream::take_lines() {
    std::vector<std::string> lines;
    std::lock_guard lock(lines_mu_);
    lines.swap(lines_);
    return lines;
}

void LogStream::set_status(std::string text, std::string tone) {
    std::lock_guard lock(status_mu_);
    status_text_ = std::move(text);
    status_tone_ = std::move(tone);
}

app::Json LogStream::status() const {
    std::lock_guard lock(status_mu_);
    // Translated on reading, so a language change also reaches a status set earlier, unlike lines
    // already buffered.
    return app::Json{{"text", app::translate(status_text_, language_.load())},
                     {"tone", status_tone_}};
}

}  // namespace bridge
