// Linux has no media probe of its own: the pre-flight reads media with FFmpeg there.
#include "platform/media_probe.hpp"

namespace platform {

MediaInfo probe_media_file(const std::filesystem::path&, bool) {
    MediaInfo info;
    info.unchecked = true;
    info.open_error = "this system has no media probe of its own";
    return info;
}

}  // namespace platform
