// First comments owed to scheduled posts. A post scheduled in Business Suite goes live at its
// time, so its first comment cannot be added when it is pressed: it waits in
// "owed_comments.json" in the data folder until a run after that time finds the post on its
// Page. The file is replaced whole at each change (the old list or the new one survives a
// killed program), and an entry is marked on the disk just before its comment is added, so
// that a comment is never added twice.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/json.hpp"

namespace engine {

struct OwedComment {
    std::string page_id, kind;
    std::string file;  // the post's file, or "(text post)"
    std::string caption, comment;
    long long due = 0;    // the post's scheduled moment, seconds since the epoch
    bool adding = false;  // the comment was being added when the list was written

    app::Json to_json() const;
    // Absent when `j` is no entry (a field missing or of the wrong type).
    static std::optional<OwedComment> from_json(const app::Json& j);
    // The same post's entry (its page, kind, file and time).
    bool same_post(const OwedComment& o) const;
};

// Hours after its time that a scheduled post may stay missing from its Page before its
// comment is given up (a failed comment row).
inline constexpr int OWED_COMMENT_WAIT_HOURS = 48;

class OwedComments {
  public:
    explicit OwedComments(std::filesystem::path file) : file_(std::move(file)) {}
    // The entries; none when the file is missing, and unreadable entries are left out.
    std::vector<OwedComment> load() const;
    // Replaces the list; "" on success, else why.
    std::string save(const std::vector<OwedComment>& list) const;

  private:
    std::filesystem::path file_;
};

}  // namespace engine
