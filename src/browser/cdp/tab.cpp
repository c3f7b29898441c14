/*
 * Drives one browser tab over a DevTools session. Commands go out through session_, while the
 * events that init() subscribes to change the state guarded by mu_ (loaders seen, the cached
 * library object, the closed flag) and cv_ wakes the waits on it. Lookups are JSON queries held by
 * Locators; lib_call() runs named functions of a script library in an isolated world, which is
 * built on first use and again after its context is lost. init() has to run before a navigation,
 * whose wait relies on its subscriptions.
 */
#include "browser/cdp/tab.hpp"

#include <thread>

#include "browser/cdp/base64.hpp"
#include "browser/cdp/browser_error.hpp"
#include "browser/cdp/chrome_messages.hpp"
#include "browser/cdp/script_sources.hpp"

namespace cdp {

namespace {

// The isolated world in which the lookup library runs: the page's own scripts cannot
// see it, and a page that redefines built-ins cannot change what it does.
constexpr const char* WORLD_NAME = "__quintvale_lookup";

// The exception's own description says more than the general text, so it comes first. lib_call()
// also searches the result for signs of a lost context.
std::string exception_text(const Json& details) {
    if (details.contains("exception") && details["exception"].contains("description"))
        return details["exception"]["description"].get<std::string>();
    return details.value("text", std::string("script error"));
}

// Adds the time from its construction to its end to a counter.
class Timed {
  public:
    explicit Timed(std::atomic<long long>& total) : total_(total) {}
    // Runs when the scope is left by a throw too, so a load that fails or times out is counted as
    // well.
    ~Timed() {
        total_ += std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now() - start_)
                      .count();
    }
    Timed(const Timed&) = delete;
    Timed& operator=(const Timed&) = delete;

  private:
    std::atomic<long long>& total_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// A script that throws still gives an ordinary reply, with exceptionDetails in it, so that case is
// turned into a BrowserError here. A result without "value", such as undefined, becomes JSON null.
Json value_of(const Json& reply, const std::string& what) {
    if (reply.contains("exceptionDetails"))
        throw BrowserError(what + ": " + exception_text(reply["exceptionDetails"]));
    const Json& r = reply["result"];
    return r.contains("value") ? r["value"] : Json();
}

}  // namespace

Tab::Tab(Connection& conn, std::string target_id, std::string session_id)
    : session_(conn, std::move(session_id)),
      target_id_(std::move(target_id)),
      keyboard_(session_) {}

// The handlers capture `this`, so they are taken off the connection, which outlives the tab's
// members. The file chooser's subscription is held apart from subs_ because it can be replaced or
// removed during the tab's life.
Tab::~Tab() {
    auto& conn = session_.connection();
    for (auto id : subs_) conn.unsubscribe(id);
    if (chooser_sub_) conn.unsubscribe(*chooser_sub_);
}

void Tab::init(const std::optional<Viewport>& viewport) {
    auto& conn = session_.connection();
    subs_.push_back(session_.subscribe("Page.lifecycleEvent", [this](const Json& p) {
        // The main frame has the same id as the tab's target, so this comparison drops the events
        // of iframes.
        if (p.value("name", "") != "DOMContentLoaded" || p.value("frameId", "") != target_id_)
            return;
        std::lock_guard lock(mu_);
        // Loaders are collected in a set because the event may come before the reply that names
        // its loader: wait_dom_content() then finds it there and returns at once.
        dcl_loaders_.insert(p.value("loaderId", ""));
        cv_.notify_all();
    }));
    subs_.push_back(session_.subscribe("Runtime.executionContextsCleared",
                                       [this](const Json&) { forget_lib(); }));
    subs_.push_back(session_.subscribe("Runtime.executionContextDestroyed", [this](const Json& p) {
        std::lock_guard lock(mu_);
        // The default of -2 differs from the -1 that stands for "no library", so an event without
        // an id never matches.
        if (p.value("executionContextId", -2L) == lib_context_) {
            lib_id_.clear();
            lib_context_ = -1;
        }
    }));
    subs_.push_back(
        session_.subscribe("Inspector.detached", [this](const Json&) { mark_closed(); }));
    // One closing can be reported by several of these events and by the end of the connection;
    // mark_closed() acts on the first and ignores the rest.
    subs_.push_back(conn.subscribe("Target.targetDestroyed", "", [this](const Json& p) {
        if (p.value("targetId", "") == target_id_) mark_closed();
    }));
    subs_.push_back(conn.subscribe("Target.detachedFromTarget", "", [this](const Json& p) {
        if (p.value("sessionId", "") == session_.id()) mark_closed();
    }));
    subs_.push_back(conn.on_close([this] { mark_closed(); }));

    // Enabled only after the handlers are in place, since events may follow at once and would
    // otherwise be missed.
    session_.call("Page.enable");
    session_.call("Page.setLifecycleEventsEnabled", {{"enabled", true}});
    session_.call("Runtime.enable");
    // Focus behaves as in a focused window even when the window is off-screen or covered,
    // so typing reaches the element that was focused.
    session_.call("Emulation.setFocusEmulationEnabled", {{"enabled", true}});
    // Without a viewport the window keeps its own size. With one, screen and page get the same
    // size, and scale 1 makes one CSS pixel one pixel of the screenshot.
    if (viewport) {
        session_.call("Emulation.setDeviceMetricsOverride",
                      {{"width", viewport->width},
                       {"height", viewport->height},
                       {"deviceScaleFactor", 1},
                       {"mobile", false},
                       {"screenWidth", viewport->width},
                       {"screenHeight", viewport->height},
                       {"screenOrientation", {{"angle", 0}, {"type", "landscapePrimary"}}}});
    }
}

// Takes a point in time, not a duration, because the caller has already spent part of its timeout
// on the command: of 30 seconds, a reply after 4 leaves 26 for this wait. A closing ends the wait
// too and is tested first, so it is reported as TargetClosed and not as a timeout.
void Tab::wait_dom_content(const std::string& loader_id, const std::string& what,
                           std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mu_);
    bool ok = cv_.wait_until(lock, deadline,
                             [&] { return closed_ || dcl_loaders_.count(loader_id) > 0; });
    if (closed_) throw TargetClosed(what + ": the tab was closed");
    if (!ok) throw TimeoutError(what + ": DOMContentLoaded did not come in time");
}

