// One page target on a flat session: navigation, scripts, the page's HTML and text,
// trusted keyboard and mouse input, screenshots, file choosers, lookups, and the close
// event. Thin: every operation is a few protocol commands.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "browser/cdp/keyboard.hpp"
#include "browser/cdp/locator.hpp"
#include "browser/cdp/session.hpp"

namespace cdp {

inline constexpr std::chrono::milliseconds DEFAULT_NAVIGATION_TIMEOUT{90000};

struct Viewport {
    int width = 0;
    int height = 0;
};

// What a page's file chooser asks for.
struct FileChooserRequest {
    bool multiple = false;
};
// Gives the files that answer a file chooser (absolute paths); an empty list leaves the
// chooser unanswered.
using FileChooserHandler =
    std::function<std::vector<std::filesystem::path>(const FileChooserRequest&)>;

class Tab {
  public:
    Tab(Connection& conn, std::string target_id, std::string session_id);
    ~Tab();
    Tab(const Tab&) = delete;
    Tab& operator=(const Tab&) = delete;

    // Enables the domains the tab needs and applies the viewport (when given).
    void init(const std::optional<Viewport>& viewport);

    // Loads the address and waits for its DOMContentLoaded. Throws BrowserError on a
    // network error or when the time-out passes.
    void navigate(const std::string& url,
                  std::chrono::milliseconds timeout = DEFAULT_NAVIGATION_TIMEOUT);
    // Reloads the current document and waits for its DOMContentLoaded.
    void reload(std::chrono::milliseconds timeout = DEFAULT_NAVIGATION_TIMEOUT);
    std::string url();
    // The full current HTML, doctype included.
    std::string content();
    // document.body.innerText ("" without a body).
    std::string body_text();
    // Evaluates an expression in the page (promises awaited); its JSON value.
    Json evaluate(const std::string& expression);
    // Calls a function declaration in the page with JSON arguments; its JSON value.
    Json call_function(const std::string& function_declaration, const Json& args = Json::array());

    // Key presses on the focused element: "Escape", "End", "Enter", "ArrowDown", "Control+A".
    void press(const std::string& key);
    Keyboard& keyboard() { return keyboard_; }
    void mouse_move(double x, double y);
    void mouse_click(double x, double y);
    // Turns the mouse wheel at the mouse's last position (the top-left corner at first).
    // Returns once sent: the page scrolls with its next frame.
    void wheel(double delta_x, double delta_y);
    // PNG bytes of the visible viewport.
    std::string screenshot();

    // The time spent so far in navigate() and reload(): page loads, as opposed to the
    // work of whoever drives the tab.
    std::chrono::nanoseconds loading_time() const { return std::chrono::nanoseconds(loading_ns_); }

    // Answers every file chooser the page opens with the handler's files, until removed.
    void set_file_chooser_handler(FileChooserHandler handler);
    void remove_file_chooser_handler();

    // Lookups (see Locator).
    Locator role(const std::string& role, const std::string& name = "",
                 Match match = Match::contains);
    Locator text(const std::string& text, Match match = Match::contains);
    Locator placeholder(const std::string& text, Match match = Match::contains);
    Locator label(const std::string& text, Match match = Match::contains);
    Locator css(const std::string& selector);
    // The first div[contenteditable='true'].
    Locator editor();
    // Several lookups answered in one round trip: what count() or is_visible() of each
    // would give right now. Throws BrowserError as they would.
    std::vector<int> count_each(const std::vector<Locator>& lookups);
    std::vector<bool> visible_each(const std::vector<Locator>& lookups);

    // True once the tab is gone: closed by the user, by close(), or with the browser.
    bool closed() const;
    // Runs once when the tab goes away (at once when it already has). On the event thread.
    void on_close(std::function<void()> handler);
    // Waits until the tab is gone; true when it is.
    bool wait_closed(std::chrono::milliseconds timeout);
    // Closes the tab. Never throws.
    void close() noexcept;

    const std::string& target_id() const { return target_id_; }
    const Session& session() const { return session_; }
    // Calls a function of the in-page lookup library with JSON arguments. `by_value`
    // false gives the remote object instead of its value.
    Json lib_call(const std::string& fn, const Json& args, std::chrono::milliseconds timeout,
                  bool by_value = true);

  private:
    std::string lib_object(std::chrono::milliseconds timeout);
    // The value list of a library function that answers a list of lookups.
    Json each_lookup(const char* fn, const char* what, const std::vector<Locator>& lookups);
    void forget_lib();
    void mark_closed();
    void wait_dom_content(const std::string& loader_id, const std::string& what,
                          std::chrono::steady_clock::time_point deadline);

    Session session_;
    std::string target_id_;
    Keyboard keyboard_;

    mutable std::mutex mu_;  // guards everything below
    std::condition_variable cv_;
    std::string lib_id_;                 // remote object of the lookup library; "" until made
    long lib_context_ = -1;              // its execution context
    std::set<std::string> dcl_loaders_;  // loaders whose DOMContentLoaded has fired
    bool closed_ = false;
    std::vector<std::function<void()>> close_handlers_;
    double mouse_x_ = 0, mouse_y_ = 0;
    std::optional<Connection::SubscriptionId> chooser_sub_;
    std::vector<Connection::SubscriptionId> subs_;
    std::atomic<long long> loading_ns_{0};
};

}  // namespace cdp
