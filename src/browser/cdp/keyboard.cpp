#include "browser/cdp/keyboard.hpp"

#include <algorithm>
#include <array>
#include <thread>
#include <utility>
#include <vector>

#include "browser/cdp/browser_error.hpp"

namespace cdp {

namespace {

struct Named {
    const char* key;
    const char* code;
    int vk;
    // Empty text makes key_down send rawKeyDown. Enter carries "\r" so that its key press also
    // produces a character.
    const char* text;
    // 1 marks the left one of a key that exists on both sides, 0 a key with a single standard
    // position.
    int location;
};

// Keys that are named rather than typed.
constexpr std::array NAMED{
    Named{"Enter", "Enter", 13, "\r", 0},       Named{"Tab", "Tab", 9, "", 0},
    Named{"Backspace", "Backspace", 8, "", 0},  Named{"Delete", "Delete", 46, "", 0},
    Named{"Escape", "Escape", 27, "", 0},       Named{"End", "End", 35, "", 0},
    Named{"Home", "Home", 36, "", 0},           Named{"PageUp", "PageUp", 33, "", 0},
    Named{"PageDown", "PageDown", 34, "", 0},   Named{"ArrowLeft", "ArrowLeft", 37, "", 0},
    Named{"ArrowUp", "ArrowUp", 38, "", 0},     Named{"ArrowRight", "ArrowRight", 39, "", 0},
    Named{"ArrowDown", "ArrowDown", 40, "", 0}, Named{"Insert", "Insert", 45, "", 0},
    Named{"Shift", "ShiftLeft", 16, "", 1},     Named{"Control", "ControlLeft", 17, "", 1},
    Named{"Alt", "AltLeft", 18, "", 1},         Named{"Meta", "MetaLeft", 91, "", 1},
    Named{"Space", "Space", 32, " ", 0},
};

// Punctuation: unshifted, shifted, code, key code.
struct Punct {
    char plain;
    char shifted;
    const char* code;
    int vk;
};
constexpr std::array PUNCT{
    Punct{'-', '_', "Minus", 189},       Punct{'=', '+', "Equal", 187},
    Punct{'[', '{', "BracketLeft", 219}, Punct{']', '}', "BracketRight", 221},
    Punct{'\\', '|', "Backslash", 220},  Punct{';', ':', "Semicolon", 186},
    Punct{'\'', '"', "Quote", 222},      Punct{',', '<', "Comma", 188},
    Punct{'.', '>', "Period", 190},      Punct{'/', '?', "Slash", 191},
    Punct{'`', '~', "Backquote", 192},
};
// The index is the digit on the same key: '!' at index 1 gives Digit1 and key code 48 + 1 = 49.
constexpr const char* SHIFTED_DIGITS = ")!@#$%^&*(";

// Bits of the protocol's modifiers field. Other keys give 0, so press can OR in the result for any
// key without testing it first.
int modifier_bit(const std::string& key) {
    if (key == "Alt") return 1;
    if (key == "Control") return 2;
    if (key == "Meta") return 4;
    if (key == "Shift") return 8;
    return 0;
}

// Splits UTF-8 text into characters (whole code points).
std::vector<std::string> characters(std::string_view text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        // The top bits of the lead byte give the length: 0xE2 >> 4 is 14, so three bytes. A byte
        // that cannot start a character counts as one, so the loop always advances, and substr
        // clips a sequence cut off by the end of the text.
        std::size_t len = c < 0x80         ? 1
                          : (c >> 5) == 6  ? 2
                          : (c >> 4) == 14 ? 3
                          : (c >> 3) == 30 ? 4
                                           : 1;
        out.emplace_back(text.substr(i, len));
        i += len;
    }
    return out;
}

}  // namespace

// Named keys are compared first; what remains must be exactly one byte, so an empty name and any
// non-ASCII character give nullopt.
std::optional<KeyDef> key_def(std::string_view name) {
    for (const auto& n : NAMED)
        if (name == n.key) return KeyDef{n.key, n.code, n.vk, n.text, n.location};
    if (name.size() != 1) return std::nullopt;
    char c = name[0];
    std::string s(1, c);
    // Both cases share the key code of the capital: 'a' is 97, and 97 - 32 = 65 gives "KeyA" and
    // 65. The text keeps the case that was asked for.
    if (c >= 'a' && c <= 'z')
        return KeyDef{s, std::string("Key") + static_cast<char>(c - 32), c - 32, s, 0};
    if (c >= 'A' && c <= 'Z') return KeyDef{s, std::string("Key") + c, c, s, 0};
    if (c >= '0' && c <= '9') return KeyDef{s, std::string("Digit") + c, c, s, 0};
    if (c == ' ') return KeyDef{" ", "Space", 32, " ", 0};
    for (int d = 0; d < 10; ++d)
        if (SHIFTED_DIGITS[d] == c) return KeyDef{s, "Digit" + std::to_string(d), 48 + d, s, 0};
    for (const auto& p : PUNCT)
        if (p.plain == c || p.shifted == c) return KeyDef{s, p.code, p.vk, s, 0};
    return std::nullopt;
}