void Tab::navigate(const std::string& url, std::chrono::milliseconds timeout) {
    Timed timed(loading_ns_);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string what = "navigate to " + url;
    Json r;
    try {
        r = session_.call("Page.navigate", {{"url", url}}, timeout);
    } catch (const BrowserError& e) {
        throw_like(e, what + ": " + e.what());
    }
    // A load that fails, for example on a name that does not resolve, is not a failed command: the
    // reply is ordinary and carries errorText.
    if (r.contains("errorText") && !r["errorText"].get<std::string>().empty())
        throw BrowserError(what + ": " + r["errorText"].get<std::string>());
    if (!r.contains("loaderId")) return;  // same-document navigation: nothing to load
    wait_dom_content(r["loaderId"].get<std::string>(), what, deadline);
}

void Tab::reload(std::chrono::milliseconds timeout) {
    Timed timed(loading_ns_);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Page.reload gives no loader id, so wait for the next main-frame commit's loader.
    std::string loader;
    // Subscribed before the command is sent, because the commit may come before the reply to
    // Page.reload.
    auto sub = session_.subscribe("Page.frameNavigated", [this, &loader](const Json& p) {
        const Json& f = p["frame"];
        if (f.value("id", "") != target_id_) return;
        std::lock_guard lock(mu_);
        loader = f.value("loaderId", "");
        cv_.notify_all();
    });
    // The handler writes to the local `loader`, so the subscription must be gone before this
    // function is left, by a throw as well.
    try {
        session_.call("Page.reload", Json::object(), timeout);
        std::string got;
        {
            std::unique_lock lock(mu_);
            // A closing ends this wait with `loader` perhaps still empty. That is no special case
            // here: wait_dom_content() looks at closed_ first and throws TargetClosed.
            if (!cv_.wait_until(lock, deadline, [&] { return closed_ || !loader.empty(); }))
                throw TimeoutError("reload: the page did not commit in time");
            got = loader;
        }
        session_.connection().unsubscribe(sub);
        wait_dom_content(got, "reload", deadline);
    } catch (...) {
        session_.connection().unsubscribe(sub);
        throw;
    }
}

// This and the next two ask the library in its isolated world, unlike evaluate(), which runs among
// the page's own scripts.
std::string Tab::url() {
    return lib_call("url", Json::array(), DEFAULT_COMMAND_TIMEOUT).get<std::string>();
}
std::string Tab::content() {
    return lib_call("html", Json::array(), DEFAULT_COMMAND_TIMEOUT).get<std::string>();
}
std::string Tab::body_text() {
    return lib_call("bodyText", Json::array(), DEFAULT_COMMAND_TIMEOUT).get<std::string>();
}

