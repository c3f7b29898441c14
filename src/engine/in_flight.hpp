// In-flight marks: just before the final Publish / Share / Schedule of a post, a small JSON
// file in the data folder's "in_flight" folder names what is about to go out. It is written
// through to the disk first, so that a press is never made without its mark; it is removed
// once the outcome is recorded (a success, a failure the site showed, or an unconfirmed
// post). A mark still there when a run starts was left by a run that ended after the press
// without recording it (the browser or the program killed, the power gone): that post may
// be live, so its file is settled as unconfirmed, never offered again on its own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/clock.hpp"
#include "app/json.hpp"

namespace engine {

struct InFlightMark {
    std::string page_id, page, account;
    std::string kind;
    std::string file;     // the file's full path, or "(text post)"
    std::string name;     // the name the page's "{kind}_unconfirmed" list would hold
    std::string caption;  // the whole caption
    std::string slot;     // "YYYY-MM-DD HH:MM", or "immediate"
    std::string time;     // local time of the mark, "YYYY-MM-DD HH:MM:SS"
    // The titles file whose first title is the caption's (consumed when the post is
    // pressed), and that title; empty when the caption takes no title.
    std::string titles_file, title;

    app::Json to_json() const;
    // Absent when `j` is not a mark (a field missing or not text, a name with NUL).
    static std::optional<InFlightMark> from_json(const app::Json& j);
};

// "YYYY-MM-DD HH:MM" for a slot, "immediate" for none; and back (absent for anything else).
std::string slot_text(const std::optional<app::LocalDateTime>& when);
std::optional<app::LocalDateTime> slot_of_text(const std::string& text);

// What "{kind}_unconfirmed_info" keeps for a file: {caption, scheduled_for, at}.
app::Json unconfirmed_info(const std::string& caption,
                           const std::optional<app::LocalDateTime>& when,
                           const app::LocalDateTime& at);

class InFlight {
  public:
    explicit InFlight(std::filesystem::path dir) : dir_(std::move(dir)) {}

    // Writes the mark through to the disk; its file, or absent with `why` set when it could
    // not be written (the disk full, the folder not writable).
    std::optional<std::filesystem::path> write(const InFlightMark& mark, std::string& why) const;
    // Removes a mark's file (nothing when it is gone already).
    static void remove(const std::filesystem::path& file) noexcept;

    struct LeftOver {
        std::filesystem::path file;
        std::optional<InFlightMark> mark;  // absent when the file cannot be read as one
    };
    // The marks in the folder, oldest name first; half-written temporary files are removed.
    std::vector<LeftOver> left_over() const;

    const std::filesystem::path& dir() const { return dir_; }

  private:
    std::filesystem::path dir_;
};

}  // namespace engine
