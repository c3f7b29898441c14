// The file-system steps that moving and deleting queue items take. The real steps are
// std::filesystem calls; tests derive from FileOps to make a step fail on purpose (a file
// held by another program, a full disk), which cannot be arranged for real on every system.
#pragma once

#include <filesystem>
#include <system_error>

namespace media {

class FileOps {
  public:
    virtual ~FileOps() = default;

    // Renames in one step, replacing a file of that name at `to`. Empty on success.
    virtual std::error_code rename(const std::filesystem::path& from,
                                   const std::filesystem::path& to) const;
    // Copies a regular file, replacing `to`. Empty on success.
    virtual std::error_code copy_file(const std::filesystem::path& from,
                                      const std::filesystem::path& to) const;
    // Deletes one file. Empty on success.
    virtual std::error_code remove(const std::filesystem::path& p) const;
    // Creates one folder; an existing folder is success. Empty on success.
    virtual std::error_code create_directory(const std::filesystem::path& p) const;
    // True when the error says the file is in use by another process (Windows error 32,
    // sharing violation). Always false on systems where renaming never fails for that.
    virtual bool in_use(const std::error_code& ec) const;
};

// The real file system.
const FileOps& real_file_ops();

}  // namespace media
