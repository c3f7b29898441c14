// The effective site texts: the sources read and checked, merged ahead of the built-in
// table, and the table shared by the flows.
#include "browser/site_texts.hpp"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app/json_util.hpp"
#include "app/paths.hpp"
#include "platform/signature.hpp"

namespace browser {

namespace {

// Turns two hex digits into one byte, in either case: "4a" gives 4 * 16 + 10 = 74. Empty text, an
// odd length or any other character gives nullopt rather than a partial result.
std::optional<std::string> from_hex(std::string_view hex) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (hex.empty() || hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

// Splits at the dots into numbers that compare piece by piece: "1.10" becomes {1, 10} and "1.9"
// becomes {1, 9}. A piece that is empty or holds a non-digit counts as 0, so the function never
// fails.
std::vector<long long> version_key(std::string_view v) {
    std::vector<long long> key;
    std::size_t from = 0;
    while (true) {
        const std::size_t dot = v.find('.', from);
        const std::string_view piece =
            v.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from);
        long long n = 0;
        bool digits = !piece.empty();
        for (char c : piece) digits = digits && c >= '0' && c <= '9';
        // Capped after each digit, so the next multiplication by ten stays far below the limit of
        // long long however long the piece is.
        if (digits)
            for (char c : piece) n = std::min(n * 10 + (c - '0'), 1000000000000LL);
        key.push_back(digits ? n : 0);
        if (dot == std::string_view::npos) break;
        from = dot + 1;
    }
    return key;
}

// Stricter than version_key, which accepts anything: "7" and "1.2.3" pass, while ".1", "1." and
// "1..2" do not.
bool is_dotted_numbers(std::string_view v) {
    if (v.empty() || v.front() == '.' || v.back() == '.') return false;
    for (char c : v)
        if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
    return v.find("..") == std::string_view::npos;
}

// Checks the shape only, not the calendar, so a month of 13 passes. The length is tested first,
// which keeps the fixed indexes below in range.
bool is_date(std::string_view d) {
    if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (d[i] < '0' || d[i] > '9') return false;
    return true;
}

// A file that cannot be opened gives nullopt, which load_site_texts treats as an absent source
// without a refusal. An empty file gives "" and goes on to the parser.
std::optional<std::string> read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Keeps the first occurrence and its place, so whatever is added earlier has priority. Comparison
// is exact, including case.
void add_unique(std::vector<std::string>& out, const std::vector<std::string>& more) {
    for (const auto& l : more)
        if (std::find(out.begin(), out.end(), l) == out.end()) out.push_back(l);
}

}  // namespace

// The pointer goes into the static built-in table, so it stays valid for the life of the program.
const SiteFlow* find_flow(std::string_view flow) {
    for (const auto& f : builtin_site_texts())
        if (f.name == flow) return &f;
    return nullptr;
}

const SiteStep* find_step(std::string_view flow, std::string_view step) {
    const SiteFlow* f = find_flow(flow);
    if (!f) return nullptr;
    for (const auto& s : f->steps)
        if (s.name == step) return &s;
    return nullptr;
}

// The pointer is good only while the overlay lives unchanged. A null result means no entry for the
// step, whereas a step given as an empty list has an entry without labels.
const std::vector<std::string>* SiteOverlay::find(std::string_view flow,
                                                  std::string_view step) const {
    for (const auto& e : entries)
        if (e.flow == flow && e.step == step) return &e.labels;
    return nullptr;
}

// All or nothing: the first unknown name or wrong type refuses the whole document, so a half-read
// overlay is never returned.
OverlayRead parse_site_overlay(const app::Json& doc) {
    if (!doc.is_object())
        return {std::nullopt, "it must be an object of flow -> step -> list of labels"};
    SiteOverlay overlay;
    for (const auto& [flow, steps] : doc.items()) {
        const SiteFlow* f = find_flow(flow);
        if (!f) {
            std::string known;
            for (const auto& k : builtin_site_texts())
                known += (known.empty() ? "" : ", ") + k.name;
            return {std::nullopt, "unknown flow '" + flow + "' (known: " + known + ")"};
        }
        if (!steps.is_object())
            return {std::nullopt, "'" + flow + "' must be an object of step -> list of labels"};
        for (const auto& [step, list] : steps.items()) {
            // Names are checked against the built-in table, so an overlay can extend known steps
            // but not invent new ones.
            if (!find_step(flow, step)) {
                std::string known;
                for (const auto& s : f->steps) known += (known.empty() ? "" : ", ") + s.name;
                return {std::nullopt,
                        "unknown step '" + step + "' of '" + flow + "' (known: " + known + ")"};
            }
            const std::string where = "'" + flow + "' / '" + step + "'";
            if (!list.is_array()) return {std::nullopt, where + " must be a list of labels"};
            SiteOverlay::Entry entry{flow, step, {}};
            for (const auto& label : list) {
                if (!label.is_string())
                    return {std::nullopt, where + " holds a " + std::string(label.type_name()) +
                                              " where a label (text) belongs"};
                // Trimmed before the test and the duplicate check, so " Share " and "Share" end up
                // as one label and a label of blanks is refused.
                const std::string text = app::trim(label.get<std::string>());
                if (text.empty()) return {std::nullopt, where + " holds an empty label"};
                add_unique(entry.labels, {text});
            }
            overlay.entries.push_back(std::move(entry));
        }
    }
    return {std::move(overlay), ""};
}

// Compares the number lists in order: "1.9" is older than "1.10" because 9 < 10. When one list is
// the start of the other the shorter is older, so "1.2" comes before "1.2.0". Equal versions give
// false.
bool pack_version_older(std::string_view a, std::string_view b) {
    return version_key(a) < version_key(b);
}

// Stops at the first check that does not hold and returns its reason. The body stays an unread
// string until the signature has matched, so version, date and texts are taken from signed
// content.
PackRead read_site_pack(std::string_view text, std::string_view public_key) {
    auto refuse = [](std::string why) { return PackRead{std::nullopt, std::move(why)}; };
    app::OutsideJson outer = app::parse_outside_json(text);
    if (!outer.error.empty()) return refuse("the pack " + outer.error);
    const app::Json& doc = outer.value;
    if (!doc.is_object() || app::get_str(doc, "format") != PACK_FORMAT)
        return refuse("it is not a site-texts pack (no \"format\": \"" + std::string(PACK_FORMAT) +
                      "\")");
    const app::Json* body = app::field(doc, "body");
    const app::Json* signature = app::field(doc, "signature");
    if (!body || !body->is_string()) return refuse("the pack has no body");
    if (!signature || !signature->is_string() || app::trim(signature->get<std::string>()).empty())
        return refuse("the pack is not signed");
    if (public_key.empty())
        return refuse("this build holds no release key, so no pack can be checked");
    // The signature covers the header line plus the decoded body string, not a re-serialized
    // object. Spacing in the outer JSON may change, but one altered character in the body makes
    // the check fail. A signature that is not hex gives nullopt, tested before it is dereferenced.
    const auto sig = from_hex(app::trim(signature->get<std::string>()));
    const std::string body_text = body->get<std::string>();
    if (!sig ||
        !platform::verify_p256_signature(public_key, std::string(PACK_HEADER) + body_text, *sig))
        return refuse("the pack is not signed by Quintvale's release key");
    app::OutsideJson inner = app::parse_outside_json(body_text);
    if (!inner.error.empty() || !inner.value.is_object())
        return refuse("the pack's body is not a JSON object");
    SitePack pack;
    pack.version = app::get_str(inner.value, "version");
    pack.date = app::get_str(inner.value, "date");
    if (!is_dotted_numbers(pack.version))
        return refuse("the pack's version '" + pack.version + "' is not dotted numbers");
    if (!is_date(pack.date)) return refuse("the pack's date '" + pack.date + "' is not YYYY-MM-DD");
    // A missing "texts" is passed on as a null value, which parse_site_overlay refuses because it
    // is not an object.
    const app::Json* texts = app::field(inner.value, "texts");
    OverlayRead read = parse_site_overlay(texts ? *texts : app::Json());
    if (!read.overlay) return refuse("the pack's texts: " + read.reason);
    pack.overlay = std::move(*read.overlay);
    return {std::move(pack), ""};
}

SiteTexts::SiteTexts(std::optional<SiteOverlay> local, std::optional<SitePack> pack)
    : local_(std::move(local)), pack_(std::move(pack)) {}

// With a local "Go live" and a pack that lists "Share" and "Post now", a built-in list of "Share",
// "Publish" comes out as "Go live", "Share", "Post now", "Publish".
std::vector<std::string> SiteTexts::labels(std::string_view flow, std::string_view step) const {
    const SiteStep* s = find_step(flow, step);
    if (!s) return {};
    std::vector<std::string> out;
    if (local_)
        if (const auto* l = local_->find(flow, step)) add_unique(out, *l);
    if (pack_)
        if (const auto* l = pack_->overlay.find(flow, step)) add_unique(out, *l);
    add_unique(out, s->entries);
    return out;
}

// Walks the built-in table and calls labels() for each step, so the output is the merged result
// and has steps that no source touched.
app::Json SiteTexts::to_json() const {
    app::Json flows = app::Json::object();
    for (const auto& f : builtin_site_texts()) {
        app::Json steps = app::Json::object();
        for (const auto& s : f.steps) steps[s.name] = labels(f.name, s.name);
        flows[f.name] = std::move(steps);
    }
    return flows;
}

// The two sources are read independently: a refused local file does not drop the pack, nor the
// other way round. A refusal is recorded as text rather than thrown.
SiteTexts load_site_texts(const std::filesystem::path& data_dir, std::string_view public_key) {
    std::optional<SiteOverlay> local;
    std::string local_refused, pack_refused;
    if (auto text = read_file(data_dir / std::string(LOCAL_TEXTS_FILE))) {
        app::OutsideJson doc = app::parse_outside_json(*text);
        if (!doc.error.empty()) {
            local_refused = std::string(LOCAL_TEXTS_FILE) + " " + doc.error;
        } else {
            OverlayRead read = parse_site_overlay(doc.value);
            if (read.overlay)
                local = std::move(read.overlay);
            else
                local_refused = std::string(LOCAL_TEXTS_FILE) + " was refused: " + read.reason;
        }
        if (!local_refused.empty()) local_refused += "; the built-in texts are used";
    }
    std::optional<SitePack> pack;
    if (auto text = read_file(data_dir / std::string(KEPT_PACK_FILE))) {
        PackRead read = read_site_pack(*text, public_key);
        if (read.pack)
            pack = std::move(read.pack);
        else
            pack_refused = "the kept site-texts pack was refused: " + read.reason;
    }
    SiteTexts t(std::move(local), std::move(pack));
    t.local_refused = local_refused;
    t.pack_refused = pack_refused;
    return t;
}

namespace {

// The mutex guards both the key and the table pointer. The table behind the pointer is const, so
// threads read it without the lock.
struct Shared {
    std::mutex mu;
    std::string key;
    std::shared_ptr<const SiteTexts> table;
};
Shared& shared() {
    static Shared s;
    return s;
}

}  // namespace

void set_site_texts_key(std::string key) {
    Shared& s = shared();
    std::lock_guard lock(s.mu);
    s.key = std::move(key);
    // The pack in the old table was checked with the previous key, so the table is dropped and the
    // next site_texts() loads again. Threads still holding the old pointer can go on using it.
    s.table.reset();
}

std::shared_ptr<const SiteTexts> reload_site_texts() {
    Shared& s = shared();
    std::string key;
    {
        // Held just long enough to copy the key. The files are read and the signature checked
        // without the lock, so other threads can keep using the current table meanwhile.
        std::lock_guard lock(s.mu);
        key = s.key;
    }
    auto table = std::make_shared<const SiteTexts>(load_site_texts(app::DATA_DIR(), key));
    std::lock_guard lock(s.mu);
    s.table = table;
    return table;
}

std::shared_ptr<const SiteTexts> site_texts() {
    {
        // The lock must be released before reload_site_texts, which takes the same mutex;
        // std::mutex is not recursive.
        Shared& s = shared();
        std::lock_guard lock(s.mu);
        if (s.table) return s.table;
    }
    return reload_site_texts();
}

// Returns a copy, so the labels stay valid when another thread replaces the table.
std::vector<std::string> site_labels(std::string_view flow, std::string_view step) {
    return site_texts()->labels(flow, step);
}

}  // namespace browser
