/*
 * Names a media container from its opening bytes by trying fixed signatures in order and returning
 * at the first match; it reads no file and keeps no state.
 */
#include "platform/media_probe.hpp"

#include <string_view>

namespace platform {

std::string sniff_container(std::string_view h) {
    auto at = [&](std::size_t off, std::string_view magic) {
        return h.size() >= off + magic.size() && h.substr(off, magic.size()) == magic;
    };
    if (at(0, "\x89PNG\r\n\x1a\n")) return "png_pipe";
    if (at(0, "\xff\xd8\xff")) return "jpeg_pipe";
    if (at(0, "GIF87a") || at(0, "GIF89a")) return "gif";
    if (at(0, "BM")) return "bmp_pipe";
    // The explicit length 4 keeps the NUL byte: built from the bare literal, the view of "MM\0*"
    // would end after "MM".
    if (at(0, std::string_view("II*\0", 4)) || at(0, std::string_view("MM\0*", 4)))
        return "tiff_pipe";
    if (at(0, "RIFF") && at(8, "WEBP")) return "webp_pipe";
    if (at(0, "RIFF") && at(8, "AVI ")) return "avi";
    if (at(0, "RIFF") && at(8, "WAVE")) return "wav";
    if (at(4, "ftyp") || at(4, "moov") || at(4, "mdat") || at(4, "wide") || at(4, "free"))
        return "mov,mp4,m4a,3gp,3g2,mj2";
    if (at(0, "\x1a\x45\xdf\xa3")) return "matroska,webm";
    if (at(0, "\x30\x26\xb2\x75\x8e\x66\xcf\x11")) return "asf";
    if (at(0, "FLV")) return "flv";
    if (at(0, std::string_view("\0\0\x01\xba", 4))) return "mpeg";
    if (at(0, std::string_view("\0\0\x01\xb3", 4))) return "mpegvideo";
    // Needs 189 bytes, since two sync bytes 0x47 one 188-byte packet apart are compared, at
    // offsets 0 and 188.
    if (h.size() >= 189 && h[0] == 0x47 && h[188] == 0x47) return "mpegts";
    return "";
}

}  // namespace platform
