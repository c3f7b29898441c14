#include "media/image_header.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

#include "platform/path_text.hpp"

namespace media {

namespace {

// CRC-32 as PNG computes it (ISO 3309, reflected, polynomial 0xEDB88320), eight bytes a
// step with eight tables: a chunk's check costs well under a millisecond per MiB.
class Crc32 {
  public:
    Crc32() {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
            t_[0][i] = c;
        }
        for (std::size_t s = 1; s < 8; ++s)
            for (std::size_t i = 0; i < 256; ++i)
                t_[s][i] = (t_[s - 1][i] >> 8) ^ t_[0][t_[s - 1][i] & 0xFF];
    }
    // Carries `crc` (start with 0xFFFFFFFF, invert at the end) over `n` bytes.
    std::uint32_t update(std::uint32_t crc, const unsigned char* p, std::size_t n) const {
        while (n >= 8) {
            const std::uint32_t a =
                crc ^ (p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24);
            crc = t_[7][a & 0xFF] ^ t_[6][(a >> 8) & 0xFF] ^ t_[5][(a >> 16) & 0xFF] ^
                  t_[4][a >> 24] ^ t_[3][p[4]] ^ t_[2][p[5]] ^ t_[1][p[6]] ^ t_[0][p[7]];
            p += 8;
            n -= 8;
        }
        while (n--) crc = t_[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
        return crc;
    }

  private:
    std::array<std::array<std::uint32_t, 256>, 8> t_{};
};

const Crc32& crc32() {
    static const Crc32 table;
    return table;
}

std::uint32_t be32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}
unsigned be16(const unsigned char* p) {
    return static_cast<unsigned>(p[0]) << 8 | p[1];
}

// Reads exactly n bytes; false at the end of the file.
bool read_exact(std::ifstream& in, unsigned char* to, std::size_t n) {
    in.read(reinterpret_cast<char*>(to), static_cast<std::streamsize>(n));
    return static_cast<std::size_t>(in.gcount()) == n;
}

// PNG: the IHDR chunk gives the size. The picture is there when IHDR is well formed and
// every image data chunk (IDAT) is whole with a matching check sum, the first beginning
// like a zlib stream: a file cut short inside its image data, or with bytes of it changed,
// cannot be decoded. Ancillary chunks are not checked (decoders skip them), and a file that
// only lacks its closing IEND chunk still decodes.
ImageHeader read_png(std::ifstream& in) {
    ImageHeader h{.container = "image2", .codec = "png"};
    unsigned char head[8 + 8 + 13 + 4];
    in.seekg(0);
    if (!read_exact(in, head, sizeof head)) return h;
    if (be32(head + 8) != 13 || std::memcmp(head + 12, "IHDR", 4) != 0) return h;
    const std::uint32_t w = be32(head + 16), hgt = be32(head + 20);
    if (w == 0 || hgt == 0 || w > 0x7FFFFFFF || hgt > 0x7FFFFFFF) return h;
    h.width = static_cast<int>(w);
    h.height = static_cast<int>(hgt);
    const Crc32& crc = crc32();
    if ((crc.update(0xFFFFFFFFU, head + 12, 17) ^ 0xFFFFFFFFU) != be32(head + 29)) return h;

    std::vector<unsigned char> buf(1 << 20);
    bool seen_data = false;
    for (;;) {
        unsigned char chunk[8];
        if (!read_exact(in, chunk, sizeof chunk)) break;
        const std::uint32_t len = be32(chunk);
        const bool data = std::memcmp(chunk + 4, "IDAT", 4) == 0;
        if (std::memcmp(chunk + 4, "IEND", 4) == 0) break;
        if (len > 0x7FFFFFFF) return h;
        if (!data) {
            if (seen_data) break;  // what follows the image data does not change it
            in.seekg(static_cast<std::streamoff>(len) + 4, std::ios::cur);
            if (!in) return h;
            continue;
        }
        std::uint32_t c = crc.update(0xFFFFFFFFU, chunk + 4, 4);
        for (std::uint32_t left = len; left > 0;) {
            const std::size_t n = std::min<std::size_t>(left, buf.size());
            if (!read_exact(in, buf.data(), n)) return h;
            if (!seen_data && left == len) {
                // A zlib header: deflate (method 8) and a check of the two bytes.
                if (n < 2 || (buf[0] & 0x0F) != 8 || (buf[0] << 8 | buf[1]) % 31 != 0) return h;
            }
            c = crc.update(c, buf.data(), n);
            left -= static_cast<std::uint32_t>(n);
        }
        unsigned char stored[4];
        if (!read_exact(in, stored, 4) || (c ^ 0xFFFFFFFFU) != be32(stored)) return h;
        if (len > 0) seen_data = true;
    }
    h.picture = seen_data;
    return h;
}

bool is_frame_marker(unsigned m) {
    // SOF0 to SOF15 except DHT (C4), JPG (C8) and DAC (CC).
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// JPEG: the frame header (SOFn) gives the size; the picture is there when a frame header
// with a size and the whole start-of-scan header follow one another and the file ends
// with the end-of-image marker. Segments are walked by their lengths (an EXIF block with
// its thumbnail is skipped whole), the scan itself is not decoded.
ImageHeader read_jpeg(std::ifstream& in) {
    ImageHeader h{.container = "image2", .codec = "mjpeg"};
    in.seekg(2);
    bool frame = false;
    std::vector<unsigned char> seg;
    for (;;) {
        int b = in.get();
        if (b != 0xFF) return h;
        while (b == 0xFF) b = in.get();
        if (b == EOF) return h;
        const auto m = static_cast<unsigned>(b);
        if ((m >= 0xD0 && m <= 0xD7) || m == 0x01) continue;  // no length
        if (m == 0xD8 || m == 0xD9) return h;                 // a second start, or the end
        unsigned char len_bytes[2];
        if (!read_exact(in, len_bytes, 2)) return h;
        const unsigned len = be16(len_bytes);
        if (len < 2) return h;
        if (is_frame_marker(m) || m == 0xDA) {
            seg.resize(len - 2);
            if (!read_exact(in, seg.data(), seg.size())) return h;
            if (m == 0xDA) {
                unsigned char tail[2] = {};
                in.seekg(-2, std::ios::end);
                h.picture = frame && seg.size() >= 6 && read_exact(in, tail, 2) &&
                            tail[0] == 0xFF && tail[1] == 0xD9;
                return h;
            }
            if (seg.size() < 6) return h;
            h.height = static_cast<int>(be16(seg.data() + 1));
            h.width = static_cast<int>(be16(seg.data() + 3));
            frame = h.width > 0 && h.height > 0 && seg[5] > 0;
            continue;
        }
        in.seekg(len - 2, std::ios::cur);
        if (!in) return h;
    }
}

}  // namespace

std::optional<ImageHeader> read_image_header(const std::string& file) {
    std::ifstream in(platform::u8path(file), std::ios::binary);
    if (!in) return std::nullopt;
    unsigned char sig[8];
    if (!read_exact(in, sig, sizeof sig)) return std::nullopt;
    if (std::memcmp(sig, "\x89PNG\r\n\x1a\n", 8) == 0) return read_png(in);
    if (sig[0] == 0xFF && sig[1] == 0xD8 && sig[2] == 0xFF) return read_jpeg(in);
    return std::nullopt;
}

}  // namespace media
