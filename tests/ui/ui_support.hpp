// The window's own tests: the real window (Api + app window on web/index.html) against the
// practice site, driven like a user through the DevTools client, with screenshots.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/clock.hpp"
#include "app/json.hpp"
#include "bridge/api.hpp"
#include "browser/cdp/tab.hpp"
#include "shell/window.hpp"

namespace ui_tests {

// The real clock, fifty times faster for the engine's waits: a one-minute gap between
// two posts passes in about a second, with the times shown staying plausible.
class QuickClock : public app::Clock {
  public:
    app::TimePoint now() override;
    void sleep_for(app::Duration d, app::Event* wake) override;

  private:
    std::mutex mu_;  // guards ahead_
    app::Duration ahead_{0};
};

class WindowTest : public ::testing::Test {
  protected:
    // Writes `config` as the data folder's configuration, then opens the window on it.
    void open_window(const app::Json& config);
    void TearDown() override;

    // Evaluates an expression in the window's page (promises awaited).
    app::Json js(const std::string& expression);
    // Waits until the expression is truthy; false when the time passed.
    bool wait_js(const std::string& expression,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20));
    void click(const std::string& css);
    void fill(const std::string& css, const std::string& text);
    std::string text(const std::string& css);
    // Reloads the window's page and waits until it has drawn its state.
    void reload();
    // Saves the window as build/ui-screenshots/<name>-1360x860.png and -1024x640.png, and
    // checks that the page never needs a horizontal scroll bar at either size.
    void screenshots(const std::string& name);
    // Errors the page reported (uncaught exceptions, console.error).
    std::vector<std::string> page_errors();

    // Opens the window on the practice account "Ayesha" with its first page posting reels
    // from `folder`, `per_day` a day (`extra` added to the configuration), and logs the
    // account's profile in. Gives the page's id.
    std::string open_practice_reels(const std::filesystem::path& folder, int per_day,
                                    const app::Json& extra = app::Json::object());
    // The window's "now" as the history file writes it (YYYY-mm-dd HH:MM:SS).
    std::string history_now();
    // Appends one row (without its line end) to the history file, as a run writes it.
    void append_history_row(const std::string& row);

    // The daily schedule the window's Settings installed ("" for none): a stand-in.
    std::string schedule_times;
    std::unique_ptr<bridge::Api> api;
    std::unique_ptr<shell::Window> window;
    std::shared_ptr<cdp::Tab> tab;
    QuickClock clock;

  private:
    void wait_drawn();
    std::mutex errors_mu_;  // guards errors_
    std::vector<std::string> errors_;
};

// The practice account whose profile the posting tests log in, and that login: the
// account's profile holds a login of the practice site, as after a login by hand.
inline constexpr const char* PRACTICE_USER = "100001";
void log_in_practice_profile();
// The practice account's page `page_id` posting reels at once from `folder`, `per_day` a day.
app::Json practice_reel_page(const std::string& page_id, const std::string& folder, int per_day);

// A configuration of `accounts` accounts with `per_account` pages each.
app::Json many_pages(int accounts, int per_account);

}  // namespace ui_tests
