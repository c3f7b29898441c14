// The pre-flight of a media file: what the container says (duration, picture size after
// the rotation tag, frame rate, codecs, file size), checked against the limits the
// composers enforce for each kind, before a browser is opened for the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/media_probe.hpp"

namespace media {

// What a media file holds (platform/media_probe.hpp): the probe of this system fills it.
using MediaInfo = platform::MediaInfo;

// Reads a file's container: FFmpeg's demuxers (loaded at the first call) on Linux, Media
// Foundation and WIC on Windows. Never throws: a file that cannot be opened gives
// opened=false, and a file that no probe of this machine can read (FFmpeg's libraries
// missing, no decoder of its format) gives unchecked=true too; open_error says why.
// `decode_picture` decodes the first picture (for images; videos are never decoded).
MediaInfo probe_media(const std::string& path, bool decode_picture = false);
// Lets the probe's libraries go once no probe runs (FFmpeg's, on Linux: the idle window does
// not keep them after a long call); the next probe loads them again.
void release_probe_libraries();

enum class Level { ok, note, warning, blocked };

// One finding of a pre-flight, with the number and the limit in its text.
struct Finding {
    Level level = Level::ok;
    std::string text;  // "reel is 94.2 s; reels are 3–90 s"
};

// The verdict on a file for a kind: the worst level of its findings.
struct Verdict {
    Level level = Level::ok;
    std::vector<Finding> findings;
    MediaInfo info;
    // The text of the first blocking finding; empty when nothing blocks.
    std::string reason() const;
    bool blocked() const { return level == Level::blocked; }
    // No probe of this machine could read the file: nothing was checked (info.open_error
    // says why) and nothing blocks.
    bool unchecked() const { return !info.opened && info.unchecked; }
};

// "ok", "note", "warning", "blocked".
std::string_view level_name(Level level);

// Checks a file for a kind ("reel", "video", "story", "image"); a story file is checked as
// a story video or as an image by its extension. What the probe found is kept for the life
// of the process by the file's path, size and modification time, so a file is read once
// however many pages, views and runs ask about it, and again once it changed.
Verdict preflight(std::string_view kind, const std::string& path);

// Drops what preflight() keeps (tests and benchmarks that want the probe itself).
void forget_probes();

// Checks probed facts against the kind's rules (the part of preflight() that reads no file).
Verdict judge(std::string_view kind, std::string_view extension, const MediaInfo& info);

}  // namespace media
