// The probe of media files on Windows: the system's own (Media Foundation, WIC).
#include <filesystem>

#include "media/preflight.hpp"
#include "platform/path_text.hpp"

namespace media {

MediaInfo probe_media(const std::string& path, bool decode_picture) {
    const auto file = platform::u8path(path);
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) {
        MediaInfo info;
        info.open_error = ec.message();
        return info;
    }
    MediaInfo info = platform::probe_media_file(file, decode_picture);
    info.size = size;
    return info;
}

// Media Foundation and WIC stay loaded: they are the system's own, shared with every program.
void release_probe_libraries() {}

}  // namespace media
