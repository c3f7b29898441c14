// The key of a member of an app::Json object: one pointer to the key's text. The texts of
// keys are kept once for the whole process (the configuration of thousands of pages repeats
// the same few hundred keys in every record, and a string object in each member took 32
// bytes, with a block of its own for a key longer than 15 bytes). A key too long to be worth
// keeping, or met once the process keeps many texts already (keys that are data, such as
// ids), holds a text of its own instead, marked by the pointer's low bit.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace app {

namespace json_keys {
// The one copy of `text` kept for the process, made on first use; null for the empty text,
// a text longer than MAX_LENGTH, or a new text once MAX_COUNT are kept. Safe on any thread.
const std::string* interned(std::string_view text);
// How many texts are kept now.
std::size_t count();
inline constexpr std::size_t MAX_LENGTH = 64, MAX_COUNT = 16384;
}  // namespace json_keys

class JsonKey {
  public:
    JsonKey() noexcept = default;
    JsonKey(std::string_view text) : bits_(make(text)) {}
    JsonKey(const std::string& text) : JsonKey(std::string_view(text)) {}
    JsonKey(const char* text) : JsonKey(std::string_view(text)) {}
    JsonKey(std::string&& text) {
        if (const std::string* kept = json_keys::interned(text))
            bits_ = reinterpret_cast<std::uintptr_t>(kept);
        else if (!text.empty())
            bits_ = reinterpret_cast<std::uintptr_t>(new std::string(std::move(text))) | OWN;
    }
    JsonKey(const JsonKey& other) : bits_(other.owned() ? make_owned(other.str()) : other.bits_) {}
    JsonKey(JsonKey&& other) noexcept : bits_(std::exchange(other.bits_, 0)) {}
    JsonKey& operator=(const JsonKey& other) {
        if (this != &other) JsonKey(other).swap(*this);
        return *this;
    }
    JsonKey& operator=(JsonKey&& other) noexcept {
        JsonKey(std::move(other)).swap(*this);
        return *this;
    }
    ~JsonKey() {
        if (owned()) delete text();
    }
    void swap(JsonKey& other) noexcept { std::swap(bits_, other.bits_); }

    const std::string& str() const noexcept { return bits_ ? *text() : empty_text(); }
    operator const std::string&() const noexcept { return str(); }
    operator std::string_view() const noexcept { return str(); }
    std::size_t size() const noexcept { return str().size(); }
    bool empty() const noexcept { return bits_ == 0; }
    const char* data() const noexcept { return str().data(); }
    const char* c_str() const noexcept { return str().c_str(); }

    // Two kept texts are equal only when they are the same one.
    friend bool operator==(const JsonKey& a, const JsonKey& b) noexcept {
        if (a.bits_ == b.bits_) return true;
        if (!a.owned() && !b.owned()) return false;
        return a.str() == b.str();
    }
    template <class S>
    requires(std::is_convertible_v<const S&, std::string_view> &&
             !std::is_same_v<std::remove_cvref_t<S>, JsonKey>) friend bool
    operator==(const JsonKey& a, const S& b) noexcept {
        return std::string_view(a.str()) == std::string_view(b);
    }
    friend std::strong_ordering operator<=>(const JsonKey& a, const JsonKey& b) noexcept {
        return a.str().compare(b.str()) <=> 0;
    }
    template <class S>
    requires(std::is_convertible_v<const S&, std::string_view> &&
             !std::is_same_v<std::remove_cvref_t<S>, JsonKey>) friend std::strong_ordering
    operator<=>(const JsonKey& a, const S& b) noexcept {
        return std::string_view(a.str()).compare(std::string_view(b)) <=> 0;
    }

  private:
    static constexpr std::uintptr_t OWN = 1;

    bool owned() const noexcept { return bits_ & OWN; }
    const std::string* text() const noexcept {
        return reinterpret_cast<const std::string*>(bits_ & ~OWN);
    }
    static const std::string& empty_text() noexcept {
        static const std::string none;
        return none;
    }
    static std::uintptr_t make_owned(std::string_view text) {
        return reinterpret_cast<std::uintptr_t>(new std::string(text)) | OWN;
    }
    static std::uintptr_t make(std::string_view text) {
        if (const std::string* kept = json_keys::interned(text))
            return reinterpret_cast<std::uintptr_t>(kept);
        return text.empty() ? 0 : make_owned(text);
    }

    std::uintptr_t bits_ = 0;  // the text's address, OWN set when this key owns it; 0: ""
};

}  // namespace app
