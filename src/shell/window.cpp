#include "shell/window.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

#include "app/json_util.hpp"
#include "app/logs.hpp"
#include "app/paths.hpp"
#include "bridge/long_call.hpp"
#include "bridge/resources.hpp"
#include "browser/cdp/browser_error.hpp"
#include "browser/cdp/chrome_finder.hpp"
#include "browser/profiles.hpp"
#include "platform/desktop.hpp"
#include "platform/path_text.hpp"
#include "platform/system.hpp"

namespace shell {

using bridge::file_url;
using bridge::LongCallRelease;
using bridge::resource;

std::string_view window_api_script();  // window_api.js, embedded at build time

namespace {

using app::Json;
using namespace std::chrono_literals;

constexpr const char* CALL_BINDING = "__quintvale_call";
// For the window's own test only: QUINT_UI_TEST_SCRIPT names a script file that runs in
// the page after the bridge; what it sends to this binding is printed on standard output.
constexpr const char* TEST_BINDING = "__quintvale_test_report";
constexpr const char* TEST_SCRIPT_ENV = "QUINT_UI_TEST_SCRIPT";
// How long running work gets to notice the stop flags once the window has closed.
constexpr auto STOP_GRACE = 5s;

std::string read_script(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw cdp::BrowserError("cannot read " + p.string());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

Window::Window(Api& api) : api_(api) {
    for (int i = 0; i < BRIDGE_WORKERS; ++i) workers_.emplace_back([this] { worker_loop(); });
}

Window::~Window() {
    close();
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    cv_.notify_all();
    for (auto& w : workers_) w.join();
}

void Window::worker_loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

void Window::open(const std::filesystem::path& page) {
    cdp::LaunchOptions opts;
    // Made like every account's profile: only this user may look in.
    opts.user_data_dir = browser::_profile_dir("_app");
    page_url_ = file_url(page);
    // The front-end is made of JavaScript modules, which Chromium loads from file:// pages
    // only with file access allowed. This profile shows nothing but our own page. The
    // window class names the desktop entry (StartupWMClass), so the task bar shows the
    // program's own name and icon, not the browser's.
    opts.args = {
        "--app=" + page_url_,
        "--window-size=" + std::to_string(WINDOW_WIDTH) + "," + std::to_string(WINDOW_HEIGHT),
        "--allow-file-access-from-files", "--class=quintvale"};
    opts.start_url.clear();
    browser_ = cdp::Browser::launch(opts);
    tab_ = browser_->first_tab();
    fit_to_screen();
    install_bridge();
}

Bounds fit_inside(const Bounds& window, const Bounds& area) {
    Bounds b = window;
    b.width = std::min(window.width, area.width);
    b.height = std::min(window.height, area.height);
    b.left = std::clamp(window.left, area.left, area.left + area.width - b.width);
    b.top = std::clamp(window.top, area.top, area.top + area.height - b.height);
    return b;
}

void Window::fit_to_screen() {
    try {
        auto& conn = browser_->connection();
        const Json found =
            conn.call("Browser.getWindowForTarget", {{"targetId", tab_->target_id()}});
        const Json& at = found["bounds"];
        if (at.value("windowState", "normal") != "normal") return;  // maximized, full screen
        const Json screen = tab_->evaluate(
            "[screen.availLeft || 0, screen.availTop || 0, screen.availWidth, screen.availHeight]");
        if (!screen.is_array() || screen.size() != 4 || screen[2].get<int>() <= 0 ||
            screen[3].get<int>() <= 0)
            return;
        const Bounds now{at.value("left", 0), at.value("top", 0), at.value("width", WINDOW_WIDTH),
                         at.value("height", WINDOW_HEIGHT)};
        const Bounds fit = fit_inside(now, {screen[0].get<int>(), screen[1].get<int>(),
                                            screen[2].get<int>(), screen[3].get<int>()});
        if (fit == now) return;
        conn.call("Browser.setWindowBounds", {{"windowId", found["windowId"]},
                                              {"bounds",
                                               {{"left", fit.left},
                                                {"top", fit.top},
                                                {"width", fit.width},
                                                {"height", fit.height}}}});
    } catch (const std::exception&) {
        // The window stays where the browser put it; it is still usable.
        app::log_error("fitting the window to the screen", std::current_exception());
    }
}

void Window::install_bridge() {
    const auto& session = tab_->session();
    // The binding exists in every document the window shows. Only the main document of
    // our own page may reach the Api: not a frame inside it, and not a web page the window
    // might be sent to.
    session.subscribe("Runtime.executionContextCreated", [this](const Json& p) {
        const Json& ctx = p["context"];
        const Json aux = ctx.value("auxData", Json::object());
        if (!aux.value("isDefault", false) || aux.value("frameId", "") != tab_->target_id()) return;
        std::lock_guard lock(caller_mu_);
        main_context_ = ctx.value("id", -1L);
    });
    session.subscribe("Page.frameNavigated", [this](const Json& p) {
        const Json& frame = p["frame"];
        if (frame.value("id", "") != tab_->target_id()) return;
        std::lock_guard lock(caller_mu_);
        main_url_ = frame.value("url", "");
    });
    session.subscribe("Runtime.bindingCalled", [this](const Json& p) { on_binding(p); });
    session.call("Runtime.addBinding", {{"name", CALL_BINDING}});
    session.call("Page.addScriptToEvaluateOnNewDocument",
                 {{"source", std::string(window_api_script())}});
    if (auto test_script = platform::env(TEST_SCRIPT_ENV); test_script && !test_script->empty()) {
        session.call("Runtime.addBinding", {{"name", TEST_BINDING}});
        session.call("Page.addScriptToEvaluateOnNewDocument",
                     {{"source", read_script(platform::u8path(*test_script))}});
    }
    // The page started loading with the window; load it again so that its own scripts
    // find the bridge in place from their first line.
    tab_->reload();
}

void Window::on_binding(const Json& params) {
    const std::string name = params.value("name", "");
    const std::string payload = params.value("payload", "");
    if (name == TEST_BINDING) {
        std::cout << "ui-test: " << payload << std::endl;
        return;
    }
    if (name != CALL_BINDING) return;
    long context = params.value("executionContextId", -1L);
    if (!trusted_caller(context)) return;
    auto parsed = app::parse_outside_json(payload);
    Json msg = std::move(parsed.value);
    if (!msg.is_object() || !msg.contains("id")) {
        // An undecodable call (a lone surrogate, nesting too deep) still gets its answer,
        // so that the page's promise settles: the id leads every message the page sends.
        static const std::regex leading_id(R"(^\{"id":(\d{1,15})[,}])");
        std::smatch m;
        if (!std::regex_search(payload, m, leading_id)) return;
        std::string why = parsed.error.empty() ? "is not a call" : parsed.error;
        CallResult refusal{Json{{"ok", false}, {"reason", "the call could not be read: it " + why}},
                           true};
        std::lock_guard lock(mu_);
        jobs_.push_back([this, context, id = Json(std::stoll(m[1].str())), refusal] {
            deliver(context, id, refusal);
        });
        cv_.notify_one();
        return;
    }
    std::lock_guard lock(mu_);
    jobs_.push_back([this, context, msg = std::move(msg)] {
        const LongCallRelease release;
        CallResult result;
        try {
            result = api_.call(msg.value("name", ""),
                               msg.contains("args") ? msg["args"] : Json::array());
        } catch (...) {
            app::log_error("bridge call " + msg.value("name", ""), std::current_exception());
            result = {
                Json{{"ok", false}, {"reason", app::exception_message(std::current_exception())}},
                true};
        }
        deliver(context, msg["id"], result);
    });
    cv_.notify_one();
}

bool Window::trusted_caller(long context_id) {
    std::lock_guard lock(caller_mu_);
    std::string url = main_url_.substr(0, main_url_.find_first_of("?#"));
    return context_id == main_context_ && url == page_url_;
}

void Window::deliver(long context_id, const Json& id, const CallResult& result) {
    try {
        tab_->session().call(
            "Runtime.callFunctionOn",
            {{"functionDeclaration",
              "function(id, ok, value) { window.__quintvale_deliver(id, ok, value); }"},
             {"executionContextId", context_id},
             {"arguments",
              Json::array(
                  {{{"value", id}}, {{"value", !result.failed}}, {{"value", result.value}}})},
             {"returnByValue", true}});
    } catch (const cdp::BrowserError&) {
        // The page that asked has gone (reloaded or closed); nobody waits for the answer.
    }
}

void Window::wait_closed() {
    while (browser_ && browser_->connected() && !tab_->wait_closed(200ms)) {
    }
}

void Window::bring_forward() noexcept {
    try {
        auto& conn = browser_->connection();
        const Json found =
            conn.call("Browser.getWindowForTarget", {{"targetId", tab_->target_id()}});
        if (found["bounds"].value("windowState", "normal") == "minimized")
            conn.call("Browser.setWindowBounds",
                      {{"windowId", found["windowId"]}, {"bounds", {{"windowState", "normal"}}}});
        tab_->session().call("Page.bringToFront");
    } catch (const std::exception&) {
        app::log_error("bringing the window forward", std::current_exception());
    }
}

void Window::close() noexcept {
    if (browser_) browser_->close();
}

std::string chrome_missing_text(const std::string& detail) {
#ifdef _WIN32
    // Microsoft Edge, which Windows brings along, serves when Chrome is missing.
    return "Quintvale shows its window in Google Chrome (or Microsoft Edge) and drives it to "
           "post, but neither Google Chrome nor Microsoft Edge was found on this computer.\n\n"
           "Install Google Chrome from " +
           std::string(CHROME_DOWNLOAD_URL) + " and start Quintvale again.\n\n(" + detail + ")";
#else
    return "Quintvale shows its window in Google Chrome and drives Chrome to post, but no Chrome "
           "was found on this computer.\n\nInstall Google Chrome from " +
           std::string(CHROME_DOWNLOAD_URL) + " and start Quintvale again.\n\n(" + detail + ")";
#endif
}

int run_window(Api& api) {
    // Never destroyed: a bridge call may still block in a native picker when the window
    // closes, and the process ends right after this returns.
    if (!platform::has_desktop_session()) {
        std::cerr << "quintvale: the window needs a desktop session (DISPLAY and WAYLAND_DISPLAY "
                     "are unset); `quintvale call` and `quintvale run-once` work without one\n";
        return 1;
    }
    platform::leave_own_console();
    // Without a browser there is no window to say so in: a message box does, with where
    // to get one.
    try {
        cdp::find_chrome();
    } catch (const cdp::BrowserError& e) {
        std::cerr << "quintvale: " << e.what() << "\n";
        platform::show_error_box("Quintvale", chrome_missing_text(e.what()));
        return 1;
    }
    const auto page = resource({"web", "index.html"});
    if (std::error_code ec; !std::filesystem::exists(page, ec)) {
        std::string text = "Quintvale's own files are missing: " + platform::path_text(page) +
                           " is not there. Install Quintvale again, or keep the \"web\" folder "
                           "beside " +
                           platform::path_text(platform::executable_dir()) + ".";
        std::cerr << "quintvale: " << text << "\n";
        platform::show_error_box("Quintvale", text);
        return 1;
    }
    auto* window = new Window(api);
    try {
        window->open(page);
    } catch (const cdp::BrowserError& e) {
        std::cerr << "quintvale: cannot open the window: " << e.what() << "\n";
        app::log_error("window", std::current_exception());
        platform::show_error_box("Quintvale",
                                 std::string("Quintvale cannot open its window: ") + e.what());
        return 1;
    }
    api.set_window(window);
    api.updates().startup_update_check();
    window->wait_closed();

    api.posting_slot().stop_event().set();
    api.aux_slot().stop_event().set();
    auto deadline = std::chrono::steady_clock::now() + STOP_GRACE;
    while ((api.posting_slot().busy() || api.aux_slot().busy()) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    window->close();
    return 0;
}

}  // namespace shell
