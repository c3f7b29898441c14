// The pre-flight of media files: the probe's facts (probe_posix.cpp, probe_windows.cpp) against
// the limits of each kind.
#include "media/preflight.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <numeric>
#include <tuple>

#include "platform/path_text.hpp"

namespace media {

namespace {

constexpr std::uintmax_t MIB = 1024ULL * 1024ULL;
constexpr std::uintmax_t GIB = 1024ULL * MIB;

// The limits of one kind of post. Every number is the composer's published limit; the
// source is named beside it. A zero or absent field means "no such rule".
struct Rules {
    std::string_view kind;    // as the finding names the file: "reel", "story video"
    std::string_view plural;  // as the finding names the limit: "reels"
    bool image = false;
    // Duration in seconds, and how a file outside it is judged.
    double min_s = 0, max_s = 0;
    Level duration_level = Level::blocked;
    // Smallest picture, as short side x long side.
    int min_short = 0, min_long = 0;
    bool portrait_9_16 = false;       // another shape is a warning
    double min_fps = 0, max_fps = 0;  // outside is a warning
    std::uintmax_t max_bytes = 0;
    Level size_level = Level::blocked;
    int recommended_long_side = 0;  // a note above it
};

// Reels: Meta Business Help Center, "Specifications for Facebook Reels" — 3 to 90 s,
// at least 540x960, 9:16 recommended, 24 to 60 fps, at most 1 GiB.
constexpr Rules REEL{.kind = "reel",
                     .plural = "reels",
                     .min_s = 3,
                     .max_s = 90,
                     .min_short = 540,
                     .min_long = 960,
                     .portrait_9_16 = true,
                     .min_fps = 24,
                     .max_fps = 60,
                     .max_bytes = 1 * GIB};
// Story videos: Meta Business Help Center, "Facebook Stories specifications" — up to 60 s
// per story; the composer splits or cuts a longer video, so it is a warning.
constexpr Rules STORY_VIDEO{
    .kind = "story video", .plural = "stories", .max_s = 60, .duration_level = Level::warning};
// Feed videos: Meta Business Help Center, "Facebook video specifications" — at most
// 240 minutes and 10 GiB.
constexpr Rules FEED_VIDEO{
    .kind = "video", .plural = "videos", .max_s = 240 * 60, .max_bytes = 10 * GIB};
// Images (photo posts and story images): Meta Business Help Center, "Image specifications"
// — JPEG, PNG, GIF, BMP, TIFF or WebP; above 10 MiB uploads may be refused (a warning);
// 2048 px on the long side is the largest size shown without scaling (a note).
constexpr Rules IMAGE{.kind = "image",
                      .plural = "images",
                      .image = true,
                      .max_bytes = 10 * MIB,
                      .size_level = Level::warning,
                      .recommended_long_side = 2048};
constexpr Rules STORY_IMAGE{.kind = "story image",
                            .plural = "story images",
                            .image = true,
                            .max_bytes = 10 * MIB,
                            .size_level = Level::warning,
                            .recommended_long_side = 2048};

constexpr std::array IMAGE_EXTENSIONS{".jpg", ".jpeg", ".png",  ".gif",
                                      ".bmp", ".tif",  ".tiff", ".webp"};

bool is_image_extension(std::string_view ext) {
    return std::find(IMAGE_EXTENSIONS.begin(), IMAGE_EXTENSIONS.end(), ext) !=
           IMAGE_EXTENSIONS.end();
}

const Rules& rules_for(std::string_view kind, std::string_view ext) {
    if (kind == "reel") return REEL;
    if (kind == "story") return is_image_extension(ext) ? STORY_IMAGE : STORY_VIDEO;
    if (kind == "image") return IMAGE;
    return FEED_VIDEO;
}

std::string fmt(const char* f, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

std::string number(double v) {
    return fmt(v == std::floor(v) ? "%.0f" : "%.1f", v);
}

std::string bytes_text(std::uintmax_t b) {
    auto d = static_cast<double>(b);
    if (b >= GIB) return fmt("%.1f GiB", d / static_cast<double>(GIB));
    return fmt("%.1f MiB", d / static_cast<double>(MIB));
}

std::string limit_bytes_text(std::uintmax_t b) {
    if (b >= GIB) return std::to_string(b / GIB) + " GiB";
    return std::to_string(b / MIB) + " MiB";
}

std::string size_text(const MediaInfo& i) {
    return std::to_string(i.width) + "x" + std::to_string(i.height);
}

// The name a user knows a picture format by, from its decoder; empty for other codecs.
std::string image_format(const std::string& codec) {
    if (codec == "mjpeg" || codec == "jpegls") return "JPEG";
    if (codec == "png" || codec == "apng") return "PNG";
    if (codec == "gif") return "GIF";
    if (codec == "bmp") return "BMP";
    if (codec == "tiff") return "TIFF";
    if (codec == "webp") return "WebP";
    return "";
}

// The format a picture's extension promises.
std::string image_format_of_extension(std::string_view ext) {
    if (ext == ".jpg" || ext == ".jpeg") return "JPEG";
    if (ext == ".png") return "PNG";
    if (ext == ".gif") return "GIF";
    if (ext == ".bmp") return "BMP";
    if (ext == ".tif" || ext == ".tiff") return "TIFF";
    if (ext == ".webp") return "WebP";
    return "";
}

// The container family a video extension promises, and whether a demuxer name is of it.
std::string video_family_of_extension(std::string_view ext) {
    if (ext == ".mp4" || ext == ".mov" || ext == ".m4v") return "MP4/MOV";
    if (ext == ".avi") return "AVI";
    if (ext == ".mkv" || ext == ".webm") return "Matroska/WebM";
    return "";
}

std::string video_family_of_container(const std::string& demuxer) {
    if (demuxer.find("mp4") != std::string::npos || demuxer.find("mov") != std::string::npos)
        return "MP4/MOV";
    if (demuxer == "avi") return "AVI";
    if (demuxer.find("matroska") != std::string::npos) return "Matroska/WebM";
    return "";
}

// What the content is, in words, for the extension finding.
std::string content_name(const MediaInfo& i) {
    if (auto f = video_family_of_container(i.container); !f.empty()) return f + " video";
    if (auto f = image_format(i.video_codec); !f.empty()) return "a " + f + " image";
    return i.container;
}

bool ratio_is_9_16(int w, int h) {
    if (w <= 0 || h <= 0) return false;
    double r = static_cast<double>(w) / h;
    return std::abs(r - 9.0 / 16.0) <= 0.02 * (9.0 / 16.0);
}

std::string shape_text(int w, int h) {
    int g = std::gcd(w, h);
    if (g <= 0) return "?";
    int a = w / g, b = h / g;
    if (a <= 32 && b <= 32) return std::to_string(a) + ":" + std::to_string(b);
    return fmt("%.2f:1", static_cast<double>(w) / h);
}

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::ok:
            return "ok";
        case Level::note:
            return "note";
        case Level::warning:
            return "warning";
        case Level::blocked:
            return "blocked";
    }
    return "ok";
}

std::string Verdict::reason() const {
    for (const auto& f : findings)
        if (f.level == Level::blocked) return f.text;
    return "";
}

Verdict judge(std::string_view kind, std::string_view ext, const MediaInfo& info) {
    const Rules& r = rules_for(kind, ext);
    Verdict v;
    v.info = info;
    auto add = [&](Level level, std::string text) {
        v.findings.push_back({level, std::move(text)});
        v.level = std::max(v.level, level);
    };
    const std::string k(r.kind), p(r.plural);

    if (!info.opened && info.unchecked) {
        // No probe here reads the file: the composer is the judge.
        add(Level::note, "not checked: " + info.open_error);
        return v;
    }
    if (!info.opened) {
        add(Level::blocked, "file cannot be opened as media (" + info.open_error + ")");
        return v;
    }
    if (r.image) {
        std::string format = image_format(info.video_codec);
        std::string promised = image_format_of_extension(ext);
        if (!info.has_video) {
            add(Level::blocked, "no picture in the file");
        } else if (format.empty()) {
            std::string what = content_name(info);
            add(Level::blocked, "file is " + what + ", not an image; " + p +
                                    " are JPEG, PNG, GIF, BMP, TIFF or WebP");
        } else if (!promised.empty() && promised != format) {
            add(Level::blocked, "file is a " + format + " image but named " + std::string(ext));
        } else if (!info.picture_decoded) {
            add(Level::blocked, "no decodable picture (" + format + " data is damaged)");
        }
        if (v.blocked()) return v;
    } else {
        if (!info.has_video) {
            add(Level::blocked, "no video stream in the file");
            return v;
        }
        std::string promised = video_family_of_extension(ext);
        std::string family = video_family_of_container(info.container);
        if (!promised.empty() && promised != family) {
            add(Level::blocked, "file is " + content_name(info) + " but named " + std::string(ext));
            return v;
        }
    }

    if (r.max_s > 0 || r.min_s > 0) {
        double d = info.duration_s;
        bool too_short = r.min_s > 0 && d < r.min_s;
        bool too_long = r.max_s > 0 && d > r.max_s;
        if (too_short || too_long) {
            std::string range = r.min_s > 0      ? number(r.min_s) + "–" + number(r.max_s) + " s"
                                : r.max_s >= 600 ? "at most " + number(r.max_s / 60) + " min"
                                                 : "at most " + number(r.max_s) + " s";
            std::string len = r.max_s >= 600 ? fmt("%.1f min", d / 60) : fmt("%.1f s", d);
            add(r.duration_level, k + " is " + len + "; " + p + " are " + range);
        }
    }
    if (r.min_short > 0) {
        int s = std::min(info.width, info.height), l = std::max(info.width, info.height);
        if (s < r.min_short || l < r.min_long)
            add(Level::blocked, k + " is " + size_text(info) + "; " + p + " need at least " +
                                    std::to_string(r.min_short) + "x" + std::to_string(r.min_long));
    }
    if (r.portrait_9_16 && info.width > 0 && !ratio_is_9_16(info.width, info.height))
        add(Level::warning, k + " is " + size_text(info) + " (" +
                                shape_text(info.width, info.height) + "); " + p + " are 9:16");
    if (r.max_fps > 0 && info.fps > 0 &&
        (info.fps < r.min_fps - 0.01 || info.fps > r.max_fps + 0.01))
        add(Level::warning, k + " is " + number(std::round(info.fps * 10) / 10) + " fps; " + p +
                                " are " + number(r.min_fps) + "–" + number(r.max_fps) + " fps");
    if (r.max_bytes > 0 && info.size > r.max_bytes)
        add(r.size_level, k + " is " + bytes_text(info.size) + "; " + p + " are at most " +
                              limit_bytes_text(r.max_bytes));
    if (r.recommended_long_side > 0 && std::max(info.width, info.height) > r.recommended_long_side)
        add(Level::note, k + " is " + size_text(info) + "; at most " +
                             std::to_string(r.recommended_long_side) +
                             " px on the long side is recommended");
    return v;
}

namespace {

// What the probe said about each file, by path, size and modification time: pages that
// share a folder, the calendar after the queue, and the next run ask about the same files
// again, and a file that changed on disk has another size or time and is probed afresh.
class ProbeCache {
  public:
    static ProbeCache& instance() {
        static ProbeCache* c = new ProbeCache();  // used by workers until the process ends
        return *c;
    }

