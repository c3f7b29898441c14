/*
 * Fills a kind's local folder from the page's Drive folder and records the fetched ids so that
 * later runs skip them. drive_top_up wraps this as a callback that builds a DriveFetch per call on
 * a copy of the page. ensure_available lists the folder, filters entries by extension, id and
 * name, and hands one file at a time to _download_one, which retries with pauses through _sleep.
 * last_failure_local_ carries the cause of a failure back to that loop. The grown id list goes
 * into the page passed in and, through store_done, into the live config record.
 */
#include "media/drive_fetch.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/json_util.hpp"
#include "media/folder_queue.hpp"
#include "media/local_helpers.hpp"
#include "media/natural_order.hpp"
#include "platform/path_text.hpp"

namespace media {

namespace fs = std::filesystem;

namespace {

using detail::ends_with_any;
using detail::say;

// Stands in as the reason when an attempt threw nothing: download returned false, or the file that
// arrived was empty.
constexpr std::string_view LIMIT_REASON = "Google ne file ki jagah warning page bheja (limit)";
// File names take 255 bytes on the usual file systems; a download is kept under the name
// plus "." + the Drive id + ".part" (about 40 bytes) until it is complete.
constexpr std::size_t MAX_LOCAL_NAME_BYTES = 200;
// Counts files, not attempts. Each refused file has already waited 20 + 60 + 150 = 230 s, so two
// of them cost about 460 s before the folder is left.
constexpr int FAILURES_BEFORE_LEAVING = 2;
constexpr std::string_view LEAVING_LINE =
    "  ⏸ Drive abhi limit laga raha hai — is folder ko chhod kar aage barh rahe hain "
    "(baqi files agle run me khud aa jayengi).";

// An empty predicate means the run cannot be stopped; it is tested before the call because an
// empty function must not be invoked.
bool stopped(const app::StopFn& should_stop) {
    return should_stop && should_stop();
}

// The last path component of a listing entry: only that names the local file.
std::string last_component(const std::string& path) {
    // Both separators count: "batch 2/clip.mp4" gives "clip.mp4", and a path without one is
    // returned whole.
    auto p = path.find_last_of("/\\");
    return p == std::string::npos ? path : path.substr(p + 1);
}

bool non_empty_file(const fs::path& p) {
    std::error_code ec;
    // file_size returns the largest uintmax_t on error, which would pass as "greater than 0", so
    // ec has to be checked as well.
    return fs::is_regular_file(p, ec) && fs::file_size(p, ec) > 0 && !ec;
}

void remove_if_empty(const fs::path& p) {
    std::error_code ec;
    if (fs::is_regular_file(p, ec) && fs::file_size(p, ec) == 0 && !ec) fs::remove(p, ec);
}

}  // namespace

std::string DONE_KEY(std::string_view kind) {
    return std::string(kind) + "_drive_done";
}

std::vector<std::string> _exts_for(std::string_view kind) {
    return exts_for_kind(kind);
}

// Names in DONE_DIR count too, so a file moved there is not fetched again. The names are
// lower-cased, so callers must compare lower-cased names. A missing directory is skipped, but one
// that cannot be opened throws.
std::set<std::string> _existing_names(const std::string& folder) {
    std::set<std::string> names;
    fs::path dir = platform::u8path(folder);
    for (const fs::path& d : {dir, dir / platform::u8path(DONE_DIR)}) {
        std::error_code ec;
        if (!fs::is_directory(d, ec)) continue;
        for (const auto& e : fs::directory_iterator(d))
            if (e.is_regular_file(ec))
                names.insert(lower_text(platform::path_text(e.path().filename())));
    }
    return names;
}

// Neither pointer nor the clock is owned; they must outlive this object. A null drive makes
// ensure_available return 0, a null store skips the saving.
DriveFetch::DriveFetch(DriveSource* drive, app::Clock& clock, app::ConfigStore* store)
    : drive_(drive), clock_(clock), store_(store) {}

int DriveFetch::ensure_available(app::Json& pg, const std::string& kind,
                                 const std::string& dest_folder, int need, const app::LogFn& log,
                                 const app::StopFn& should_stop) {
    const std::string link = app::trim(app::get_str(pg, kind + "_drive"));
    if (link.empty() || dest_folder.empty()) return 0;
    const auto exts = _exts_for(kind);
    // Waiting files count toward the goal: need 5 with 3 pending leaves 2 to get. With enough on
    // hand the method returns before it contacts Drive.
    int to_get = need - static_cast<int>(_pending(dest_folder, exts).size());
    if (to_get <= 0) return 0;
    if (!drive_) {
        say(log, "  Drive fetch skipped: the Drive downloader is not available.");
        return 0;
    }

    std::vector<DriveEntry> listing;
    try {
        // A listing failure of any std::exception type is logged and becomes 0, so the caller goes
        // on with its local files.
        listing = drive_->list_folder(link);
    } catch (const std::exception& e) {
        say(log, std::string("  Drive: could not read folder (") + e.what() +
                     "). Using local files only.");
        return 0;
    }
    if (listing.empty()) {
        say(log, "  Drive: folder empty or not public (share as 'Anyone with link').");
        return 0;
    }

    fs::create_directories(platform::u8path(dest_folder));
    const std::string key = DONE_KEY(kind);
    // A missing or malformed list counts as empty, and entries that are not strings are ignored.
    std::set<std::string> done;
    if (const app::Json* list = app::field(pg, key); list && list->is_array())
        for (const auto& id : *list)
            if (id.is_string()) done.insert(id.get<std::string>());
    std::set<std::string> existing = _existing_names(dest_folder);

    // These feed the messages at the end. With 10 matching files of which 7 are known, fresh is 3;
    // after 2 downloads the summary reports 1 left.
    int total = 0, fresh = 0;
    for (const auto& entry : listing) {
        std::string name = lower_text(last_component(entry.path));
        if (!ends_with_any(name, exts)) continue;
        ++total;
        if (!done.contains(entry.id) && !existing.contains(name)) ++fresh;
    }

    int got = 0, failures_in_row = 0;
    for (const auto& entry : listing) {
        if (to_get <= 0 || stopped(should_stop)) break;
        const std::string name = last_component(entry.path);
        const std::string lname = lower_text(name);
        // "." and ".." would name a directory instead of a file inside dest_folder.
        if (name == "." || name == ".." || !ends_with_any(lname, exts)) continue;
        const std::string local = _local_name(name, entry.id);
        // The id catches a file renamed on Drive, the name one that is already in the folder, and
        // the local name one that was shortened earlier. existing grows during the loop, so of
        // "a/clip.mp4" and "b/clip.mp4" the second is skipped once the first has arrived, and
        // cannot overwrite it.
        if (done.contains(entry.id) || existing.contains(lname) ||
            existing.contains(lower_text(local)))
            continue;

        say(log, "  Drive: downloading " + name + " ...");
        fs::path out = platform::u8path(dest_folder) / platform::u8path(local);
        if (_download_one(entry.id, name, platform::path_text(out), log, should_stop)) {
            done.insert(entry.id);
            existing.insert(lower_text(local));
            ++got;
            --to_get;
            failures_in_row = 0;
            // The result is not needed, since the loop checks for a stop before the next file.
            if (to_get > 0) _sleep(GAP_BETWEEN, should_stop);
        } else {
            // _existing_names ignores sizes, so an empty leftover would make later runs take this
            // file as present.
            remove_if_empty(out);
            // Only Drive refusing files in a row means a Drive limit.
            if (last_failure_local_) continue;
            // A success resets the count and a local failure leaves it unchanged: refused, local
            // failure, refused still adds up to two.
            if (++failures_in_row >= FAILURES_BEFORE_LEAVING) {
                say(log, std::string(LEAVING_LINE));
                break;
            }
        }
    }

    if (got > 0) {
        // Runs after the loop whether it ended by reaching the goal, by a stop or by the limit, so
        // finished files are recorded in each of these cases.
        pg[key] = app::Json(std::vector<std::string>(done.begin(), done.end()));
        store_done(pg, key, done);
        int left = std::max(0, fresh - got);
        say(log, "  Drive: " + std::to_string(got) + " new " + kind + " file(s) downloaded — " +
                     std::to_string(total) + " total in Drive, " + std::to_string(done.size()) +
                     " posted, " + std::to_string(left) + " still to post.");
    } else if (total > 0 && fresh == 0) {
        // Needs fresh to be 0: when new files exist but none arrived, no summary is printed.
        say(log, "  ✅ Drive: is folder ki SAARI " + std::to_string(total) + " " + kind +
                     " video(s) post ho chuki hain — ab is Drive folder me NAYI videos add karein "
                     "(usi folder me daal do, app khud utha legi).");
    } else if (total == 0) {
        say(log, "  Drive: is folder me koi " + kind + " file nahi mili.");
    }
    return got;
}

std::string DriveFetch::_local_name(const std::string& name, const std::string& id) {
    if (name.size() <= MAX_LOCAL_NAME_BYTES) return name;
    std::string ext;
    if (auto dot = name.rfind('.'); dot != std::string::npos && name.size() - dot <= 16)
        ext = name.substr(dot);
    // FNV-1a: the same id always gives the same name, so a later run finds the file again.
    std::uint32_t h = 2166136261u;
    // Unsigned arithmetic wraps modulo 2^32, which the hash relies on.
    for (unsigned char c : id) h = (h ^ c) * 16777619u;
    // Room for "~", eight hex digits and the terminating zero.
    char tag[10];
    std::snprintf(tag, sizeof tag, "~%08x", h);
    // The 9 is the length of the tag. With ".mp4" keep starts at 200 - 4 - 9 = 187, so the result
    // has at most 200 bytes.
    std::size_t keep = MAX_LOCAL_NAME_BYTES - ext.size() - 9;
    // Cut at a character boundary: never inside a UTF-8 sequence.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return name.substr(0, keep) + tag + ext;
}

bool DriveFetch::_download_one(const std::string& fid, const std::string& name,
                               const std::string& out_path, const app::LogFn& log,
                               const app::StopFn& should_stop) {
    if (!drive_) return false;
    constexpr int attempts = static_cast<int>(RETRY_WAITS.size()) + 1;
    const fs::path out = platform::u8path(out_path);
    // Cleared for each file, so the caller does not read the cause of an earlier file's failure.
    last_failure_local_ = false;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (stopped(should_stop)) return false;
        std::string err;
        try {
            if (drive_->download(fid, out) && non_empty_file(out)) return true;
            err = LIMIT_REASON;
        } catch (const LocalFileError& e) {
            // Waiting does not help a file this machine cannot write.
            last_failure_local_ = true;
            say(log,
                "    ⛔ " + name + ": cannot be saved in the folder (" + e.what() + ") — skipped.");
            return false;
        } catch (const std::exception& e) {
            // Other exceptions may pass with time and lead to the wait below. LocalFileError
            // derives from this type too, so its handler has to stand first or it would be
            // retried.
            err = e.what();
        }
        if (attempt == attempts) {
            say(log, "    ⛔ " + name + ": " + std::to_string(attempts) +
                         " koshishon ke baad bhi nahi mili — agle run me khud dobara try hogi.");
            return false;
        }
        // Attempt 1 is followed by RETRY_WAITS[0], 20 s. The last attempt has returned above, so
        // the index stays inside the array.
        int wait = RETRY_WAITS[static_cast<std::size_t>(attempt - 1)];
        say(log, "    ⏳ " + name + ": abhi nahi mili (" + err + "). " + std::to_string(wait) +
                     "s ruk kar dobara koshish (" + std::to_string(attempt + 1) + "/" +
                     std::to_string(attempts) + ")…");
        if (!_sleep(wait, should_stop)) return false;
    }
    return false;
}

