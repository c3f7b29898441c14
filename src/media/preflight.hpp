// The pre-flight of a media file: what the container says (duration, picture size after
// the rotation tag, frame rate, codecs, file size), checked against the limits the
// composers enforce for each kind, before a browser is opened for the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace media {

// What a media file holds, as read from its container (nothing is decoded but, for an
// image, its one picture).
struct MediaInfo {
    bool opened = false;     // the container could be opened and read
    std::string open_error;  // why not, when it could not
    std::string container;   // the demuxer's name ("mov,mp4,m4a,3gp,3g2,mj2", "png_pipe")
    bool has_video = false;  // a video (or picture) stream
    bool has_audio = false;
    bool picture_decoded = false;  // an image's picture decoded (images only)
    std::string video_codec, audio_codec;
    double duration_s = 0;      // 0 when the container gives none
    int width = 0, height = 0;  // as shown, after the rotation tag
    int rotation = 0;           // 0, 90, 180 or 270 degrees
    double fps = 0;             // 0 when unknown
    std::uintmax_t size = 0;    // bytes on disk
};

// Reads a file's container. Never throws: a file that cannot be opened gives opened=false,
// as does every file when FFmpeg's libraries cannot be loaded (open_error names the
// library and the loader's reason).
// `decode_picture` decodes the first picture (for images; videos are never decoded).
MediaInfo probe_media(const std::string& path, bool decode_picture = false);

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
};

// "ok", "note", "warning", "blocked".
std::string_view level_name(Level level);

// Checks a file for a kind ("reel", "video", "story", "image"); a story file is checked as
// a story video or as an image by its extension.
Verdict preflight(std::string_view kind, const std::string& path);

// Checks probed facts against the kind's rules (the part of preflight() that reads no file).
Verdict judge(std::string_view kind, std::string_view extension, const MediaInfo& info);

}  // namespace media
