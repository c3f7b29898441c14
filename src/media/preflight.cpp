// The pre-flight of media files with FFmpeg's demuxers: the container's header is read
// (and, for an image, its one picture decoded), never the whole video.
#include "media/preflight.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numeric>

#include "media/av_functions.hpp"
#include "platform/platform.hpp"

namespace media {

namespace {

constexpr std::uintmax_t MiB = 1024ULL * 1024ULL;
constexpr std::uintmax_t GiB = 1024ULL * MiB;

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
                     .max_bytes = 1 * GiB};
// Story videos: Meta Business Help Center, "Facebook Stories specifications" — up to 60 s
// per story; the composer splits or cuts a longer video, so it is a warning.
constexpr Rules STORY_VIDEO{
    .kind = "story video", .plural = "stories", .max_s = 60, .duration_level = Level::warning};
// Feed videos: Meta Business Help Center, "Facebook video specifications" — at most
// 240 minutes and 10 GiB.
constexpr Rules FEED_VIDEO{
    .kind = "video", .plural = "videos", .max_s = 240 * 60, .max_bytes = 10 * GiB};
// Images (photo posts and story images): Meta Business Help Center, "Image specifications"
// — JPEG, PNG, GIF, BMP, TIFF or WebP; above 10 MiB uploads may be refused (a warning);
// 2048 px on the long side is the largest size shown without scaling (a note).
constexpr Rules IMAGE{.kind = "image",
                      .plural = "images",
                      .image = true,
                      .max_bytes = 10 * MiB,
                      .size_level = Level::warning,
                      .recommended_long_side = 2048};
constexpr Rules STORY_IMAGE{.kind = "story image",
                            .plural = "story images",
                            .image = true,
                            .max_bytes = 10 * MiB,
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
    if (b >= GiB) return fmt("%.1f GiB", d / static_cast<double>(GiB));
    return fmt("%.1f MiB", d / static_cast<double>(MiB));
}

std::string limit_bytes_text(std::uintmax_t b) {
    if (b >= GiB) return std::to_string(b / GiB) + " GiB";
    return std::to_string(b / MiB) + " MiB";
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

std::string err_text(const av::Functions& av, int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av.av_strerror(code, buf, sizeof buf);
    return buf;
}

// Decodes the stream's first picture; true when one came out.
bool decode_first_picture(const av::Functions& av, AVFormatContext* fc, int stream_index) {
    const AVCodecParameters* par = fc->streams[stream_index]->codecpar;
    const AVCodec* codec = av.avcodec_find_decoder(par->codec_id);
    if (!codec) return false;
    AVCodecContext* cc = av.avcodec_alloc_context3(codec);
    AVPacket* pkt = av.av_packet_alloc();
    AVFrame* frame = av.av_frame_alloc();
    bool got = false;
    if (cc && pkt && frame && av.avcodec_parameters_to_context(cc, par) >= 0 &&
        av.avcodec_open2(cc, codec, nullptr) >= 0) {
        for (int n = 0; n < 64 && !got && av.av_read_frame(fc, pkt) >= 0; ++n) {
            if (pkt->stream_index == stream_index && av.avcodec_send_packet(cc, pkt) >= 0)
                got = av.avcodec_receive_frame(cc, frame) >= 0;
            av.av_packet_unref(pkt);
        }
        if (!got && av.avcodec_send_packet(cc, nullptr) >= 0)
            got = av.avcodec_receive_frame(cc, frame) >= 0;
    }
    av.av_frame_free(&frame);
    av.av_packet_free(&pkt);
    av.avcodec_free_context(&cc);
    return got;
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

MediaInfo probe_media(const std::string& path, bool decode_picture) {
    MediaInfo info;
    std::error_code ec;
    info.size = std::filesystem::file_size(platform::u8path(path), ec);
    if (ec) {
        info.open_error = ec.message();
        return info;
    }
    const av::Loaded& loaded = av::loaded();
    if (!loaded.functions) {
        info.open_error = "FFmpeg is not available: " + loaded.error;
        return info;
    }
    const av::Functions& av = *loaded.functions;
    AVFormatContext* fc = nullptr;
    AVDictionary* opts = nullptr;
    // Headers only: a few hundred KiB and a second of stream are enough for the facts read
    // here, and keep a probe to milliseconds whatever the file's length.
    av.av_dict_set(&opts, "probesize", "500000", 0);
    av.av_dict_set(&opts, "analyzeduration", "1000000", 0);
    int r = av.avformat_open_input(&fc, path.c_str(), nullptr, &opts);
    av.av_dict_free(&opts);
    if (r < 0) {
        info.open_error = err_text(av, r);
        return info;
    }
    if ((r = av.avformat_find_stream_info(fc, nullptr)) < 0) {
        info.open_error = err_text(av, r);
        av.avformat_close_input(&fc);
        return info;
    }
    info.opened = true;
    info.container = fc->iformat ? fc->iformat->name : "";
    if (fc->duration != AV_NOPTS_VALUE && fc->duration > 0)
        info.duration_s = static_cast<double>(fc->duration) / AV_TIME_BASE;

    int video = -1;
    for (unsigned i = 0; i < fc->nb_streams; ++i) {
        const AVStream* st = fc->streams[i];
        const AVCodecParameters* par = st->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO && !info.has_audio) {
            info.has_audio = true;
            info.audio_codec = av.avcodec_get_name(par->codec_id);
        }
        // A cover picture attached to a video file is not its video.
        if (par->codec_type == AVMEDIA_TYPE_VIDEO &&
            (video < 0 || (fc->streams[video]->disposition & AV_DISPOSITION_ATTACHED_PIC)))
            video = static_cast<int>(i);
    }
    if (video >= 0) {
        const AVStream* st = fc->streams[video];
        const AVCodecParameters* par = st->codecpar;
        info.has_video = true;
        info.video_codec = av.avcodec_get_name(par->codec_id);
        info.width = par->width;
        info.height = par->height;
        size_t sd_size = 0;
        if (const uint8_t* sd = av.av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &sd_size);
            sd && sd_size >= 9 * sizeof(int32_t)) {
            double ccw = av.av_display_rotation_get(reinterpret_cast<const int32_t*>(sd));
            if (!std::isnan(ccw)) {
                int deg = static_cast<int>(std::lround(-ccw / 90.0)) * 90;
                info.rotation = ((deg % 360) + 360) % 360;
            }
        }
        if (info.rotation == 90 || info.rotation == 270) std::swap(info.width, info.height);
        AVRational fr = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0
                            ? st->avg_frame_rate
                            : st->r_frame_rate;
        if (fr.num > 0 && fr.den > 0) info.fps = av_q2d(fr);
        if (info.duration_s <= 0 && st->duration != AV_NOPTS_VALUE && st->duration > 0)
            info.duration_s = static_cast<double>(st->duration) * av_q2d(st->time_base);
        if (decode_picture) info.picture_decoded = decode_first_picture(av, fc, video);
    }
    av.avformat_close_input(&fc);
    return info;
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

Verdict preflight(std::string_view kind, const std::string& path) {
    std::string ext = platform::path_text(platform::u8path(path).extension());
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    bool image = kind == "image" || (kind == "story" && is_image_extension(ext));
    return judge(kind, ext, probe_media(path, image));
}

}  // namespace media
