// Real small media files made with FFmpeg's encoders and muxers: the practice samples of
// the guided first run and the practice Drive folder, and the clips and pictures the tests
// check the pre-flight and whole runs with (so no binary fixtures are kept).
#pragma once

#include <filesystem>
#include <string>

namespace sandbox {

struct ClipSpec {
    int width = 540;  // as stored (before the rotation tag)
    int height = 960;
    double seconds = 5;
    int fps = 24;
    int rotation = 0;  // degrees clockwise for the display-matrix tag; 0 writes none
};

// Writes an H.264 clip in the container the file name's extension names (".mp4").
// Throws std::runtime_error when the encoder or the muxer fails.
void make_clip(const std::filesystem::path& out, const ClipSpec& shape = {});

// The bytes of a 5 s 540x960 practice reel that passes the reel pre-flight, made once.
const std::string& sample_clip_bytes();

// Writes a PNG picture of the given size.
void make_png(const std::filesystem::path& out, int width, int height);

// Writes a baseline JPEG picture of the given size.
void make_jpeg(const std::filesystem::path& out, int width, int height);

}  // namespace sandbox
