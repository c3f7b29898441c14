#include "media/folder_queue.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

#include "media/local_helpers.hpp"
#include "media/media_error.hpp"
#include "media/natural_order.hpp"
#include "platform/path_text.hpp"

namespace fs = std::filesystem;

namespace media {

namespace {

using detail::ascii_lower;
using detail::ends_with_any;
using detail::path_exists;
using detail::say;

constexpr app::Duration IN_USE_WAIT{1500};
constexpr app::Duration COPY_FAILED_WAIT{1000};
constexpr int MOVE_ATTEMPTS = 5;

std::string join(const std::string& folder, std::string_view name) {
    return platform::path_text(platform::u8path(folder) / platform::u8path(name));
}

// Length of the last extension of a file name: from its last dot, unless everything
// before that dot is dots (".profile" and "..x" have none).
std::size_t ext_length(std::string_view name) {
    // "clip.mp4" has its last dot at 4 and gives 8 - 4 = 4; in "..x" the first other character, at
    // 2, lies past the last dot, at 1, so the result is 0.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return 0;
    if (name.find_first_not_of('.') >= dot) return 0;
    return name.size() - dot;
}

// The item, then its thumbnail, then its caption file, as far as they exist now.
std::vector<std::string> item_and_companions(const std::string& path) {
    // The item goes in unchecked and stays first, as mark_uploaded takes its result from index 0.
    std::vector<std::string> entries{path};
    if (auto thumb = thumb_for(path)) entries.push_back(*thumb);
    std::string caption = stem_of(path) + ".txt";
    if (path_exists(caption)) entries.push_back(std::move(caption));
    return entries;
}

// The names of a folder's regular files, in listing order.
std::vector<std::string> regular_file_names(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // A separate error code, so an entry whose type cannot be read is skipped without ending
        // the listing through `ec`.
        std::error_code type_ec;
        if (it->is_regular_file(type_ec))
            names.push_back(platform::path_text(it->path().filename()));
    }
    // The loop also ends on an error, so a listing broken off midway throws instead of passing for
    // a shorter queue.
    if (ec)
        throw MediaError("cannot list folder " + platform::path_text(dir) + ": " + ec.message());
    return names;
}

}  // namespace

std::vector<std::string> exts_for_kind(std::string_view kind) {
    if (kind == "reel" || kind == "video") return VIDEO_EXTS;
    if (kind == "image") return IMAGE_EXTS;
    if (kind == "story") {
        std::vector<std::string> both = VIDEO_EXTS;
        both.insert(both.end(), IMAGE_EXTS.begin(), IMAGE_EXTS.end());
        return both;
    }
    return {};
}

namespace {

thread_local ListingScope* innermost_listing = nullptr;

std::vector<std::string> list_pending(const std::string& folder,
                                      const std::vector<std::string>& exts) {
    if (folder.empty()) return {};
    const fs::path dir = platform::u8path(folder);
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return {};
    std::vector<std::string> names = regular_file_names(dir);
    std::erase_if(names,
                  [&](const std::string& n) { return !ends_with_any(ascii_lower(n), exts); });
    natural_sort(names);
    for (std::string& n : names) n = join(folder, n);
    return names;
}

}  // namespace

ListingScope::ListingScope() : outer_(innermost_listing) {
    innermost_listing = this;
}

ListingScope::~ListingScope() {
    innermost_listing = outer_;
}

ListingScope* ListingScope::current() {
    return innermost_listing;
}

const std::vector<std::string>& ListingScope::pending(const std::string& folder,
                                                      const std::vector<std::string>& exts) {
    std::string key = folder;
    for (const std::string& e : exts) (key += '\0') += e;
    auto it = listed_.find(key);
    if (it == listed_.end()) it = listed_.emplace(std::move(key), list_pending(folder, exts)).first;
    return it->second;
}

std::vector<std::string> _pending(const std::string& folder, const std::vector<std::string>& exts) {
    if (ListingScope* scope = ListingScope::current()) return scope->pending(folder, exts);
    return list_pending(folder, exts);
}

