// Trusted key events for one tab, on a US layout: key presses with modifiers
// ("Control+A"), and typing a text one character at a time.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "browser/cdp/session.hpp"

namespace cdp {

// What Chrome needs to know about one key.
struct KeyDef {
    std::string key;
    std::string code;
    int vk = 0;
    std::string text;  // what the key types; empty for keys that type nothing
    int location = 0;
};

// The key of a key name ("Enter", "ArrowDown", "Control", "a") or of a character;
// absent when the US layout has no such key.
std::optional<KeyDef> key_def(std::string_view name);

class Keyboard {
  public:
    explicit Keyboard(Session session) : session_(std::move(session)) {}

    // Presses a key or a combination joined by "+": modifiers down in order, the last key
    // down and up, modifiers up in reverse order. Throws BrowserError for an unknown key.
    void press(std::string_view combo);
    // Types each character as a key press (a line feed as Enter); characters without a key
    // are inserted as text. Waits `delay` between characters. Ends early, leaving the
    // rest untyped, once `should_stop` is true (asked before every character and at
    // least every half second of a wait); true when the whole text was typed.
    bool type(std::string_view text, std::chrono::milliseconds delay,
              const std::function<bool()>& should_stop = {});
    // Inserts text at the caret the way an input method does (input events, no key events).
    void insert_text(std::string_view text);

  private:
    // The protocol command of a key's down or up event.
    static Connection::Command key_down(const KeyDef& k, int modifiers);
    static Connection::Command key_up(const KeyDef& k, int modifiers);

    Session session_;
};

}  // namespace cdp
