// The practice Drive: a loopback imitation of public Google Drive folders and downloads,
// in the shapes the Drive client reads (embedded folder view, the "download anyway"
// confirmation of large files, the download-limit page, Range answers). Point the client
// at it with QUINT_DRIVE_ORIGIN = base and QUINT_DRIVE_DOWNLOAD_URL = base + "/download".
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/json.hpp"

namespace httplib {
class Server;
}

namespace sandbox {

class DriveSite {
  public:
    DriveSite();

    // A folder (public unless said otherwise); `parent` lists it as its sub-folder.
    void add_folder(const std::string& id, const std::string& name, const std::string& parent = "",
                    bool is_public = true);
    // A file held in memory. A non-empty `resource_key` must come with its downloads.
    void add_file(const std::string& folder_id, const std::string& id, const std::string& name,
                  std::string content, const std::string& resource_key = "");
    // Every regular file directly in `dir`, read from disk when served; ids are made from
    // the names. Returns the ids in listing order (file name order).
    std::vector<std::string> add_files_from(const std::string& folder_id,
                                            const std::filesystem::path& dir);

    // Behaviour switches; throws std::invalid_argument for an unknown key or a bad value.
    //   large_from    files of at least this many bytes need the confirmation (default 1 MiB)
    //   form          the confirmation page: "get" (form with hidden inputs, default),
    //                 "post" (parameters inside the form's action) or "link" (legacy link)
    //   quota         the next N downloads get the download-limit page
    //   quota_ids     comma-separated ids that always get the download-limit page
    //   quota_status  HTTP status of the download-limit page (200 or 403)
    //   drop_after    the next drop_times file answers break off after this many bytes
    //   drop_times    (default 1 once drop_after is set)
    //   ignore_range  "1": answer Range requests with the whole file (200)
    void set(std::string_view key, std::string_view value);
    // Switches and counters: "listings", "downloads" (requests of the download endpoints),
    // "files_served", "ranges" (Range headers received, in order).
    app::Json state() const;
    int listing_requests() const;
    int download_requests() const;
    std::vector<std::string> ranges_seen() const;
    // Switches back to their defaults and counters to zero (folders and files stay).
    void reset_behaviour();

    struct File {
        std::string id, name, resource_key;
        std::optional<std::string> content;  // else read from `disk`
        std::filesystem::path disk;
    };
    struct Folder {
        std::string id, name;
        bool is_public = true;
        std::vector<std::pair<bool, std::string>> children;  // (is_folder, id), in order
    };
    struct Switches {
        long long large_from = 1024 * 1024;
        std::string form = "get";
        int quota = 0;
        std::set<std::string> quota_ids;
        int quota_status = 200;
        long long drop_after = -1;
        int drop_times = 0;
        bool ignore_range = false;
    };

  private:
    friend void add_drive_site(httplib::Server& server, DriveSite& site, const std::string& prefix);
    struct Handlers;

    mutable std::mutex mu_;  // guards everything below; handlers run on server threads
    std::map<std::string, Folder> folders_;
    std::map<std::string, File> files_;
    Switches sw_;
    std::set<std::string> tokens_;  // confirmation tokens handed out
    int listings_ = 0, downloads_ = 0, served_ = 0;
    std::vector<std::string> ranges_;
};

// Registers the practice Drive's routes under `prefix` ("" or a path like "/gdrive"):
// prefix + "/embeddedfolderview", "/download", "/uc", "/ServiceLogin", and the controls
// "/__drive/set?key=value" and "/__drive/state".
void add_drive_site(httplib::Server& server, DriveSite& site, const std::string& prefix = "");

}  // namespace sandbox
