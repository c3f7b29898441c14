/*
 * Sorts Chrome's messages into conditions by looking for known phrases anywhere in the text, so
 * words before or after a phrase, such as appended error data, do not hide it.
 */
#include "browser/cdp/chrome_messages.hpp"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string>

namespace cdp {

namespace {

// One matching marker is enough. An empty text matches none of the markers used here.
bool holds_any(std::string_view text, std::initializer_list<std::string_view> markers) {
    return std::any_of(markers.begin(), markers.end(),
                       [&](std::string_view m) { return text.find(m) != std::string_view::npos; });
}

}  // namespace

bool context_gone(std::string_view message) {
    return holds_any(
        message, {"Cannot find context with specified id", "Could not find object with given id",
                  "Execution context was destroyed", "Inspected target navigated or closed",
                  "Cannot find default execution context", "uniqueContextId not found"});
}

bool target_gone(std::string_view message) {
    // A flat session's commands after its target closed, and Target.* commands naming it.
    return holds_any(message, {"Session with given id not found", "No target with given id found"});
}

bool profile_in_use(std::string_view output) {
    std::string lower(output);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The output was lowercased above, so these markers must be in lower case to match; the two
    // functions above compare case exactly.
    return holds_any(lower, {"existing browser session", "already in use"});
}

}  // namespace cdp