bool DriveFetch::_sleep(double secs, const app::StopFn& should_stop) {
    using namespace std::chrono;
    auto left = duration_cast<milliseconds>(duration<double>(secs));
    while (left > milliseconds::zero()) {
        if (stopped(should_stop)) return false;
        // The last step is cut to what remains: 1.2 s is slept as 500, 500 and 200 ms. Zero or
        // negative time returns true without asking for a stop.
        auto step = std::min(left, milliseconds(500));
        clock_.sleep_for(step, nullptr);
        left -= step;
    }
    return true;
}

void DriveFetch::store_done(const app::Json& pg, const std::string& key,
                            const std::set<std::string>& done) {
    if (!store_) return;
    const std::string page_id = app::get_str(pg, "page_id");
    // The live record is found by this id; without one there is nothing to match and the list
    // stays in pg alone.
    if (page_id.empty()) return;
    store_->update([&](app::Json& cfg) {
        app::Json* pages = cfg.contains("pages") ? &cfg["pages"] : nullptr;
        if (!pages || !pages->is_array()) return;
        for (auto& live : *pages) {
            if (app::get_str(live, "page_id") != page_id) continue;
            // Ids already on the live record stay: the list is only ever added to.
            std::set<std::string> merged = done;
            if (const app::Json* had = app::field(live, key); had && had->is_array())
                for (const auto& id : *had)
                    if (id.is_string()) merged.insert(id.get<std::string>());
            live[key] = app::Json(std::vector<std::string>(merged.begin(), merged.end()));
            return;
        }
    });
}

TopUpFn drive_top_up(app::ConfigStore* store, app::Clock& clock,
                     std::shared_ptr<DriveSource> drive) {
    // The callback holds the store pointer and a reference to the clock, so both must outlive it;
    // an injected source is kept alive by the shared pointer.
    return [store, &clock, drive](const app::Json& pg, const std::string& kind,
                                  const std::string& folder, int need, const app::LogFn& log,
                                  const app::StopFn& should_stop) {
        std::shared_ptr<DriveSource> source = drive ? drive : std::make_shared<DriveClient>();
        DriveFetch fetch(source.get(), clock, store);
        // ensure_available writes its done list into the page, but pg is const. This copy is
        // dropped on return, so the store is what carries the ids to the next run.
        app::Json page = pg;
        return fetch.ensure_available(page, kind, folder, need, log, should_stop);
    };
}

}  // namespace media
