// An element lookup in a tab and the actions on what it finds. A Locator is an immutable
// description (nothing is looked up until an operation runs); every action is
// resolve -> check -> act in the page, retried as a whole until its deadline. Operations
// on one element fail when the lookup matches several: pick one with first, last or nth.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/json.hpp"

namespace cdp {

using app::Json;
class Tab;

// The default time-out of element actions.
inline constexpr std::chrono::milliseconds DEFAULT_ACTION_TIMEOUT{10000};

// How a name or text is compared.
enum class Match {
    exact,     // whole, case-sensitive (white space normalised and trimmed)
    contains,  // substring, ignoring case
    whole,     // whole, ignoring case
    any,       // no condition (a role without a name)
};
// The name the in-page library uses for a Match.
const char* match_name(Match m);

class Locator {
  public:
    Locator(Tab& tab, Json query);

    // Narrow the matches to one (applied in turn: last().nth(0) is the last match).
    Locator first() const;
    Locator last() const;
    Locator nth(int index) const;

    // Matches right now, without waiting.
    int count() const;
    // False when nothing matches; does not wait.
    bool is_visible() const;
    // These wait until the element is there.
    bool is_enabled(std::chrono::milliseconds timeout = DEFAULT_ACTION_TIMEOUT) const;
    std::optional<std::string> get_attribute(
        const std::string& name, std::chrono::milliseconds timeout = DEFAULT_ACTION_TIMEOUT) const;
    std::string input_value(std::chrono::milliseconds timeout = DEFAULT_ACTION_TIMEOUT) const;
    std::string inner_text(std::chrono::milliseconds timeout = DEFAULT_ACTION_TIMEOUT) const;

    // Waits until the element is attached, visible and stable, then scrolls it into view.
    void scroll_into_view(std::chrono::milliseconds timeout = DEFAULT_ACTION_TIMEOUT) const;
    // Waits until attached, visible, stable, enabled and not covered, then clicks its
    // centre with trusted mouse events.
    void click(std::chrono::milliseconds timeout = DEFAULT_ACTION_TIMEOUT) const;
    // Clicks without the visible/stable/enabled/covered checks.
    void force_click(std::chrono::milliseconds timeout = DEFAULT_ACTION_TIMEOUT) const;
    void clear(std::chrono::milliseconds timeout = DEFAULT_ACTION_TIMEOUT) const;
    // Replaces the content of an input, textarea or contenteditable element.
    void fill(const std::string& value,
              std::chrono::milliseconds timeout = DEFAULT_ACTION_TIMEOUT) const;
    // Focuses the element and types the text key by key, `delay` between keys.
    void type(const std::string& text,
              std::chrono::milliseconds delay = std::chrono::milliseconds(0),
              std::chrono::milliseconds timeout = DEFAULT_ACTION_TIMEOUT) const;
    // Focuses the element and presses a key or combination ("Enter", "Control+A").
    void press(const std::string& key,
               std::chrono::milliseconds timeout = DEFAULT_ACTION_TIMEOUT) const;
    // Sets the files of an <input type=file> (or of a label's control).
    void set_input_files(const std::vector<std::filesystem::path>& files,
                         std::chrono::milliseconds timeout = DEFAULT_ACTION_TIMEOUT) const;

    // The lookup in words, for error messages: role button "Next" (exact), css "div", ...
    std::string description() const;
    const Json& query() const { return query_; }

  private:
    using Attempt = std::function<Json(std::chrono::milliseconds remaining)>;
    // Runs attempt until it reports "ok" (returned) or "error" (thrown at once); a "retry"
    // is tried again after a short pause until the time-out passes.
    Json until_done(const char* action, std::chrono::milliseconds timeout,
                    const Attempt& attempt) const;
    Json lib(const char* fn, Json args, std::chrono::milliseconds timeout) const;
    Locator picked(Json pick) const;
    void click_impl(const char* action, bool force, std::chrono::milliseconds timeout) const;
    void fill_impl(const char* action, const std::string& value,
                   std::chrono::milliseconds timeout) const;
    void focus(const char* action, std::chrono::milliseconds timeout) const;
    Json read(const char* what, const Json& arg, std::chrono::milliseconds timeout) const;

    Tab* tab_;
    Json query_;
};

}  // namespace cdp
