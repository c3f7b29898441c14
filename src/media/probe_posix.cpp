// The probe of media files with FFmpeg's demuxers: what the container's header says, read
// at open; no frame is decoded where the header already gives the size, the codec, the
// duration and the frame rate. PNG and JPEG pictures are read from their own headers
// (image_header.cpp); other pictures have their one picture decoded.
#include <cmath>
#include <filesystem>
#include <optional>

#include "media/av_functions.hpp"
#include "media/av_library.hpp"
#include "media/image_header.hpp"
#include "media/preflight.hpp"
#include "platform/path_text.hpp"

namespace media {

namespace {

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

// True when the streams as the demuxer parsed them at open already give every fact read
// below: a known codec for each audio and video stream, the picture's size, a frame rate
// and a duration. MP4/MOV, Matroska and AVI headers do; raw streams and some others do not,
// and those have their first packets read (and decoded where needed) to learn them.
bool header_is_enough(const AVFormatContext* fc) {
    bool video = false;
    for (unsigned i = 0; i < fc->nb_streams; ++i) {
        const AVStream* st = fc->streams[i];
        const AVCodecParameters* par = st->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_AUDIO && par->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        if (par->codec_id == AV_CODEC_ID_NONE) return false;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO) continue;
        if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        if (par->width <= 0 || par->height <= 0) return false;
        const AVRational fr = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0
                                  ? st->avg_frame_rate
                                  : st->r_frame_rate;
        if (fr.num <= 0 || fr.den <= 0) return false;
        const bool stream_duration = st->duration != AV_NOPTS_VALUE && st->duration > 0;
        if (!stream_duration && (fc->duration == AV_NOPTS_VALUE || fc->duration <= 0)) return false;
        video = true;
    }
    return video;
}

// The facts of a whole PNG or JPEG picture from its own header; absent for other content
// and for a picture whose header cannot vouch for it, which is decoded as before.
std::optional<MediaInfo> picture_from_header(const std::string& path, std::uintmax_t size) {
    auto h = read_image_header(path);
    if (!h || !h->picture) return std::nullopt;
    MediaInfo info;
    info.size = size;
    info.opened = true;
    info.container = h->container;
    info.has_video = true;
    info.video_codec = h->codec;
    info.width = h->width;
    info.height = h->height;
    info.picture_decoded = true;
    return info;
}

}  // namespace

MediaInfo av::probe_with(const av::Loaded& loaded, const std::string& path, bool decode_picture) {
    MediaInfo info;
    std::error_code ec;
    info.size = std::filesystem::file_size(platform::u8path(path), ec);
    if (ec) {
        info.open_error = ec.message();
        return info;
    }
    if (!loaded.functions) {
        info.unchecked = true;
        info.open_error = "FFmpeg is not available: " + loaded.error;
        return info;
    }
    if (decode_picture)
        if (auto picture = picture_from_header(path, info.size)) return *picture;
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
    if (!header_is_enough(fc) && (r = av.avformat_find_stream_info(fc, nullptr)) < 0) {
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

MediaInfo probe_media(const std::string& path, bool decode_picture) {
    return av::probe_with(av::loaded(), path, decode_picture);
}

void release_probe_libraries() {
    av::let_go();
}

}  // namespace media
