// A client for public Google Drive folders ("Anyone with the link"): lists a folder and
// downloads one file by id, without any account, key or browser cookie.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace media {

// A Drive request that failed: the network, an HTTP error, a link that names no folder.
class DriveError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A download that failed here, not at Drive: the local file could not be written.
class LocalFileError : public DriveError {
  public:
    using DriveError::DriveError;
};

// One file of a folder listing: its id and its path inside the shared folder
// ("clip.mp4", or "batch 2/clip.mp4" for a file of a sub-folder).
struct DriveEntry {
    std::string id;
    std::string path;
    friend bool operator==(const DriveEntry&, const DriveEntry&) = default;
};

// What the Drive top-up needs of Drive (tests may put their own behind it).
class DriveSource {
  public:
    virtual ~DriveSource() = default;
    // Every file of the folder, in the folder's order. Empty when the folder is empty or
    // not public. Throws DriveError on failure.
    virtual std::vector<DriveEntry> list_folder(const std::string& url) = 0;
    // Fetches the file to `out_path`, which appears only once complete. True on success;
    // false when Drive answered with a page instead of the file (download limit, warning,
    // not public). Throws DriveError on failure; a partial download is kept for resuming.
    virtual bool download(const std::string& id, const std::filesystem::path& out_path) = 0;
};

// Folder pages come from here (QUINT_DRIVE_ORIGIN overrides https://drive.google.com).
std::string drive_origin();
// Files come from here (QUINT_DRIVE_DOWNLOAD_URL overrides
// https://drive.usercontent.google.com/download).
std::string DRIVE_DOWNLOAD_URL();

struct DriveClientOptions {
    std::string origin = drive_origin();
    std::string download_url = DRIVE_DOWNLOAD_URL();
    // Drive turns away clients that do not look like a current desktop browser.
    std::string user_agent =
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/125.0.0.0 Safari/537.36";
    std::chrono::seconds connect_timeout{20};
    std::chrono::seconds page_timeout{60};        // a whole folder page or warning page
    std::chrono::seconds download_timeout{7200};  // a whole file
    std::chrono::seconds stall_timeout{60};       // a file download that receives nothing
};

class DriveClient : public DriveSource {
  public:
    explicit DriveClient(DriveClientOptions options = {});

    // Files of sub-folders are included, depth first at the sub-folder's place, with the
    // sub-folder's name in the path: people sort a shared folder into batches, and the
    // top-up uses only the last path component, so nested files behave like the others.
    // A sub-folder reached twice (a shortcut back to a parent) is read once.
    std::vector<DriveEntry> list_folder(const std::string& url) override;
    // Handles the confirmation page of large files, resumes "<out_path>.<id>.part" with a
    // Range request when the server honours it (else starts over), and renames the part
    // to `out_path` only when all bytes have arrived.
    bool download(const std::string& id, const std::filesystem::path& out_path) override;

    // The name under which a download of `id` to `out_path` is kept while incomplete.
    static std::filesystem::path part_path(const std::filesystem::path& out_path,
                                           const std::string& id);

  private:
    void list_into(const std::string& folder_id, const std::string& resource_key,
                   const std::string& prefix, int depth, std::set<std::string>& visited,
                   std::vector<DriveEntry>& out);
    std::string resource_key_of(const std::string& id);

    DriveClientOptions options_;
    std::mutex mu_;                                     // guards resource_keys_
    std::map<std::string, std::string> resource_keys_;  // file id -> key seen in a listing
};

}  // namespace media
