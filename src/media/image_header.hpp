// The size of a PNG or JPEG picture read from its own header (PNG's IHDR chunk, JPEG's
// start-of-frame segment), walking the file's chunks or segments by their lengths without
// inflating or decoding a single pixel.
#pragma once

#include <optional>
#include <string>

namespace media {

struct ImageHeader {
    std::string container;  // the demuxer's name FFmpeg gives it: "png_pipe", "jpeg_pipe"
    std::string codec;      // the decoder's name: "png", "mjpeg"
    int width = 0, height = 0;
    // The file is whole as far as its structure tells without decoding: for PNG a
    // well-formed IHDR, image data chunks with matching check sums, the first beginning
    // like a zlib stream; for JPEG a frame header and the start of the scan, and the
    // end-of-image marker last. False says only that the header cannot vouch for the file
    // (cut short, damaged, or with data after its end): a decoder must judge it.
    bool picture = false;
};

// The header of the PNG or JPEG file at `file`; absent when the file does not start like
// either (other formats go to the general probe).
std::optional<ImageHeader> read_image_header(const std::string& file);

}  // namespace media
