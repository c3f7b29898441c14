/*
 * Keeps what the practice site remembers between requests: its switches, created pages,
 * publications, comments, scrolling and visits. Requests are served on several threads, so each
 * public method holds the one mutex while it works and hands back copies rather than references.
 * No method calls another that locks, and new ones should keep to that. An account's standing
 * pages are not stored but worked out again on each call from its id and the "pages" switch, with
 * the created ones added after them.
 */
#include "site_state.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "platform/diagnostics.hpp"

namespace sandbox {
namespace {

// Names of the first standing pages; they carry the characters that page discovery must
// decode from the embedded JSON (an accent, a double quote, a backslash).
const char* const NAMED[] = {
    "Quintvale Practice Caf\u00e9",
    "Say \"Hello\" Daily",
    "Back\\Slash Studio",
    "Karachi Kitchen",
    "Lahore Reels",
    "Morning Motivation",
};

// A stable number for a user id, so that each practice account has pages of its own.
unsigned long long user_number(const std::string& user_id) {
    // The remainder is taken at every step, so the number stays below 100000 however long the id
    // is. For "12" it is 49 * 131 + 50 = 6469. Different ids can share a number.
    unsigned long long n = 0;
    for (char c : user_id) n = (n * 131 + static_cast<unsigned char>(c)) % 100000;
    return n;
}

// Keeps ASCII letters and digits only; setting bit 0x20 lowers a letter and leaves a digit as it
// is. `Say "Hello" Daily` at index 2 becomes "sayhellodaily.2", and the index keeps equal names
// apart.
std::string slug_of(const std::string& name, size_t index) {
    std::string s;
    for (char c : name)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            s += static_cast<char>(c | 0x20);
    return s.empty() ? "page" + std::to_string(index) : s + "." + std::to_string(index);
}

std::string local_now() {
    std::time_t t = std::time(nullptr);
    const std::tm tm = platform::local_tm(t);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

}  // namespace

Controls SiteState::controls() const {
    std::lock_guard lock(mu_);
    return controls_;
}

// Returns the reason for a refusal, or an empty string when the switch was set.
std::string SiteState::set(std::string_view key, std::string_view value) {
    std::lock_guard lock(mu_);
    return controls_.apply(key, value);
}

// Publication numbers start again at 1, since they come from the list's size. The counter for
// created pages is left running, so their earlier ids are not handed out again.
void SiteState::reset() {
    std::lock_guard lock(mu_);
    controls_ = Controls();
    created_.clear();
    created_log_ = app::Json::array();
    published_ = app::Json::array();
    comments_ = app::Json::array();
    scrolls_ = app::Json::object();
    visits_ = app::Json::array();
}

std::vector<PracticePage> SiteState::pages_of(const std::string& user_id) const {
    std::lock_guard lock(mu_);
    std::vector<PracticePage> out;
    const long long count = controls_.number("pages");
    // Each user number has a block of 10000 ids: number 6469 gives 610000064690001 as the first
    // page. The blocks end well below 620000000000000, where the ids of created pages start.
    const unsigned long long base = 610000000000000ULL + user_number(user_id) * 10000ULL;
    for (long long i = 0; i < count; ++i) {
        PracticePage p;
        p.id = std::to_string(base + static_cast<unsigned long long>(i) + 1);
        const auto n = sizeof NAMED / sizeof NAMED[0];
        // Names beyond the fixed list are numbered from the position, so the seventh page is
        // "Practice Page 7".
        p.name = static_cast<size_t>(i) < n ? NAMED[i] : "Practice Page " + std::to_string(i + 1);
        // Every third page is reached by profile.php?id=, the others by a vanity address.
        if (i % 3 != 2) p.slug = slug_of(p.name, static_cast<size_t>(i) + 1);
        out.push_back(std::move(p));
    }
    if (auto it = created_.find(user_id); it != created_.end())
        out.insert(out.end(), it->second.begin(), it->second.end());
    return out;
}

// The page is stored twice: under its user, for pages_of, and in a log that also keeps the
// category and the time. Its slug stays unset.
PracticePage SiteState::create_page(const std::string& user_id, const std::string& name,
                                    const std::string& category) {
    std::lock_guard lock(mu_);
    PracticePage p;
    p.id = std::to_string(620000000000000LL + next_created_++);
    p.name = name;
    created_[user_id].push_back(p);
    created_log_.push_back({{"user", user_id},
                            {"page_id", p.id},
                            {"name", name},
                            {"category", category},
                            {"at", local_now()}});
    return p;
}

// Returns the publication with its times and number filled in, so the caller need not search for
// it. Entries are never removed singly, which keeps the numbers unique until a reset.
app::Json SiteState::record(app::Json publication) {
    std::lock_guard lock(mu_);
    publication["at"] = local_now();
    publication["at_ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    // Its number names the post's own page ("/{page_id}/posts/{post_no}").
    publication["post_no"] = published_.size() + 1;
    published_.push_back(publication);
    return publication;
}

// Adds only the time. Whether the post exists is for the caller to check beforehand.
void SiteState::add_comment(app::Json comment) {
    std::lock_guard lock(mu_);
    comment["at"] = local_now();
    comments_.push_back(std::move(comment));
}

app::Json SiteState::comments() const {
    std::lock_guard lock(mu_);
    return comments_;
}

app::Json SiteState::publications() const {
    std::lock_guard lock(mu_);
    return published_;
}

void SiteState::note_scroll(const std::string& user_id, const std::string& mode, long long y) {
    std::lock_guard lock(mu_);
    // Indexing creates missing entries as null, and the next line turns a new one into zeroed
    // counters.
    app::Json& rec = scrolls_[user_id][mode];
    if (!rec.is_object()) rec = {{"down", 0}, {"up", 0}, {"max_y", 0}, {"last_y", 0}};
    long long last = rec["last_y"].get<long long>();
    // Counts movements, not distance: reports of 800 and then 300 give one down, one up, max_y 800
    // and last_y 300. An unchanged position counts as neither.
    if (y > last) rec["down"] = rec["down"].get<long long>() + 1;
    if (y < last) rec["up"] = rec["up"].get<long long>() + 1;
    rec["last_y"] = y;
    rec["max_y"] = std::max(rec["max_y"].get<long long>(), y);
}

app::Json SiteState::scrolls() const {
    std::lock_guard lock(mu_);
    return scrolls_;
}

void SiteState::note_visit(const std::string& page, const std::string& asset_id) {
    std::lock_guard lock(mu_);
    visits_.push_back({{"page", page}, {"asset_id", asset_id}});
}

app::Json SiteState::visits() const {
    std::lock_guard lock(mu_);
    return visits_;
}

app::Json SiteState::created_pages() const {
    std::lock_guard lock(mu_);
    return created_log_;
}

}  // namespace sandbox