    MediaInfo probe(const std::string& path, bool picture) {
        namespace fs = std::filesystem;
        const fs::path file = platform::u8path(path);
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(file, ec);
        const fs::file_time_type mtime = ec ? fs::file_time_type{} : fs::last_write_time(file, ec);
        if (ec) return probe_media(path, picture);
        Key key{path, picture, size, mtime.time_since_epoch().count()};
        {
            std::lock_guard lock(mu_);
            if (auto it = known_.find(key); it != known_.end()) return it->second;
        }
        MediaInfo info = probe_media(path, picture);
        std::lock_guard lock(mu_);
        // Bounded: a user with more files than this starts over rather than grow the
        // window's memory without end.
        if (known_.size() >= MAX_FILES) known_.clear();
        known_.emplace(std::move(key), info);
        return info;
    }

    void clear() {
        std::lock_guard lock(mu_);
        known_.clear();
    }

  private:
    static constexpr std::size_t MAX_FILES = 32768;
    using Key = std::tuple<std::string, bool, std::uintmax_t, long long>;
    std::mutex mu_;  // guards known_
    std::map<Key, MediaInfo> known_;
};

}  // namespace

Verdict preflight(std::string_view kind, const std::string& path) {
    std::string ext = platform::path_text(platform::u8path(path).extension());
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    bool image = kind == "image" || (kind == "story" && is_image_extension(ext));
    return judge(kind, ext, ProbeCache::instance().probe(path, image));
}

void forget_probes() {
    ProbeCache::instance().clear();
}

}  // namespace media
