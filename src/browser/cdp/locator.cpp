/*
 * Implements lookups as JSON queries that the in-page library evaluates afresh on each call, so no
 * element handle is kept between actions. Actions go through until_done, which repeats an attempt
 * until the page answers "ok", reports an error or runs out of time; count and is_visible ask just
 * once. An attempt usually calls lib, which puts the query in front of the arguments and hands
 * over to Tab::lib_call. Mouse and keyboard input follows after the attempt has succeeded, outside
 * the retry loop. The Tab is held by pointer and must outlive its locators.
 */
#include "browser/cdp/locator.hpp"

#include <array>
#include <thread>

#include "browser/cdp/browser_error.hpp"
#include "browser/cdp/tab.hpp"

namespace cdp {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

namespace {

// Pauses between attempts of one action, the last one repeated.
constexpr std::array<int, 5> BACKOFF_MS{0, 20, 100, 100, 500};

// Clamped at zero, so a passed deadline never yields a negative wait. Fractions of a millisecond
// are cut off, so 0.6 ms left already counts as none.
milliseconds remaining_until(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    return std::max(left, milliseconds(0));
}

// A single protocol command inside an action gets the time left, but never so little
// that a busy page cannot answer at all.
milliseconds command_budget(milliseconds remaining) {
    // With 150 ms left the command still gets 2000 ms, so an action can end later than its own
    // time-out; with 8000 ms left it gets 8000.
    return std::max(remaining, milliseconds(2000));
}

}  // namespace

const char* match_name(Match m) {
    switch (m) {
        case Match::exact:
            return "exact";
        case Match::contains:
            return "contains";
        case Match::whole:
            return "whole";
        case Match::any:
            return "any";
    }
    // Reached only by a value outside the enumeration; the switch has no default, so compilers can
    // warn about a new Match that is not handled.
    return "contains";
}

Locator::Locator(Tab& tab, Json query) : tab_(&tab), query_(std::move(query)) {
    // The picks array is created here so that picked can append to it and the const lookup in
    // description finds it.
    if (!query_.contains("picks")) query_["picks"] = Json::array();
}

// Works on a copy, so narrowing leaves the original locator usable. Picks are appended in call
// order, which is the order they apply in.
Locator Locator::picked(Json pick) const {
    Locator l = *this;
    l.query_["picks"].push_back(std::move(pick));
    return l;
}

Locator Locator::first() const {
    return picked({{"type", "first"}});
}
Locator Locator::last() const {
    return picked({{"type", "last"}});
}
Locator Locator::nth(int index) const {
    return picked({{"type", "nth"}, {"index", index}});
}

// Builds the text from the query alone, without asking the page. A role "button" with text "Next",
// match "whole" and a pick nth(2) reads: role button matching /^Next$/i, nth(2). For a role with
// match "any" the name is left out.
std::string Locator::description() const {
    const std::string kind = query_.value("kind", "");
    const std::string text = query_.value("text", "");
    const std::string match = query_.value("match", "contains");
    std::string d;
    if (kind == "role") {
        d = "role " + query_.value("role", "");
        if (match == "exact")
            d += " \"" + text + "\" (exact)";
        else if (match == "whole")
            d += " matching /^" + text + "$/i";
        else if (match != "any")
            d += " \"" + text + "\"";
    } else if (kind == "text" || kind == "label" || kind == "placeholder") {
        d = kind;
        if (match == "whole")
            d += " matching /^" + text + "$/i";
        else
            d += " \"" + text + "\"" + (match == "exact" ? " (exact)" : "");
    } else {
        d = "css \"" + text + "\"";
    }
    for (const auto& pick : query_["picks"]) {
        const std::string type = pick.value("type", "");
        if (type == "first")
            d += ", first";
        else if (type == "last")
            d += ", last";
        else if (type == "nth")
            d += ", nth(" + std::to_string(pick.value("index", 0)) + ")";
    }
    return d;
}

// The page function receives the query first and then args in order. The time-out is raised to the
// minimum of command_budget here, so callers pass the plain time left.
Json Locator::lib(const char* fn, Json args, milliseconds timeout) const {
    Json full = Json::array({query_});
    for (auto& a : args) full.push_back(std::move(a));
    return tab_->lib_call(fn, full, command_budget(timeout));
}

// The first attempt runs even with a zero time-out, and an "ok" counts even if it arrives after
// the deadline. A reply that is not an object, or has another status, leads to a retry. Exceptions
// thrown by the attempt itself pass straight through.
Json Locator::until_done(const char* action, milliseconds timeout, const Attempt& attempt) const {
    auto deadline = Clock::now() + timeout;
    std::string last = "no element matches";
    for (std::size_t i = 0;; ++i) {
        Json r = attempt(remaining_until(deadline));
        const std::string status = r.is_object() ? r.value("status", "") : "";
        if (status == "ok") return r;
        if (status == "error")
            throw BrowserError(std::string(action) + " " + description() + ": " +
                               r.value("message", ""));
        // The latest reason is kept for the time-out message, so the caller learns what the action
        // was still waiting for.
        if (r.is_object() && r.contains("message")) last = r["message"].get<std::string>();
        // With a 250 ms time-out and instant replies, attempts fall at 0, 0, 20, 120 and 220 ms;
        // the next pause is cut from 500 to 30 ms, and a final attempt runs at 250 before the
        // error is thrown.
        auto left = remaining_until(deadline);
        if (left.count() == 0)
            throw TimeoutError(std::string(action) + " " + description() + ": timed out after " +
                               std::to_string(timeout.count()) + " ms (" + last + ")");
        // The last attempt falls on the deadline itself.
        std::this_thread::sleep_for(
            std::min(left, milliseconds(BACKOFF_MS[std::min(i, BACKOFF_MS.size() - 1)])));
    }
}

int Locator::count() const {
    Json r = lib("count", Json::array(), DEFAULT_ACTION_TIMEOUT);
    if (r.value("status", "") != "ok")
        throw BrowserError("count " + description() + ": " + r.value("message", ""));
    return r["value"].get<int>();
}

bool Locator::is_visible() const {
    Json r = lib("visible", Json::array(), DEFAULT_ACTION_TIMEOUT);
    if (r.value("status", "") != "ok")
        throw BrowserError("is_visible " + description() + ": " + r.value("message", ""));
    return r["value"].get<bool>();
}

// The word in what serves twice: as the property the page function reads and as the action name in
// error messages.
Json Locator::read(const char* what, const Json& arg, milliseconds timeout) const {
    return until_done(what, timeout, [&](milliseconds left) {
        return lib("read", Json::array({what, arg}), left);
    })["value"];
}

bool Locator::is_enabled(milliseconds timeout) const {
    return read("enabled", nullptr, timeout).get<bool>();
}

std::optional<std::string> Locator::get_attribute(const std::string& name,
                                                  milliseconds timeout) const {
    Json v = read("attribute", name, timeout);
    // Null means the attribute is absent, which stays distinct from an attribute holding an empty
    // string.
    if (v.is_null()) return std::nullopt;
    return v.get<std::string>();
}

std::string Locator::input_value(milliseconds timeout) const {
    return read("input_value", nullptr, timeout).get<std::string>();
}
std::string Locator::inner_text(milliseconds timeout) const {
    return read("inner_text", nullptr, timeout).get<std::string>();
}

void Locator::scroll_into_view(milliseconds timeout) const {
    until_done("scroll_into_view", timeout,
               [&](milliseconds left) { return lib("scrollIntoView", Json::array(), left); });
}

// Only finding the point is retried. The click is sent once afterwards, so a slow page cannot
// receive it twice. The force flag is passed to the page, which decides there what to check.
void Locator::click_impl(const char* action, bool force, milliseconds timeout) const {
    Json pt = until_done(action, timeout, [&](milliseconds left) {
        return lib("actionPoint", Json::array({force}), left);
    });
    tab_->mouse_click(pt["x"].get<double>(), pt["y"].get<double>());
}

void Locator::click(milliseconds timeout) const {
    click_impl("click", false, timeout);
}
void Locator::force_click(milliseconds timeout) const {
    click_impl("force_click", true, timeout);
}

void Locator::fill_impl(const char* action, const std::string& value, milliseconds timeout) const {
    Json r = until_done(action, timeout,
                        [&](milliseconds left) { return lib("focus", Json::array({true}), left); });
    // The page's reply to focus chooses the path: "direct" elements get their value set by the
    // library, others receive keyboard input. Both until_done calls start with the full time-out.
    if (r.value("direct", false)) {
        until_done(action, timeout,
                   [&](milliseconds left) { return lib("setValue", Json::array({value}), left); });
        return;
    }
    // The content is selected: inserted text replaces it, Delete empties it.
    if (value.empty())
        tab_->keyboard().press("Delete");
    else
        tab_->keyboard().insert_text(value);
}

void Locator::clear(milliseconds timeout) const {
    fill_impl("clear", "", timeout);
}
void Locator::fill(const std::string& value, milliseconds timeout) const {
    fill_impl("fill", value, timeout);
}

void Locator::focus(const char* action, milliseconds timeout) const {
    until_done(action, timeout,
               [&](milliseconds left) { return lib("focus", Json::array({false}), left); });
}

// The time-out covers focusing alone; typing then runs to the end of the text, however long the
// delays add up to.
void Locator::type(const std::string& text, milliseconds delay, milliseconds timeout) const {
    focus("type", timeout);
    tab_->keyboard().type(text, delay);
}

void Locator::press(const std::string& key, milliseconds timeout) const {
    focus("press", timeout);
    tab_->keyboard().press(key);
}

void Locator::set_input_files(const std::vector<std::filesystem::path>& files,
                              milliseconds timeout) const {
    Json paths = Json::array();
    // Chrome opens the files itself, in another process, so the paths must not depend on this
    // program's working directory.
    for (const auto& f : files) paths.push_back(std::filesystem::absolute(f).string());
    std::string object_id;
    until_done("set_input_files", timeout, [&](milliseconds left) -> Json {
        Json full = Json::array({query_});
        // Asked for by reference, because DOM.setFileInputFiles needs a handle to the element and
        // not a JSON copy of it.
        Json remote = tab_->lib_call("fileInput", full, command_budget(left), false);
        if (remote.value("subtype", "") == "node") {
            object_id = remote.value("objectId", "");
            return {{"status", "ok"}};
        }
        // Not an element: the library's status object, fetched again by value.
        if (remote.contains("objectId"))
            tab_->session().send("Runtime.releaseObject", {{"objectId", remote["objectId"]}});
        return lib("fileInput", Json::array(), left);
    });
    // The handle keeps the element alive in the page, so it is released on failure as well as on
    // success. The release uses send, as its reply is of no interest.
    try {
        tab_->session().call("DOM.setFileInputFiles", {{"files", paths}, {"objectId", object_id}});
    } catch (...) {
        tab_->session().send("Runtime.releaseObject", {{"objectId", object_id}});
        throw;
    }
    tab_->session().send("Runtime.releaseObject", {{"objectId", object_id}});
}

}  // namespace cdp
