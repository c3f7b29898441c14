/*
 * Tests the error's dynamic type against each derived type in turn, and falls back to plain
 * BrowserError for the rest.
 */
#include "browser/cdp/browser_error.hpp"

namespace cdp {

void throw_like(const BrowserError& e, const std::string& message) {
    if (dynamic_cast<const TimeoutError*>(&e)) throw TimeoutError(message);
    if (dynamic_cast<const TargetClosed*>(&e)) throw TargetClosed(message);
    if (dynamic_cast<const ConnectionClosed*>(&e)) throw ConnectionClosed(message);
    throw BrowserError(message);
}

}  // namespace cdp
