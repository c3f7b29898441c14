// What a media file holds, read by the probe of the system (Windows: Media Foundation's
// source reader for videos, WIC for images); the media pre-flight judges it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The names follow FFmpeg's (the Linux probe): container "mov,mp4,m4a,3gp,3g2,mj2",
// "avi", "matroska,webm", "png_pipe"; codecs "h264", "hevc", "aac", "mjpeg", "png".
struct MediaInfo {
    bool opened = false;     // the container could be opened and read
    bool unchecked = false;  // not opened because no probe here reads this kind of file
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

// The system's own probe of a media file (all but `size`). Never throws. An image (by
// extension) is read with WIC and, with `decode_picture`, its first frame decoded; other
// files with Media Foundation. A file that starts like a known container but that no
// installed component reads, or a system without the component (Windows N without its
// media pack), gives unchecked=true; content that starts like no known media does not.
// Systems without a media probe of their own give unchecked=true for every file.
MediaInfo probe_media_file(const std::filesystem::path& file, bool decode_picture);

// The container a file's first bytes announce, in FFmpeg's names ("mov,mp4,m4a,3gp,3g2,mj2"
// for an ISO media file, "avi", "matroska,webm", "asf", "mpegts", "mpeg", "wav", and
// "png_pipe", "jpeg_pipe", "gif", "bmp_pipe", "tiff_pipe", "webp_pipe" for pictures);
// empty when unknown.
std::string sniff_container(std::string_view head);

}  // namespace platform
