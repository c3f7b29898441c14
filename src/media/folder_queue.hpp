// The folder media queue: every media file lying directly in a page's source folder waits
// to be posted, in natural name order. A posted file leaves the queue into "_uploaded"
// (or is deleted) together with its thumbnail and caption file; files in "_failed" wait
// outside the queue until they are restored. Nothing is cached beyond a ListingScope: each
// call reads the disk.
//
// Paths are UTF-8 text; the folder-changing calls take the clock their waits go through
// and the file-system steps (tests pass fakes of both).
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/clock.hpp"
#include "app/json.hpp"
#include "app/kinds.hpp"
#include "media/file_ops.hpp"

namespace media {

// The kind table's extensions of videos and of images (also the order in which a thumbnail
// is looked for).
inline const std::vector<std::string> VIDEO_EXTS{app::VIDEO_EXTENSIONS.begin(),
                                                 app::VIDEO_EXTENSIONS.end()};
inline const std::vector<std::string> IMAGE_EXTS{app::IMAGE_EXTENSIONS.begin(),
                                                 app::IMAGE_EXTENSIONS.end()};
inline constexpr std::string_view DONE_DIR = "_uploaded";
inline constexpr std::string_view FAILED_DIR = "_failed";

// The extension set of a kind (app::kind_extensions): videos for reel and video, images for
// image, videos then images for story; empty for text.
std::vector<std::string> exts_for_kind(app::PostKind kind);

// While one lives on a thread, _pending() on that thread lists each folder only once and
// answers later calls from that listing: the queue preview and the calendar walk pages that
// share folders, and look at each folder several times per page. Scopes nest; the
// innermost one is used. Meant for calls that change no folder while they last.
class ListingScope {
  public:
    ListingScope();
    ~ListingScope();
    ListingScope(const ListingScope&) = delete;
    ListingScope& operator=(const ListingScope&) = delete;

    // _pending(folder, exts), worked out on the first call.
    const std::vector<std::string>& pending(const std::string& folder,
                                            const std::vector<std::string>& exts);
    static ListingScope* current();

  private:
    ListingScope* outer_;
    std::map<std::string, std::vector<std::string>> listed_;  // by folder and extensions
};

// Returns the full paths of the regular files directly in `folder` whose lower-cased
// name ends with one of `exts`, in natural order; empty when the folder is empty text or
// not an existing directory. Throws MediaError when the directory cannot be listed. Reads
// the disk at every call, except within a ListingScope.
std::vector<std::string> _pending(const std::string& folder, const std::vector<std::string>& exts);
// Returns _pending with VIDEO_EXTS.
std::vector<std::string> pending_videos(const std::string& folder);
// Returns _pending with IMAGE_EXTS.
std::vector<std::string> pending_images(const std::string& folder);
// Returns _pending with VIDEO_EXTS and IMAGE_EXTS together.
std::vector<std::string> pending_media(const std::string& folder);

// Evergreen files: the files of folder/"_uploaded" (with `exts`) whose last post, by
// `last_posted` (file name -> "YYYY-MM-DD HH:MM:SS" of its newest post; a file with none
// counts as never posted), is at least `min_days` days before `now` ("YYYY-MM-DD HH:MM:SS"),
// the longest unposted first (names in natural order among equals). Empty when `min_days` is
// below 1 or the folder has no "_uploaded".
std::vector<std::string> evergreen_items(const std::string& folder,
                                         const std::vector<std::string>& exts,
                                         const std::map<std::string, std::string>& last_posted,
                                         int min_days, const std::string& now);
// True when the item lies in an "_uploaded" folder (an evergreen file posted again).
bool is_evergreen_path(const std::string& path);

// Returns the path without its last extension ("/clips/ep2.final" for "/clips/ep2.final.mp4");
// a name that only begins with a dot has no extension.
std::string stem_of(const std::string& path);
// Returns the file name without its folder.
std::string file_name(const std::string& path);

// Returns the item's thumbnail: the first of stem + ".jpg", ".jpeg", ".png" that exists.
std::optional<std::string> thumb_for(const std::string& path);

// What _move_one does after its fifth failed attempt.
enum class LastResort {
    rename_in_place,  // give the file the suffix ".uploaded" where it lies
    keep,             // leave the file as it is, log why and report failure
};

// Returns true when `src` no longer waits under its name: moved to `dest` (replacing a
// file there), or, after five failed attempts, renamed in place to name + ".uploaded".
// Never throws; logs the last resort and a final failure.
bool _move_one(const std::string& src, const std::string& dest, const app::LogFn& log,
               app::Clock& clock = app::real_clock(), const FileOps& fs = real_file_ops(),
               LastResort last_resort = LastResort::rename_in_place);

// Moves a posted item, its thumbnail and its caption file into "_uploaded" beside it.
// Returns true when the item has left the queue (or had already vanished), false when it
// still waits under its name.
bool mark_uploaded(const std::string& path, const app::LogFn& log,
                   app::Clock& clock = app::real_clock(), const FileOps& fs = real_file_ops());

// Deletes an item, its thumbnail and its caption file; a failure is logged and the rest
// are still tried.
void delete_item(const std::string& path, const app::LogFn& log,
                 const FileOps& fs = real_file_ops());

// Moves the files of folder/"_failed" back into `folder` (all of them, or those whose
// name without its last extension is in `only_stems`). Returns how many media files came
// back. Throws MediaError when "_failed" cannot be listed.
int restore_failed(const std::string& folder, const app::LogFn& log,
                   const std::optional<std::set<std::string>>& only_stems = std::nullopt,
                   app::Clock& clock = app::real_clock(), const FileOps& fs = real_file_ops());

}  // namespace media
