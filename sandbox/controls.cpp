/*
 * Keeps named settings that arrive as text and are read back as typed JSON. One table gives each
 * setting its kind, default and limits, and the constructor sends the defaults through the same
 * parser that apply() uses later, so both meet the same rules. States of single pages and accounts
 * bypass the table: they live in two maps that hold only the ids whose state differs from "ok".
 * The typed getters build on get(), and to_json() merges the settings and both maps into one
 * object.
 */
#include "controls.hpp"

#include <charconv>
#include <cstdlib>
#include <optional>
#include <variant>
#include <vector>

#include "http_util.hpp"

namespace sandbox {
namespace {

// Decides how parse() checks the text and which JSON type is stored: Choice and Text give a
// string, Integer a whole number, Number a double, Flag a boolean.
enum class Kind { Choice, Integer, Number, Flag, Text };

struct Switch {
    const char* key;
    Kind kind;
    // Goes through parse() in the constructor, so it has to satisfy this row's own choices or
    // range.
    const char* fallback;              // default, in text form
    std::vector<std::string> choices;  // Choice: allowed values
    double lo = 0, hi = 0;             // Integer / Number: allowed range
};

Switch choice(const char* key, const char* def, std::vector<std::string> values) {
    return Switch{key, Kind::Choice, def, std::move(values), 0, 0};
}
Switch integer(const char* key, const char* def, double lo, double hi) {
    return Switch{key, Kind::Integer, def, {}, lo, hi};
}
Switch number(const char* key, const char* def, double lo, double hi) {
    return Switch{key, Kind::Number, def, {}, lo, hi};
}
Switch flag(const char* key, const char* def) {
    return Switch{key, Kind::Flag, def, {}, 0, 0};
}
Switch text(const char* key, const char* def) {
    return Switch{key, Kind::Text, def, {}, 0, 0};
}

// Built once on first use and never changed afterwards, which is why find() can hand out pointers
// into it. A new setting needs only a row here; the constructor, apply() and to_json() pick it up
// from there.
const std::vector<Switch>& table() {
    static const std::vector<Switch> t = {
        number("speed", "1", 0.001, 100),
        choice("clock", "12h", {"12h", "24h"}),
        choice("date_order", "mdy", {"mdy", "dmy"}),
        integer("upload_ms", "2500", 0, 3600000),
        integer("processing_ms", "3000", 0, 3600000),
        flag("upload_stall", "0"),
        flag("progress_bar", "1"),
        choice("upload_ui", "menu", {"input", "menu", "menuitem", "none"}),
        choice("media_buttons", "text", {"text", "aria"}),
        choice("post_landing", "launcher", {"launcher", "composer", "planner", "blank"}),
        choice("reel_landing", "composer", {"composer", "launcher", "planner", "blank"}),
        choice("home_landing", "home", {"home", "planner"}),
        choice("reel_schedule", "radio", {"radio", "button", "tab", "text", "missing"}),
        choice("schedule_label", "Set date and time",
               {"Schedule", "Set date and time", "Schedule for later", "Schedule post",
                "Schedule your post", "Later", "none"}),
        integer("min_lead_min", "20", 0, 10080),
        flag("confirm", "1"),
        flag("confirm_text", "1"),
        flag("confirm_lost", "0"),
        integer("dead_presses", "0", 0, 100),
        integer("hold_reply_ms", "0", 0, 600000),
        integer("page_show_delay_ms", "0", 0, 86400000),
        // The Page's clock runs this many minutes ahead: scheduled posts whose time falls
        // within them are live (a test's way of letting time pass).
        integer("clock_ahead_min", "0", 0, 10080),
        flag("stories_list_names", "1"),
        flag("comment_fail", "0"),
        flag("refuse", "0"),
        text("rename", ""),
        flag("coachmarks", "1"),
        flag("video_as_reel", "0"),
        flag("collab_field", "1"),
        flag("collab_suggest", "1"),
        integer("pages", "12", 0, 5000),
        integer("home_pages", "4", 0, 5000),
        integer("businesses", "1", 0, 20),
        integer("list_batch", "10", 1, 1000),
        choice("list_more", "both", {"both", "scroll", "button"}),
        integer("list_delay_ms", "300", 0, 600000),
        choice("create_enable", "category", {"category", "name", "never"}),
        flag("create_confirm", "1"),
        choice("monetization", "eligible", {"eligible", "restricted", "not_eligible"}),
        choice("mon_spelling", "british", {"british", "american"}),
        choice("policy", "approved", {"approved", "none"}),
        choice("earnings", "ok", {"ok", "error"}),
        text("accounts", "100001:Ayesha Khan,100002:Bilal Ahmed,100003:Sana Malik"),
    };
    return t;
}

const std::vector<std::string> PAGE_STATES = {"ok", "suspended", "restricted"};
const std::vector<std::string> ACCOUNT_STATES = {"ok",       "checkpoint", "verify",
                                                 "disabled", "blocked",    "logout"};

bool one_of(std::string_view v, const std::vector<std::string>& allowed) {
    for (const auto& a : allowed)
        if (a == v) return true;
    return false;
}

std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += (out.empty() ? "" : ", ") + s;
    return out;
}

// Accepts the text only when all of it is one number: "12abc", "+5" and an empty string give
// nullopt. Exponents pass, so "1e3" is 1000.
std::optional<double> parse_number(std::string_view v) {
    double d = 0;
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
    if (ec != std::errc() || ptr != v.data() + v.size()) return std::nullopt;
    return d;
}

// The value of a switch in its JSON form, or an error text.
std::variant<app::Json, std::string> parse(const Switch& s, std::string_view v) {
    switch (s.kind) {
        case Kind::Choice:
            // The wrapping in app::Json marks success. A bare std::string would land in the other
            // alternative of the variant and be taken for an error text.
            if (one_of(v, s.choices)) return app::Json(std::string(v));
            return std::string(s.key) + " must be one of: " + joined(s.choices);
        case Kind::Flag:
            if (v == "1" || v == "true" || v == "on" || v == "yes") return app::Json(true);
            if (v == "0" || v == "false" || v == "off" || v == "no") return app::Json(false);
            return std::string(s.key) + " must be 1 or 0";
        case Kind::Integer:
        case Kind::Number: {
            auto d = parse_number(v);
            // The range test stands before the cast, so a huge value such as 1e300 is refused
            // without being converted to long long. An Integer may be written with a fraction of
            // zero: "2.0" is stored as 2, while "2.5" is refused.
            if (!d || *d < s.lo || *d > s.hi || (s.kind == Kind::Integer && *d != (long long)*d))
                return std::string(s.key) + " must be a " +
                       (s.kind == Kind::Integer ? "whole number" : "number") + " from " +
                       std::to_string((long long)s.lo) + " to " + std::to_string((long long)s.hi);
            if (s.kind == Kind::Integer) return app::Json(static_cast<long long>(*d));
            return app::Json(*d);
        }
        case Kind::Text:
            return app::Json(std::string(v));
    }
    return std::string("unknown switch");
}

const Switch* find(std::string_view key) {
    for (const auto& s : table())
        if (key == s.key) return &s;
    return nullptr;
}

}  // namespace

