// The program's window: the front-end page in a Chrome app window on its own profile,
// with the Api exposed to the page's scripts as `window.api` over the DevTools pipe (no
// network port). Each call runs on a worker thread; its JSON result resolves the page's
// promise. The window's life is the program's.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/json.hpp"
#include "bridge/api.hpp"
#include "bridge/file_url.hpp"
#include "browser/cdp/browser.hpp"

namespace shell {

using bridge::Api;
using bridge::CallResult;

inline constexpr int WINDOW_WIDTH = 1360;
inline constexpr int WINDOW_HEIGHT = 860;
// How many bridge calls may run at once (a native picker blocks its worker).
inline constexpr int BRIDGE_WORKERS = 4;

// A window's place on the screen, in screen pixels.
struct Bounds {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const Bounds&) const = default;
};
// `window` moved and, when too large, shrunk to lie inside `area` (the screen's area free
// of task bars), so that no part of it opens off the screen.
Bounds fit_inside(const Bounds& window, const Bounds& area);

class Window : public bridge::WindowControl {
  public:
    explicit Window(Api& api);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Opens the page in the app window and connects the bridge. Throws cdp::BrowserError
    // when the browser cannot be started.
    void open(const std::filesystem::path& page);
    // Waits until the user closes the window.
    void wait_closed();
    // Closes the window (if open) and its browser. Never throws.
    void close() noexcept override;
    // Shows the window (restored when minimized) in front of the others, as far as the
    // desktop lets a program do that. Never throws.
    void bring_forward() noexcept override;
    // The window's page, for the window's own tests (they drive it like a user).
    std::shared_ptr<cdp::Tab> tab() const { return tab_; }

  private:
    void install_bridge();
    // Moves the window inside the screen it is on (a screen smaller than the window, or a
    // position remembered from a larger screen).
    void fit_to_screen();
    void on_binding(const app::Json& params);
    // True when a binding call comes from the main document of our own page.
    bool trusted_caller(long context_id);
    void deliver(long context_id, const app::Json& id, const CallResult& result);
    void worker_loop();

    Api& api_;
    std::unique_ptr<cdp::Browser> browser_;
    std::shared_ptr<cdp::Tab> tab_;

    std::string page_url_;  // the front-end's address

    std::mutex caller_mu_;  // guards main_context_ and main_url_
    long main_context_ = -1;
    std::string main_url_;

    std::mutex mu_;  // guards jobs_ and stopping_
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

// Where a user without Chrome gets it.
inline constexpr const char* CHROME_DOWNLOAD_URL = "https://www.google.com/chrome/";
// What the message box says when no Chrome is found; `detail` says where it was looked for.
std::string chrome_missing_text(const std::string& detail);

// The window half of `main`: opens the window on the front-end, hands it to the Api,
// starts the update check and returns when the window has closed (after giving running
// work a few seconds to notice the stop flags). Gives the exit status.
int run_window(Api& api);

}  // namespace shell
