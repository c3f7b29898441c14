#include "app/json_text.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/json_util.hpp"

namespace app {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

constexpr char HEX[] = "0123456789abcdef";

// Bytes a JSON string can hold as they are in pure ASCII: printable ASCII except '"' and '\\'.
constexpr auto PLAIN = [] {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x7F; ++c) t[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return t;
}();

// Word-at-a-time scanning: eight bytes are tested together. zero_bytes() sets the high bit
// of exactly the bytes of v that are zero (no borrow runs between bytes, so the lowest set
// bit marks the first such byte).
constexpr std::uint64_t ONES = 0x0101010101010101ULL, HIGHS = 0x8080808080808080ULL,
                        LOWS = 0x7F7F7F7F7F7F7F7FULL;

std::uint64_t zero_bytes(std::uint64_t v) {
    return ~(((v & LOWS) + LOWS) | v | LOWS);
}

std::uint64_t load8(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Index of the first marked byte of a mask from zero_bytes() (little-endian byte order).
unsigned first_marked(std::uint64_t mask) {
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<unsigned>(std::countr_zero(mask)) / 8;
    else
        return static_cast<unsigned>(std::countl_zero(mask)) / 8;
}

// The first byte at or after p that is not a JSON blank (space, tab, CR, LF).
const char* skip_blank_bytes(const char* p, const char* end) {
    while (end - p >= 8) {
        std::uint64_t v = load8(p);
        std::uint64_t blank = zero_bytes(v ^ (ONES * ' ')) | zero_bytes(v ^ (ONES * '\n')) |
                              zero_bytes(v ^ (ONES * '\r')) | zero_bytes(v ^ (ONES * '\t'));
        std::uint64_t other = ~blank & HIGHS;
        if (other) return p + first_marked(other);
        p += 8;
    }
    while (p != end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
    return p;
}

// The first byte at or after p that ends the plain run of a JSON string: '"', '\\', a
// control character, or any byte of 0x7F and above (left to the careful path).
const char* plain_run_end(const char* p, const char* end) {
    while (end - p >= 8) {
        std::uint64_t v = load8(p);
        std::uint64_t stop = (v & HIGHS) | zero_bytes(v ^ (ONES * '"')) |
                             zero_bytes(v ^ (ONES * '\\')) | zero_bytes(v ^ (ONES * 0x7F));
        // Bytes below 0x20: those whose top three bits are all clear.
        stop |= zero_bytes(v & (ONES * 0xE0));
        if (stop) return p + first_marked(stop & HIGHS);
        p += 8;
    }
    while (p != end && PLAIN[static_cast<unsigned char>(*p)]) ++p;
    return p;
}

// A recursive-descent reader over the whole text. Members and items collect on two stacks
// shared by every level, so each object and array is built once at its final size.
class Reader {
  public:
    Reader(std::string_view text, std::size_t max_depth,
           const std::function<void(std::size_t)>& read_to)
        : begin_(text.data()),
          p_(text.data()),
          end_(text.data() + text.size()),
          max_depth_(max_depth),
          read_to_(read_to) {}

    std::optional<Json> document() {
        skip_blanks();
        Json out = value(0);
        skip_blanks();
        if (failed_ || p_ != end_) return std::nullopt;
        return out;
    }

  private:
    static constexpr std::size_t TELL_STEP = 1 << 20;

    const char* begin_;
    const char* p_;
    const char* end_;
    std::size_t max_depth_;
    const std::function<void(std::size_t)>& read_to_;
    std::size_t next_tell_ = TELL_STEP;
    std::vector<std::pair<std::string, Json>> members_;
    std::vector<Json> items_;
    std::vector<std::uint32_t> slots_;
    bool failed_ = false;

    // Values are returned, not assigned, so each is built once where it ends up; a failure
    // sets failed_ and the caller returns at once.
    Json fail() {
        failed_ = true;
        return {};
    }

    void skip_blanks() { p_ = skip_blank_bytes(p_, end_); }

    // After each value of the outer levels: tells read_to_ how far the text is read.
    void tell_progress(std::size_t depth) {
        if (depth > 3 || !read_to_) return;
        const auto at = static_cast<std::size_t>(p_ - begin_);
        if (at < next_tell_) return;
        read_to_(at);
        next_tell_ = at + TELL_STEP;
    }

    bool word(std::string_view w) {
        if (static_cast<std::size_t>(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w)
            return false;
        p_ += w.size();
        return true;
    }

    Json value(std::size_t depth) {
        if (p_ == end_) return fail();
        switch (*p_) {
            case '{':
                return object(depth + 1);
            case '[':
                return array(depth + 1);
            case '"': {
                std::string s;
                if (!string(s)) return fail();
                return Json(std::move(s));
            }
            case 't':
                return word("true") ? Json(true) : fail();
            case 'f':
                return word("false") ? Json(false) : fail();
            case 'n':
                return word("null") ? Json(nullptr) : fail();
            default:
                return number();
        }
    }

    // True when two of the last n members on the stack share a key.
    bool duplicate_keys(std::size_t base, std::size_t n) {
        if (n < 2) return false;
        if (n <= 8) {
            for (std::size_t i = base; i < base + n; ++i)
                for (std::size_t j = i + 1; j < base + n; ++j)
                    if (members_[i].first == members_[j].first) return true;
            return false;
        }
        std::size_t size = 16;
        while (size < 2 * n) size *= 2;
        slots_.assign(size, 0);
        // Length and the first and last eight bytes: enough to tell keys apart cheaply.
        auto hash = [](const std::string& k) {
            std::uint64_t a = 0, b = 0;
            const std::size_t w = std::min<std::size_t>(k.size(), 8);
            std::memcpy(&a, k.data(), w);
            std::memcpy(&b, k.data() + k.size() - w, w);
            std::uint64_t h = (a * 0x9E3779B97F4A7C15ULL) ^ (b * 0xC2B2AE3D27D4EB4FULL) ^ k.size();
            return static_cast<std::size_t>(h ^ (h >> 32));
        };
        for (std::size_t i = base; i < base + n; ++i) {
            const std::string& key = members_[i].first;
            std::size_t at = hash(key) & (size - 1);
            while (slots_[at] != 0) {
                if (members_[slots_[at] - 1].first == key) return true;
                at = (at + 1) & (size - 1);
            }
            slots_[at] = static_cast<std::uint32_t>(i + 1);
        }
        return false;
    }

    Json object(std::size_t depth) {
        if (depth > max_depth_) return fail();
        ++p_;
        skip_blanks();
        Json out(Json::value_t::object);
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            return out;
        }
        const std::size_t base = members_.size();
        for (;;) {
            if (p_ == end_ || *p_ != '"') return fail();
            std::string key;
            if (!string(key)) return fail();
            skip_blanks();
            if (p_ == end_ || *p_ != ':') return fail();
            ++p_;
            skip_blanks();
            members_.emplace_back(std::move(key), value(depth));
            if (failed_) return {};
            tell_progress(depth);
            skip_blanks();
            if (p_ == end_) return fail();
            if (*p_ == '}') break;
            if (*p_ != ',') return fail();
            ++p_;
            skip_blanks();
        }
        ++p_;
        const std::size_t n = members_.size() - base;
        // A repeated key keeps its first place and its last value in Json::parse; such text
        // is left to it.
        if (duplicate_keys(base, n)) return fail();
        auto& obj = *out.get_ptr<Json::object_t*>();
        obj.reserve(n);
        for (std::size_t i = base; i < base + n; ++i)
            obj.append_unique(JsonKey(std::move(members_[i].first)), std::move(members_[i].second));
        members_.resize(base);
        return out;
    }

    Json array(std::size_t depth) {
        if (depth > max_depth_) return fail();
        ++p_;
        skip_blanks();
        Json out(Json::value_t::array);
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            return out;
        }
        const std::size_t base = items_.size();
        for (;;) {
            items_.push_back(value(depth));
            if (failed_) return {};
            tell_progress(depth);
            skip_blanks();
            if (p_ == end_) return fail();
            if (*p_ == ']') break;
            if (*p_ != ',') return fail();
            ++p_;
            skip_blanks();
        }
        ++p_;
        auto& arr = *out.get_ptr<Json::array_t*>();
        arr.reserve(items_.size() - base);
        for (std::size_t i = base; i < items_.size(); ++i) arr.push_back(std::move(items_[i]));
        items_.resize(base);
        return out;
    }

    bool hex4(unsigned& cp) {
        if (end_ - p_ < 4) return false;
        cp = 0;
        for (int i = 0; i < 4; ++i) {
            int d = hex_digit(p_[i]);
            if (d < 0) return false;
            cp = cp * 16 + static_cast<unsigned>(d);
        }
        p_ += 4;
        return true;
    }

    // p_ is on the backslash.
    bool escape(std::string& s) {
        if (++p_ == end_) return false;
        char c = *p_++;
        switch (c) {
            case '"':
                s += '"';
                return true;
            case '\\':
                s += '\\';
                return true;
            case '/':
                s += '/';
                return true;
            case 'b':
                s += '\b';
                return true;
            case 'f':
                s += '\f';
                return true;
            case 'n':
                s += '\n';
                return true;
            case 'r':
                s += '\r';
                return true;
            case 't':
                s += '\t';
                return true;
            case 'u':
                break;
            default:
                return false;
        }
        unsigned cp = 0;
        if (!hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            unsigned low = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(s, static_cast<char32_t>(cp));
        return true;
    }

    // p_ is on the opening quote.
    bool string(std::string& s) {
        const char* start = ++p_;
        p_ = plain_run_end(p_, end_);
        if (p_ != end_ && *p_ == '"') {
            // Built at its exact size: assigning to an empty string would reserve twice its
            // small buffer, which puts keys and values of 16 to 29 bytes in a larger block.
            s = std::string(start, p_);
            ++p_;
            return true;
        }
        // Escapes or bytes above ASCII: reserved up to the closing quote (escapes only
        // shorten the text), then the plain runs between them are copied whole.
        s.reserve(static_cast<std::size_t>(closing_quote(p_) - start));
        s.assign(start, p_);
        while (p_ != end_) {
            auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                if (s.capacity() - s.size() > 64 && s.size() < 4096) s.shrink_to_fit();
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                if (!escape(s)) return false;
            } else if (c < 0x80) {
                s += static_cast<char>(c);
                ++p_;
            } else {
                const std::size_t len =
                    utf8_sequence(std::string_view(p_, static_cast<std::size_t>(end_ - p_)), 0);
                if (len == 0) return false;
                s.append(p_, len);
                p_ += len;
            }
            const char* run = p_;
            p_ = plain_run_end(p_, end_);
            s.append(run, p_);
        }
        return false;
    }

    // The first '"' at or after p that no backslash escapes (end_ when there is none).
    const char* closing_quote(const char* p) const {
        while (const void* hit = std::memchr(p, '"', static_cast<std::size_t>(end_ - p))) {
            const char* q = static_cast<const char*>(hit);
            const char* b = q;
            while (b != p && b[-1] == '\\') --b;
            if ((q - b) % 2 == 0) return q;
            p = q + 1;
        }
        return end_;
    }

    Json number() {
        const char* start = p_;
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        if (p_ == end_) return fail();
        if (*p_ == '0') {
            ++p_;
        } else if (*p_ >= '1' && *p_ <= '9') {
            while (p_ != end_ && is_digit(*p_)) ++p_;
        } else {
            return fail();
        }
        const char* digits_end = p_;
        bool fraction = false;
        if (p_ != end_ && *p_ == '.') {
            fraction = true;
            ++p_;
            if (p_ == end_ || !is_digit(*p_)) return fail();
            while (p_ != end_ && is_digit(*p_)) ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            fraction = true;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !is_digit(*p_)) return fail();
            while (p_ != end_ && is_digit(*p_)) ++p_;
        }
        if (!fraction) {
            std::uint64_t v = 0;
            for (const char* d = start + (negative ? 1 : 0); d != digits_end; ++d) {
                auto digit = static_cast<std::uint64_t>(*d - '0');
                if (v > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return fail();
                v = v * 10 + digit;
            }
            if (!negative) return Json(static_cast<Json::number_unsigned_t>(v));
            constexpr std::uint64_t most = std::uint64_t{1} << 63;
            if (v > most) return fail();
            return Json(v == most ? std::numeric_limits<Json::number_integer_t>::min()
                                  : -static_cast<Json::number_integer_t>(v));
        }
        double d = 0;
        auto [end, ec] = std::from_chars(start, p_, d);
        if (ec != std::errc() || end != p_ || !std::isfinite(d)) return fail();
        return Json(d);
    }
};

void append_u_escape(std::string& out, unsigned unit) {
    char e[6] = {
        '\\',          'u', HEX[(unit >> 12) & 15], HEX[(unit >> 8) & 15], HEX[(unit >> 4) & 15],
        HEX[unit & 15]};
    out.append(e, 6);
}

// Appends the inside of a JSON string (no quotes) in pure ASCII; false, with `out` as it
// was, when `s` is not well-formed UTF-8.
bool append_escaped(std::string& out, std::string_view s) {
    // The reader's scan for the end of a plain run: the same bytes need an escape here.
    if (plain_run_end(s.data(), s.data() + s.size()) == s.data() + s.size()) {
        out.append(s);
        return true;
    }
    const std::size_t start = out.size();
    auto* p = reinterpret_cast<const unsigned char*>(s.data());
    auto* end = p + s.size();
    while (p != end) {
        const auto* run = p;
        while (p != end && PLAIN[*p]) ++p;
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
        if (p == end) break;
        const unsigned char c = *p;
        if (c < 0x80) {
            switch (c) {
                case '"':
                    out.append("\\\"", 2);
                    break;
                case '\\':
                    out.append("\\\\", 2);
                    break;
                case '\b':
                    out.append("\\b", 2);
                    break;
                case '\f':
                    out.append("\\f", 2);
                    break;
                case '\n':
                    out.append("\\n", 2);
                    break;
                case '\r':
                    out.append("\\r", 2);
                    break;
                case '\t':
                    out.append("\\t", 2);
                    break;
                default:
                    append_u_escape(out, c);
                    break;
            }
            ++p;
            continue;
        }
        const std::size_t len =
            utf8_sequence(s, static_cast<std::size_t>(reinterpret_cast<const char*>(p) - s.data()));
        if (len == 0) {
            out.resize(start);
            return false;
        }
        unsigned cp = len == 2 ? (p[0] & 0x1Fu) : len == 3 ? (p[0] & 0x0Fu) : (p[0] & 0x07u);
        for (std::size_t i = 1; i < len; ++i) cp = (cp << 6) | (p[i] & 0x3Fu);
        if (cp <= 0xFFFF) {
            append_u_escape(out, cp);
        } else {
            cp -= 0x10000;
            append_u_escape(out, 0xD800 + (cp >> 10));
            append_u_escape(out, 0xDC00 + (cp & 0x3FF));
        }
        p += len;
    }
    return true;
}

// How much text collects before it is handed to the caller's sink.
constexpr std::size_t CHUNK = 256 * 1024;

class Writer {
  public:
    Writer(std::string& out, const MemberWriter& member, const TextSink& sink)
        : out_(out), member_(member), sink_(sink) {}

    void value(const Json& v, unsigned indent) {
        switch (v.type()) {
            case Json::value_t::object:
                object(*v.get_ptr<const Json::object_t*>(), indent);
                break;
            case Json::value_t::array:
                array(*v.get_ptr<const Json::array_t*>(), indent);
                break;
            case Json::value_t::string:
                write_json_string(out_, *v.get_ptr<const std::string*>());
                break;
            case Json::value_t::boolean:
                if (*v.get_ptr<const bool*>())
                    out_.append("true", 4);
                else
                    out_.append("false", 5);
                break;
            case Json::value_t::null:
                out_.append("null", 4);
                break;
            case Json::value_t::number_integer:
                number(*v.get_ptr<const Json::number_integer_t*>());
                break;
            case Json::value_t::number_unsigned:
                number(*v.get_ptr<const Json::number_unsigned_t*>());
                break;
            default:
                // Doubles (shortest form that reads back the same) and the values text never
                // holds: nlohmann's own form.
                out_ += v.dump(-1, ' ', true, Json::error_handler_t::replace);
                break;
        }
    }

  private:
    std::string& out_;
    const MemberWriter& member_;
    const TextSink& sink_;
    std::string_view section_;
    std::string leads_;  // ",\r\n" and then spaces: the start of every line

    template <class N>
    void number(N n) {
        char buf[24];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
        out_.append(buf, end);
    }

    // Ends the line and indents the next one by n; with the comma first when `comma`.
    void line(unsigned n, bool comma) {
        if (leads_.size() < 3 + n) leads_ = ",\r\n" + std::string(n + 64, ' ');
        out_.append(leads_.data() + (comma ? 0 : 1), n + (comma ? 3 : 2));
    }

    void flush_if_full() {
        if (sink_ && out_.size() >= CHUNK) sink_(out_);
    }

    void object(const Json::object_t& obj, unsigned indent) {
        if (obj.empty()) {
            out_.append("{}", 2);
            return;
        }
        const unsigned level = indent / 2;
        out_ += '{';
        bool first = true;
        for (const auto& [key, val] : obj) {
            line(indent + 2, !first);
            first = false;
            write_json_string(out_, key);
            out_.append(": ", 2);
            if (level == 0) section_ = key;
            if (!member_ || !member_(out_, section_, level, key, val)) value(val, indent + 2);
            if (level <= 2) flush_if_full();
        }
        if (level == 0) section_ = {};
        line(indent, false);
        out_ += '}';
    }

    void array(const Json::array_t& arr, unsigned indent) {
        if (arr.empty()) {
            out_.append("[]", 2);
            return;
        }
        out_ += '[';
        bool first = true;
        for (const auto& item : arr) {
            line(indent + 2, !first);
            first = false;
            value(item, indent + 2);
            if (indent <= 4) flush_if_full();
        }
        line(indent, false);
        out_ += ']';
    }
};

}  // namespace

std::optional<Json> read_json_text(std::string_view text, std::size_t max_depth,
                                   const std::function<void(std::size_t)>& read_to) {
    return Reader(text, max_depth, read_to).document();
}

void write_json_string(std::string& out, std::string_view s) {
    out += '"';
    if (!append_escaped(out, s)) {
        // Bad UTF-8: nlohmann's replacement rules for the whole string.
        out.pop_back();
        out += Json(std::string(s)).dump(-1, ' ', true, Json::error_handler_t::replace);
        return;
    }
    out += '"';
}

void write_json_text(std::string& out, const Json& v, const MemberWriter& member,
                     const TextSink& sink) {
    Writer(out, member, sink).value(v, 0);
    if (sink && !out.empty()) sink(out);
}

namespace {

// Reads the text event by event, keeping the keys of every open object, and stops at the
// first key seen twice in one of them.
constexpr std::size_t MAX_DUPLICATE_DEPTH = 300;

class DuplicateFinder : public nlohmann::json_sax<Json> {
  public:
    std::optional<std::string> found;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& k) override {
        Frame& f = frames_.back();
        f.last_key = k;
        if (f.keys.insert(k).second) return true;
        found = "\"" + k + "\"" + (f.path.empty() ? "" : " in " + f.path);
        return false;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    struct Frame {
        bool object;
        std::string path;
        std::set<std::string> keys;
        std::string last_key;
        std::size_t index = 0;
    };
    // The path of the value that starts now, and the count of its array moved on.
    std::string next_path() {
        if (frames_.empty()) return "";
        Frame& f = frames_.back();
        if (f.object) return (f.path.empty() ? "" : f.path + ".") + f.last_key;
        return f.path + "[" + std::to_string(f.index++) + "]";
    }
    bool value() {
        next_path();
        return true;
    }
    bool open(bool object) {
        // Text nested this deep is refused by the reader anyway; it is not walked here.
        if (frames_.size() >= MAX_DUPLICATE_DEPTH) return false;
        std::string path = next_path();
        frames_.push_back(Frame{object, std::move(path), {}, {}, 0});
        return true;
    }
    bool close() {
        frames_.pop_back();
        return true;
    }
    std::vector<Frame> frames_;
};

}  // namespace

std::optional<std::string> find_duplicate_key(std::string_view text) {
    DuplicateFinder finder;
    Json::sax_parse(text, &finder);
    return finder.found;
}

}  // namespace app