Connection::Command Keyboard::key_down(const KeyDef& k, int modifiers) {
    // Text is typed only without command modifiers (Shift alone still types).
    bool types = !k.text.empty() && (modifiers & ~8) == 0;
    Json p = {{"type", types ? "keyDown" : "rawKeyDown"},
              {"modifiers", modifiers},
              {"key", k.key},
              {"code", k.code},
              {"windowsVirtualKeyCode", k.vk},
              {"location", k.location}};
    if (types) {
        p["text"] = k.text;
        p["unmodifiedText"] = k.text;
    }
    return {"Input.dispatchKeyEvent", std::move(p)};
}

Connection::Command Keyboard::key_up(const KeyDef& k, int modifiers) {
    return {"Input.dispatchKeyEvent",
            {{"type", "keyUp"},
             {"modifiers", modifiers},
             {"key", k.key},
             {"code", k.code},
             {"windowsVirtualKeyCode", k.vk},
             {"location", k.location}}};
}

void Keyboard::press(std::string_view combo) {
    std::vector<KeyDef> keys;
    std::size_t start = 0;
    while (start <= combo.size()) {
        auto plus = combo.find('+', start + 1);  // a lone "+" is the plus key itself
        std::string_view part = combo.substr(
            start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
        auto k = key_def(part);
        if (!k)
            throw BrowserError("unknown key \"" + std::string(part) + "\" in \"" +
                               std::string(combo) + "\"");
        keys.push_back(*k);
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    // The events of one press are sent together and their replies awaited together:
    // Chrome dispatches input events in the order they were sent, so the round trips
    // overlap and nothing else changes.
    std::vector<Connection::Command> events;
    int modifiers = 0;
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
        modifiers |= modifier_bit(keys[i].key);
        events.push_back(key_down(keys[i], modifiers));
    }
    events.push_back(key_down(keys.back(), modifiers));
    events.push_back(key_up(keys.back(), modifiers));
    for (std::size_t i = keys.size() - 1; i-- > 0;) {
        modifiers &= ~modifier_bit(keys[i].key);
        events.push_back(key_up(keys[i], modifiers));
    }
    session_.call_all(std::move(events));
}

bool Keyboard::type(std::string_view text, std::chrono::milliseconds delay,
                    const std::function<bool()>& should_stop) {
    constexpr std::chrono::milliseconds stop_check{500};
    // Characters typed without a pause between them go out together, at most this many
    // at once, and their replies are awaited together.
    constexpr std::size_t batch_keys = 64;
    auto stopped = [&] { return should_stop && should_stop(); };
    std::vector<Connection::Command> batch;
    auto flush = [&] {
        if (!batch.empty()) session_.call_all(std::exchange(batch, {}));
    };
    bool first = true;
    for (const auto& ch : characters(text)) {
        if (!first) {
            for (auto left = delay; left.count() > 0; left -= stop_check) {
                if (stopped()) return false;
                std::this_thread::sleep_for(std::min(left, stop_check));
            }
        }
        first = false;
        if (stopped()) {
            flush();
            return false;
        }
        if (ch == "\r") continue;
        // A line feed becomes the Enter key: as key text it would not break the line in
        // a contenteditable editor.
        auto k = ch == "\n" ? key_def("Enter") : key_def(ch);
        if (!k) {
            flush();  // inserted text takes another way into the page than key events
            insert_text(ch);
            continue;
        }
        // Chrome dispatches input events in the order they were sent: down and up of a
        // character together, and the next characters with them when no pause comes
        // between. With a pause, the character is in before the pause begins.
        batch.push_back(key_down(*k, 0));
        batch.push_back(key_up(*k, 0));
        if (delay.count() > 0 || batch.size() >= 2 * batch_keys) flush();
    }
    flush();
    return true;
}

void Keyboard::insert_text(std::string_view text) {
    session_.call("Input.insertText", {{"text", text}});
}

}  // namespace cdp