// The result is copied back as JSON and a promise is awaited first, so the expression has to end
// in plain data and not in a DOM node or a function.
Json Tab::evaluate(const std::string& expression) {
    Json r = session_.call(
        "Runtime.evaluate",
        {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
    return value_of(r, "evaluate");
}

// Runtime.callFunctionOn needs an object to call on, so a handle to globalThis is fetched first
// and becomes the function's `this`. The arguments travel as JSON values beside the source, so
// quotes in them need no escaping.
Json Tab::call_function(const std::string& function_declaration, const Json& args) {
    Json global = session_.call("Runtime.evaluate", {{"expression", "globalThis"}});
    std::string object_id = global["result"].value("objectId", "");
    Json arguments = Json::array();
    for (const auto& a : args) arguments.push_back({{"value", a}});
    Json r = session_.call("Runtime.callFunctionOn", {{"functionDeclaration", function_declaration},
                                                      {"objectId", object_id},
                                                      {"arguments", arguments},
                                                      {"returnByValue", true},
                                                      {"awaitPromise", true}});
    // Released before value_of(), which may throw, so the handle is given up after a script error
    // too. Nobody waits for the reply.
    session_.send("Runtime.releaseObject", {{"objectId", object_id}});
    return value_of(r, "evaluate");
}

// Returns the handle of the lookup library, building it when none is cached. The lock is not held
// during the calls, so the event handlers that need mu_ can run meanwhile. The timeout applies to
// each of the two calls, not to their sum.
std::string Tab::lib_object(std::chrono::milliseconds timeout) {
    {
        std::lock_guard lock(mu_);
        if (!lib_id_.empty()) return lib_id_;
    }
    // "grantUniveralAccess" is the protocol's own spelling; a corrected one would not name its
    // field.
    Json world = session_.call(
        "Page.createIsolatedWorld",
        {{"frameId", target_id_}, {"worldName", WORLD_NAME}, {"grantUniveralAccess", true}},
        timeout);
    long context = world.value("executionContextId", -1L);
    // No returnByValue here: the library must stay in the page, and only a handle to it comes
    // back. contextId is what puts it into the isolated world.
    Json lib = session_.call(
        "Runtime.evaluate", {{"expression", std::string(locator_script())}, {"contextId", context}},
        timeout);
    if (lib.contains("exceptionDetails"))
        throw BrowserError("lookup library: " + exception_text(lib["exceptionDetails"]));
    std::string id = lib["result"].value("objectId", "");
    std::lock_guard lock(mu_);
    // Stored together, since the context id tells the destroyed event whether this handle is the
    // one that died.
    lib_id_ = id;
    lib_context_ = context;
    return id;
}

void Tab::forget_lib() {
    std::lock_guard lock(mu_);
    lib_id_.clear();
    lib_context_ = -1;
}

// Calls one library function by name. The name goes first in the arguments and the wrapper looks
// it up on `this`, the library: "countEach" with [qs] is sent as the two values "countEach" and
// qs. With by_value false the caller gets the description of the remote object instead of its
// value.
Json Tab::lib_call(const std::string& fn, const Json& args, std::chrono::milliseconds timeout,
                   bool by_value) {
    Json arguments = Json::array({{{"value", fn}}});
    for (const auto& a : args) arguments.push_back({{"value", a}});
    for (int attempt = 0;; ++attempt) {
        try {
            std::string lib = lib_object(timeout);
            Json r = session_.call(
                "Runtime.callFunctionOn",
                {{"functionDeclaration", "function(name, ...args) { return this[name](...args); }"},
                 {"objectId", lib},
                 {"arguments", arguments},
                 {"returnByValue", by_value},
                 {"awaitPromise", true}},
                timeout);
            if (r.contains("exceptionDetails")) {
                std::string text = exception_text(r["exceptionDetails"]);
                // A navigation between lib_object() and the call leaves a dead handle. That shows
                // either here, as a script error, or in the catch below, as a failed command. Both
                // drop the handle and run fn again from its start, but only on the first attempt,
                // so a page that keeps navigating cannot hold the loop.
                if (attempt == 0 && context_gone(text)) {
                    forget_lib();
                    continue;
                }
                throw BrowserError(fn + ": " + text);
            }
            return by_value ? (r["result"].contains("value") ? r["result"]["value"] : Json())
                            : r["result"];
        } catch (const BrowserError& e) {
            if (attempt == 0 && context_gone(e.what())) {
                forget_lib();
                continue;
            }
            throw;
        }
    }
}

void Tab::press(const std::string& key) {
    keyboard_.press(key);
}

void Tab::mouse_move(double x, double y) {
    session_.call("Input.dispatchMouseEvent",
                  {{"type", "mouseMoved"}, {"x", x}, {"y", y}, {"button", "none"}});
    // Reached only when the call did not throw. wheel() scrolls at the position kept here.
    std::lock_guard lock(mu_);
    mouse_x_ = x;
    mouse_y_ = y;
}

void Tab::mouse_click(double x, double y) {
    // Sent together, not each after the previous reply: Chrome acknowledges a lone move
    // only with the next animation frame, while a press behind it in the queue has the move
    // dispatched at once, so the click costs no frame of its own. The events stay trusted
    // input and keep their order.
    const std::string kind = "Input.dispatchMouseEvent";
    // "buttons" is the mask of buttons held after the event: 1 while the left one is down, 0 once
    // it is released.
    session_.call_all({{kind, {{"type", "mouseMoved"}, {"x", x}, {"y", y}, {"button", "none"}}},
                       {kind,
                        {{"type", "mousePressed"},
                         {"x", x},
                         {"y", y},
                         {"button", "left"},
                         {"buttons", 1},
                         {"clickCount", 1}}},
                       {kind,
                        {{"type", "mouseReleased"},
                         {"x", x},
                         {"y", y},
                         {"button", "left"},
                         {"buttons", 0},
                         {"clickCount", 1}}}});
    std::lock_guard lock(mu_);
    mouse_x_ = x;
    mouse_y_ = y;
}

void Tab::wheel(double delta_x, double delta_y) {
    double x, y;
    {
        std::lock_guard lock(mu_);
        x = mouse_x_;
        y = mouse_y_;
    }
    // The event below is sent without waiting for a reply, so no error would come back from a
    // closed tab; it is tested beforehand.
    if (closed()) throw TargetClosed("wheel: the tab was closed");
    // Not awaited: Chrome acknowledges a wheel event only once a frame has scrolled by it,
    // and nobody needs that moment (what follows a wheel looks at the page, and an action
    // waits for its element to stand still anyway). Chromium wants both deltas.
    if (!session_.send(
            "Input.dispatchMouseEvent",
            {{"type", "mouseWheel"}, {"x", x}, {"y", y}, {"deltaX", delta_x}, {"deltaY", delta_y}}))
        throw ConnectionClosed("wheel: browser connection closed");
}

// Shows only the part of the page inside the viewport. The string returned holds raw PNG bytes,
// not text.
std::string Tab::screenshot() {
    Json r = session_.call("Page.captureScreenshot",
                           {{"format", "png"}, {"captureBeyondViewport", false}});
    return base64_decode(r.value("data", ""));
}

// Replaces an earlier handler. Interception is switched on last, after the subscription, so that
// no chooser is held back while nobody listens for it.
void Tab::set_file_chooser_handler(FileChooserHandler handler) {
    remove_file_chooser_handler();
    auto sub = session_.subscribe(
        "Page.fileChooserOpened", [this, handler = std::move(handler)](const Json& p) {
            if (!p.contains("backendNodeId")) return;  // not an <input type=file>
            FileChooserRequest req;
            req.multiple = p.value("mode", "") == "selectMultiple";
            auto files = handler(req);
            // An empty list means that the handler chose nothing: the input is left untouched.
            if (files.empty()) return;
            Json paths = Json::array();
            // Chrome resolves paths on its own and not from this program's working directory, so
            // they are made absolute.
            for (const auto& f : files) paths.push_back(std::filesystem::absolute(f).string());
            session_.call("DOM.setFileInputFiles",
                          {{"files", paths}, {"backendNodeId", p["backendNodeId"]}});
        });
    {
        std::lock_guard lock(mu_);
        chooser_sub_ = sub;
    }
    session_.call("Page.setInterceptFileChooserDialog", {{"enabled", true}});
}

// The subscription is swapped out under the lock, so of two callers only one unsubscribes it, and
// the calls to the browser run with the lock released. Without a handler nothing is sent.
void Tab::remove_file_chooser_handler() {
    std::optional<Connection::SubscriptionId> sub;
    {
        std::lock_guard lock(mu_);
        sub.swap(chooser_sub_);
    }
    if (!sub) return;
    session_.connection().unsubscribe(*sub);
    if (!closed()) session_.call("Page.setInterceptFileChooserDialog", {{"enabled", false}});
}

// An empty name turns the match into Match::any, whatever the caller passed: role "alert" with
// name "" asks for alerts of every name.
Locator Tab::role(const std::string& role, const std::string& name, Match match) {
    return Locator(*this, Json{{"kind", "role"},
                               {"role", role},
                               {"text", name},
                               {"match", match_name(name.empty() ? Match::any : match)}});
}
Locator Tab::text(const std::string& text, Match match) {
    return Locator(*this, Json{{"kind", "text"}, {"text", text}, {"match", match_name(match)}});
}
Locator Tab::placeholder(const std::string& text, Match match) {
    return Locator(*this,
                   Json{{"kind", "placeholder"}, {"text", text}, {"match", match_name(match)}});
}
Locator Tab::label(const std::string& text, Match match) {
    return Locator(*this, Json{{"kind", "label"}, {"text", text}, {"match", match_name(match)}});
}
Locator Tab::css(const std::string& selector) {
    return Locator(*this, Json{{"kind", "css"}, {"text", selector}});
}
// The selector takes only divs whose attribute is written as 'true', not those with an empty
// contenteditable.
Locator Tab::editor() {
    return css("div[contenteditable='true']").first();
}

namespace {

Json queries_of(const std::vector<Locator>& lookups) {
    Json qs = Json::array();
    for (const auto& l : lookups) qs.push_back(l.query());
    return qs;
}

}  // namespace

// Puts all lookups into one library call, so ten of them cost one round trip. `fn` is the
// library's function and `what` the name used in error messages. An empty list is answered without
// asking the browser, and a reply without a status counts as a failure.
Json Tab::each_lookup(const char* fn, const char* what, const std::vector<Locator>& lookups) {
    if (lookups.empty()) return Json::array();
    // The outer array is needed because lib_call() spreads its arguments: [[q1, q2]] gives the
    // function one argument, the list [q1, q2].
    Json r = lib_call(fn, Json::array({queries_of(lookups)}), DEFAULT_ACTION_TIMEOUT);
    if (r.value("status", "") != "ok")
        throw BrowserError(std::string(what) + ": " +
                           r.value("message", std::string("lookup failed")));
    return r["value"];
}

std::vector<int> Tab::count_each(const std::vector<Locator>& lookups) {
    return each_lookup("countEach", "count", lookups).get<std::vector<int>>();
}

std::vector<bool> Tab::visible_each(const std::vector<Locator>& lookups) {
    return each_lookup("visibleEach", "is_visible", lookups).get<std::vector<bool>>();
}

// A snapshot: the tab may close right after it, so callers still have to expect their commands to
// fail.
bool Tab::closed() const {
    std::lock_guard lock(mu_);
    return closed_;
}

// The handlers are swapped out under the lock but run after it is released, since one that calls
// closed() or on_close() takes mu_ itself. closed_ never goes back to false, so each handler runs
// once.
void Tab::mark_closed() {
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard lock(mu_);
        if (closed_) return;
        closed_ = true;
        handlers.swap(close_handlers_);
        cv_.notify_all();
    }
    for (auto& h : handlers) h();
}

// The test and the push share one lock with mark_closed(), so a handler cannot slip in between and
// be forgotten. On a tab already closed it runs at once, on the calling thread.
void Tab::on_close(std::function<void()> handler) {
    {
        std::lock_guard lock(mu_);
        if (!closed_) {
            close_handlers_.push_back(std::move(handler));
            return;
        }
    }
    handler();
}

// Returns true at once for a tab already closed, false when the timeout passes first.
bool Tab::wait_closed(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [this] { return closed_; });
}

// Only asks Chrome to close the tab. closed_ is set by the events that follow, so a caller that
// needs the tab gone goes on to wait_closed().
void Tab::close() noexcept {
    if (closed()) return;
    try {
        session_.connection().call("Target.closeTarget", {{"targetId", target_id_}});
    } catch (...) {
        // The tab or the whole browser is already gone, which is what was asked for.
    }
}

}  // namespace cdp
