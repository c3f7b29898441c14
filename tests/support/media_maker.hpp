// Real small media files made at test time with FFmpeg's encoders and muxers, so tests of
// the pre-flight and of whole runs need no binary fixtures.
#pragma once

#include <filesystem>

namespace testing_support {

struct ClipSpec {
    int width = 540;  // as stored (before the rotation tag)
    int height = 960;
    double seconds = 5;
    int fps = 24;
    int rotation = 0;  // degrees clockwise for the display-matrix tag; 0 writes none
};

// Writes an H.264 clip in the container the file name's extension names (".mp4").
// Throws std::runtime_error when the encoder or the muxer fails.
void make_clip(const std::filesystem::path& out, const ClipSpec& spec = {});

// Writes a PNG picture of the given size.
void make_png(const std::filesystem::path& out, int width, int height);

}  // namespace testing_support