std::vector<std::string> pending_videos(const std::string& folder) {
    return _pending(folder, VIDEO_EXTS);
}

std::vector<std::string> pending_images(const std::string& folder) {
    return _pending(folder, IMAGE_EXTS);
}

std::vector<std::string> pending_media(const std::string& folder) {
    return _pending(folder, exts_for_kind("story"));
}

namespace {

// Days since 1970-01-01 of a "YYYY-MM-DD..." stamp; absent for other text.
std::optional<long long> day_number(const std::string& stamp) {
    int y = 0, m = 0, d = 0;
    if (std::sscanf(stamp.c_str(), "%d-%d-%d", &y, &m, &d) != 3 || m < 1 || m > 12 || d < 1 ||
        d > 31)
        return std::nullopt;
    return app::civil_minutes(app::LocalDateTime{y, m, d, 0, 0, 0}) / (24 * 60);
}

// Seconds since 1970-01-01 of a "YYYY-MM-DD HH:MM[:SS]" stamp (the same calendar).
std::optional<long long> stamp_seconds(const std::string& stamp) {
    app::LocalDateTime t;
    const int n = std::sscanf(stamp.c_str(), "%d-%d-%d %d:%d:%d", &t.year, &t.month, &t.day,
                              &t.hour, &t.minute, &t.second);
    if (n < 3 || !day_number(stamp)) return std::nullopt;
    if (n < 5) t.hour = t.minute = 0;
    if (n < 6) t.second = 0;
    return app::civil_minutes(t) * 60 + t.second;
}

}  // namespace

std::vector<std::string> evergreen_items(const std::string& folder,
                                         const std::vector<std::string>& exts,
                                         const std::map<std::string, std::string>& last_posted,
                                         int min_days, const std::string& now) {
    if (min_days < 1 || folder.empty()) return {};
    const auto now_s = stamp_seconds(now);
    if (!now_s) return {};
    struct Candidate {
        std::string path;
        long long last;  // seconds; the lowest value for a file never posted
    };
    std::vector<Candidate> found;
    for (std::string& path : _pending(join(folder, DONE_DIR), exts)) {
        long long last = std::numeric_limits<long long>::min();
        if (auto it = last_posted.find(file_name(path)); it != last_posted.end())
            if (auto s = stamp_seconds(it->second)) last = *s;
        if (last != std::numeric_limits<long long>::min() &&
            *now_s - last < static_cast<long long>(min_days) * 24 * 3600)
            continue;
        found.push_back({std::move(path), last});
    }
    // _pending gave natural order: a stable sort keeps it among files of the same age.
    std::stable_sort(found.begin(), found.end(),
                     [](const Candidate& a, const Candidate& b) { return a.last < b.last; });
    std::vector<std::string> out;
    for (auto& c : found) out.push_back(std::move(c.path));
    return out;
}

bool is_evergreen_path(const std::string& path) {
    return file_name(platform::path_text(platform::u8path(path).parent_path())) == DONE_DIR;
}

std::string file_name(const std::string& path) {
    return platform::path_text(platform::u8path(path).filename());
}

std::string stem_of(const std::string& path) {
    // The length comes from the file name alone, so a dot in a folder name is never cut:
    // "/a.b/clip" stays whole.
    return path.substr(0, path.size() - ext_length(file_name(path)));
}

std::optional<std::string> thumb_for(const std::string& path) {
    const std::string stem = stem_of(path);
    for (const std::string& ext : IMAGE_EXTS) {
        std::string candidate = stem + ext;
        if (path_exists(candidate)) return candidate;
    }
    return std::nullopt;
}

