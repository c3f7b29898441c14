// Topping up a kind's local folder from the page's public Drive folder: just enough new
// files for this run, never one fetched before, with retries and pauses that Drive's
// download limits call for.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/clock.hpp"
#include "app/config_store.hpp"
#include "app/json.hpp"
#include "app/kinds.hpp"
#include "media/drive_client.hpp"

namespace media {

// The page key holding the sorted Drive ids already downloaded for `kind`:
// "{kind}_drive_done".
std::string DONE_KEY(app::PostKind kind);
// Pauses (seconds) after the first, second and third failed attempt of one file.
inline constexpr std::array<int, 3> RETRY_WAITS = {20, 60, 150};
// Pause (seconds) after each successful download while more files are needed.
inline constexpr int GAP_BETWEEN = 4;

// Lower-cased names of the regular files directly in `folder` and in its "_uploaded".
std::set<std::string> _existing_names(const std::string& folder);

class DriveFetch {
  public:
    // `store`, when given, receives the grown done list on the live page record (found by
    // "page_id"), because callers may hold only a copy of the page.
    DriveFetch(DriveSource* drive, app::Clock& clock, app::ConfigStore* store = nullptr);

    // Downloads new files of the kind into `dest_folder` until it holds `need` waiting
    // items; returns how many were downloaded. Updates pg's "{kind}_drive_done" in place
    // (and in the store). Errors other than Drive's own reach the caller.
    int ensure_available(app::Json& pg, app::PostKind kind, const std::string& dest_folder,
                         int need, const app::LogFn& log, const app::StopFn& should_stop);

  protected:
    // The local name for a Drive file's name: the name itself when it fits the file system
    // (with room for the download's ".{id}.part" suffix), else its start, "~", a hash of
    // the file's id and the extension, so that two long names never meet.
    static std::string _local_name(const std::string& name, const std::string& id);

    // One file, up to four attempts with the RETRY_WAITS between them; true on success.
    bool _download_one(const std::string& fid, const std::string& name, const std::string& out_path,
                       const app::LogFn& log, const app::StopFn& should_stop);

    // Waits `secs` in steps of 0.5 s, checking should_stop before each step; false as soon
    // as a stop is asked for, true when the time has passed.
    bool _sleep(double secs, const app::StopFn& should_stop);

  private:
    void store_done(const app::Json& pg, const std::string& key, const std::set<std::string>& done);

    DriveSource* drive_;
    app::Clock& clock_;
    app::ConfigStore* store_;
    // The last _download_one failed on this machine (a file that cannot be written), not at Drive.
    bool last_failure_local_ = false;
};

// The top-up as the posting engine calls it: page (a copy), kind, folder, files needed,
// log, stop predicate; returns the number of files downloaded.
using TopUpFn =
    std::function<int(const app::Json& pg, app::PostKind kind, const std::string& folder, int need,
                      const app::LogFn& log, const app::StopFn& should_stop)>;

// A top-up on the public Drive client that writes done lists through `store`. `drive`
// replaces the client (tests); `clock` times the pauses.
TopUpFn drive_top_up(app::ConfigStore* store, app::Clock& clock = app::real_clock(),
                     std::shared_ptr<DriveSource> drive = nullptr);

}  // namespace media