Controls::Controls() : values_(app::Json::object()) {
    // std::get throws std::bad_variant_access when a default fails its own check, for example "-1"
    // in a row with the range 0 to 10, so a bad row shows up as soon as a Controls is built.
    for (const auto& s : table()) values_[s.key] = std::get<app::Json>(parse(s, s.fallback));
    // The site moves at the pace of the tool under test: QUINT_SPEED shortens its uploads,
    // processing and list loading the way it shortens the tool's own waits.
    if (const char* env = std::getenv("QUINT_SPEED")) {
        auto d = parse_number(env);
        // Text that isn't a number or lies out of range is ignored and the default of 1 stays. The
        // bounds repeat those of the "speed" row in the table and have to be changed together with
        // them.
        if (d && *d >= 0.001 && *d <= 100) values_["speed"] = *d;
    }
}

// Keys with a "page." or "account." prefix are handled first, then the rest is looked up in the
// table. The dot matters: "pages" doesn't match "page." and so reaches its table row. On an error
// nothing is stored and the earlier value stays.
std::string Controls::apply(std::string_view key, std::string_view value) {
    auto per_id = [&](std::string_view prefix, const std::vector<std::string>& allowed,
                      std::map<std::string, std::string>& into) -> std::string {
        std::string id(key.substr(prefix.size()));
        if (!digits_only(id)) return std::string(prefix) + " needs a numeric id";
        if (!one_of(value, allowed))
            return std::string(prefix) + "<id> must be one of: " + joined(allowed);
        // "ok" is stored as the absence of an entry, which page_state() and account_state() turn
        // back into "ok". "page.123" set to "suspended" adds 123 to the map, and setting it to
        // "ok" takes it out again.
        if (value == "ok")
            into.erase(id);
        else
            into[id] = std::string(value);
        return "";
    };
    if (key.starts_with("page.")) return per_id("page.", PAGE_STATES, page_states_);
    if (key.starts_with("account.")) return per_id("account.", ACCOUNT_STATES, account_states_);
    const Switch* s = find(key);
    if (!s) return "unknown control key: " + std::string(key);
    auto parsed = parse(*s, value);
    if (auto* err = std::get_if<std::string>(&parsed)) return *err;
    values_[s->key] = std::get<app::Json>(parsed);
    return "";
}

const app::Json& Controls::get(std::string_view key) const {
    // Static because the method returns a reference, which has to stay valid after the call even
    // for an unknown key.
    static const app::Json none;
    auto it = values_.find(std::string(key));
    return it == values_.end() ? none : *it;
}

std::string Controls::text(std::string_view key) const {
    const auto& v = get(key);
    // Values that aren't strings come out as their JSON text: a flag as "true" or "false", 2500 as
    // "2500", an unknown key as "null".
    return v.is_string() ? v.get<std::string>() : v.dump();
}

long long Controls::number(std::string_view key) const {
    const auto& v = get(key);
    // Drops any fraction, so a "speed" of 0.5 would read as 0 here; scaled_ms() fetches it as a
    // double for that reason. Unknown keys and values that aren't numbers give 0.
    return v.is_number() ? v.get<long long>() : 0;
}

bool Controls::flag(std::string_view key) const {
    const auto& v = get(key);
    return v.is_boolean() && v.get<bool>();
}

long long Controls::scaled_ms(std::string_view key) const {
    // With "upload_ms" at 2500 and "speed" at 0.5 this gives 1250. A speed below 1 shortens the
    // wait and one above 1 stretches it; fractions of a millisecond are cut off.
    return static_cast<long long>(static_cast<double>(number(key)) * get("speed").get<double>());
}

std::string Controls::page_state(const std::string& page_id) const {
    auto it = page_states_.find(page_id);
    return it == page_states_.end() ? "ok" : it->second;
}

std::string Controls::account_state(const std::string& user_id) const {
    auto it = account_states_.find(user_id);
    return it == account_states_.end() ? "ok" : it->second;
}

app::Json Controls::to_json() const {
    // Works on a copy, so the per-id entries added below never get into values_. Ids in the "ok"
    // state don't appear, as the maps don't hold them.
    app::Json out = values_;
    for (const auto& [id, st] : page_states_) out["page." + id] = st;
    for (const auto& [id, st] : account_states_) out["account." + id] = st;
    return out;
}

}  // namespace sandbox