bool _move_one(const std::string& src, const std::string& dest, const app::LogFn& log,
               app::Clock& clock, const FileOps& fs, LastResort last_resort) {
    const fs::path from = platform::u8path(src);
    const fs::path to = platform::u8path(dest);
    std::error_code last_error;
    for (int attempt = 1; attempt <= MOVE_ATTEMPTS; ++attempt) {
        std::error_code ec = fs.rename(from, to);
        if (!ec) return true;
        // On the fifth attempt a file in use is no longer waited for but falls through to the
        // copy, the last try before the last resort.
        if (fs.in_use(ec) && attempt < MOVE_ATTEMPTS) {
            clock.sleep_for(IN_USE_WAIT, nullptr);
            continue;
        }
        // Copy and delete also crosses volumes, where a rename cannot.
        ec = fs.copy_file(from, to);
        // The source is deleted only after the copy succeeded; a failed delete counts as a failed
        // attempt, and a later one may replace the copy at `to`.
        if (!ec) ec = fs.remove(from);
        if (!ec) return true;
        last_error = ec;
        clock.sleep_for(COPY_FAILED_WAIT, nullptr);
    }
    const std::string name = file_name(src);
    if (last_resort == LastResort::keep) {
        say(log, "  (could not move " + name + ": " + last_error.message() + ")");
        return false;
    }
    // A name ending in ".uploaded" matches no extension set, so the file leaves the queue.
    const std::error_code ec = fs.rename(from, platform::u8path(src + ".uploaded"));
    if (!ec) {
        say(log, "  (move failed, renamed '" + name +
                     ".uploaded' so it won't repost: " + last_error.message() + ")");
        return true;
    }
    say(log,
        "  (could NOT move or rename " + name + " — may repost next run: " + ec.message() + ")");
    return false;
}

bool mark_uploaded(const std::string& path, const app::LogFn& log, app::Clock& clock,
                   const FileOps& fs) {
    const std::string done =
        join(platform::path_text(platform::u8path(path).parent_path()), DONE_DIR);
    // A failure is only logged: the moves below still run, and their last resort of renaming in
    // place does not need this folder.
    if (std::error_code ec = fs.create_directory(platform::u8path(done)))
        say(log, "  (could not create _uploaded folder: " + ec.message() + ")");
    bool item_left = true;
    const std::vector<std::string> entries = item_and_companions(path);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // An image item can be its own thumbnail, so "a.jpg" may be listed twice; once the first
        // move has taken it, the second entry is skipped here.
        if (!path_exists(entries[i])) continue;
        const bool moved = _move_one(entries[i], join(done, file_name(entries[i])), log, clock, fs);
        // The first entry alone decides the result, which stays true for an item that had already
        // vanished; a stuck companion does not change it.
        if (i == 0) item_left = moved;
    }
    return item_left;
}

void delete_item(const std::string& path, const app::LogFn& log, const FileOps& fs) {
    for (const std::string& entry : item_and_companions(path)) {
        if (!path_exists(entry)) continue;
        if (std::error_code ec = fs.remove(platform::u8path(entry)))
            say(log, "  (could not delete " + file_name(entry) + ": " + ec.message() + ")");
    }
}

int restore_failed(const std::string& folder, const app::LogFn& log,
                   const std::optional<std::set<std::string>>& only_stems, app::Clock& clock,
                   const FileOps& fs) {
    if (folder.empty()) return 0;
    const std::string failed = join(folder, FAILED_DIR);
    std::error_code ec;
    // `fs` is also a parameter here, but a name before `::` is looked up as a namespace or type,
    // so this is still std::filesystem.
    if (!fs::is_directory(platform::u8path(failed), ec)) return 0;
    const std::vector<std::string> media_exts = exts_for_kind("story");
    int restored = 0;
    // The whole listing is read before the first move, so the moves cannot disturb it.
    for (const std::string& name : regular_file_names(platform::u8path(failed))) {
        if (only_stems && !only_stems->contains(name.substr(0, name.size() - ext_length(name))))
            continue;
        // A file that cannot be moved back stays in "_failed" under its own name: the
        // ".uploaded" last resort would hide a never-posted file from every later retry.
        const bool moved =
            _move_one(join(failed, name), join(folder, name), log, clock, fs, LastResort::keep);
        // Thumbnails count and captions do not: "ep.mp4", "ep.jpg" and "ep.txt" all moved back add
        // 2.
        if (moved && ends_with_any(ascii_lower(name), media_exts)) ++restored;
    }
    return restored;
}

}  // namespace media
