// The practice site's sample media for the Windows suites, where FFmpeg is not there to
// encode them: the clip the site serves is a fixed run of bytes (what the suites check is
// the transfer, not the picture), and making files on demand is refused.
#include <stdexcept>

#include "sandbox/sample_media.hpp"

namespace sandbox {

void make_clip(const std::filesystem::path&, const ClipSpec&) {
    throw std::runtime_error("sample clips need FFmpeg, which the Windows suites do without");
}

const std::string& sample_clip_bytes() {
    static const std::string bytes = [] {
        std::string b(
            "\0\0\0\x18"
            "ftypmp42\0\0\0\0mp42isom",
            24);
        b.append(64 * 1024, '\x5a');
        return b;
    }();
    return bytes;
}

void make_png(const std::filesystem::path&, int, int) {
    throw std::runtime_error("sample images need FFmpeg, which the Windows suites do without");
}

}  // namespace sandbox
