// The exception types of the browser layer. BrowserError covers every failure: Chrome
// could not start, a command failed, a lookup found nothing in time. Three conditions that
// callers tell apart have a type of their own beneath it.
#pragma once

#include <stdexcept>
#include <string>

namespace cdp {

class BrowserError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A command got no reply in time, or a wait (a page load, an element) passed its deadline.
class TimeoutError : public BrowserError {
  public:
    using BrowserError::BrowserError;
};

// The tab went away: closed, destroyed or detached, while the browser may still run.
class TargetClosed : public BrowserError {
  public:
    using BrowserError::BrowserError;
};

// The pipe to Chrome closed: the browser exited, was killed or was closed.
class ConnectionClosed : public BrowserError {
  public:
    using BrowserError::BrowserError;
};

// Throws an error of the same type as `e` with `message` in place of its own, so that
// adding context to a message keeps what kind of failure it was.
[[noreturn]] void throw_like(const BrowserError& e, const std::string& message);

}  // namespace cdp
