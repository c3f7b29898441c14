/*
 * Makes small videos and still pictures by painting raw frames in memory and running them through
 * FFmpeg's encoders. A clip's packets go through a muxer, which adds the container and the timing,
 * while a picture's packets are written straight to the file, as an encoded PNG or JPEG is already
 * a whole file. FFmpeg's negative result codes become exceptions where they are passed to check().
 * The sample clip is encoded on first use, by way of a temporary file, and its bytes then stay in
 * memory.
 */
#include "sample_media.hpp"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace sandbox {

namespace {

// FFmpeg reports errors as negative numbers. Zero and positive results both mean success, so only
// the sign is tested.
void check(int r, const char* what) {
    if (r >= 0) return;
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(r, buf, sizeof buf);
    throw std::runtime_error(std::string(what) + ": " + buf);
}

// A grey picture with a moving bar, so the encoder has something to code.
void paint(AVFrame* f, int i) {
    // Bars 8 pixels wide repeat every 64 pixels and move 4 pixels left per frame: frame 0 has one
    // at x 0 to 7, frame 1 has it at 60 to 67. Rows are addressed through linesize because a row
    // in memory may be longer than the picture is wide.
    for (int y = 0; y < f->height; ++y)
        for (int x = 0; x < f->width; ++x)
            f->data[0][y * f->linesize[0] + x] =
                static_cast<uint8_t>(((x + i * 4) % 64) < 8 ? 235 : 96);
    // The two colour planes have half the width and height in this format, and 128 means no
    // colour.
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < f->height / 2; ++y)
            for (int x = 0; x < f->width / 2; ++x) f->data[p][y * f->linesize[p] + x] = 128;
}

}  // namespace

// The order of the steps matters: encoder settings come before avcodec_open2, stream settings and
// side data before the header, and the trailer after the last packet.
void make_clip(const std::filesystem::path& out, const ClipSpec& shape) {
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec) throw std::runtime_error("no H.264 encoder");
    AVFormatContext* oc = nullptr;
    check(avformat_alloc_output_context2(&oc, nullptr, nullptr, out.c_str()), "muxer");
    AVStream* st = avformat_new_stream(oc, nullptr);
    AVCodecContext* cc = avcodec_alloc_context3(codec);
    cc->width = shape.width;
    cc->height = shape.height;
    // One tick is one frame, which is why the frame index can serve as the timestamp below.
    cc->time_base = {1, shape.fps};
    cc->framerate = {shape.fps, 1};
    cc->pix_fmt = AV_PIX_FMT_YUV420P;
    cc->gop_size = shape.fps * 10;
    // Such containers keep the codec's parameter sets in their header, so the encoder has to be
    // told before it is opened.
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) cc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The result is not checked, so an encoder that lacks this option simply goes on with its own
    // settings.
    av_opt_set(cc->priv_data, "preset", "ultrafast", 0);
    check(avcodec_open2(cc, codec, nullptr), "encoder");
    check(avcodec_parameters_from_context(st->codecpar, cc), "parameters");
    st->time_base = cc->time_base;
    st->avg_frame_rate = cc->framerate;
    if (shape.rotation != 0) {
        auto* m = reinterpret_cast<int32_t*>(
            av_stream_new_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        // The matrix takes counter-clockwise degrees.
        av_display_rotation_set(m, -shape.rotation);
    }
    check(avio_open(&oc->pb, out.c_str(), AVIO_FLAG_WRITE), "open output");
    check(avformat_write_header(oc, nullptr), "header");

    AVFrame* frame = av_frame_alloc();
    frame->format = cc->pix_fmt;
    frame->width = cc->width;
    frame->height = cc->height;
    check(av_frame_get_buffer(frame, 0), "frame");
    AVPacket* pkt = av_packet_alloc();
    // Writes out the packets that are ready. A negative result ends the loop; normally it means
    // that the encoder wants another frame or has been emptied.
    auto drain = [&] {
        while (avcodec_receive_packet(cc, pkt) >= 0) {
            // The muxer may choose a finer time base when the header is written. With 1/24 turned
            // into 1/12288, for example, timestamp 1 becomes 512.
            av_packet_rescale_ts(pkt, cc->time_base, st->time_base);
            pkt->stream_index = st->index;
            check(av_interleaved_write_frame(oc, pkt), "write");
        }
    };
    // Rounds to the nearest frame: at 24 fps, 1.02 s gives 24 frames and 1.03 s gives 25.
    int frames = static_cast<int>(shape.seconds * shape.fps + 0.5);
    for (int i = 0; i < frames; ++i) {
        // The encoder may still hold the previous picture, and this gives the frame a buffer of
        // its own before it is painted over.
        check(av_frame_make_writable(frame), "writable");
        paint(frame, i);
        frame->pts = i;
        check(avcodec_send_frame(cc, frame), "encode");
        drain();
    }
    // A null frame tells the encoder that no more input follows, so the next drain also gets the
    // frames it held back.
    avcodec_send_frame(cc, nullptr);
    drain();
    check(av_write_trailer(oc), "trailer");
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&cc);
    avio_closep(&oc->pb);
    avformat_free_context(oc);
}

const std::string& sample_clip_bytes() {
    static const std::string bytes = [] {
        // The process id keeps programs running at the same time from writing to one another's
        // file.
        auto path = std::filesystem::temp_directory_path() /
                    ("quint-sample-" + std::to_string(::getpid()) + ".mp4");
        make_clip(path, {});
        std::ifstream in(path, std::ios::binary);
        std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::filesystem::remove(path);
        return b;
    }();
    return bytes;
}

namespace {

// Encodes one picture with the encoder of `codec_id` into `out`; `fill` paints the frame.
template <class Fill>
void write_picture(const std::filesystem::path& out, AVCodecID codec_id, AVPixelFormat format,
                   int width, int height, const char* what, Fill fill) {
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec* codec = avcodec_find_encoder(codec_id);
    if (!codec) throw std::runtime_error(std::string("no ") + what + " encoder");
    AVCodecContext* cc = avcodec_alloc_context3(codec);
    cc->width = width;
    cc->height = height;
    cc->pix_fmt = format;
    cc->time_base = {1, 1};
    check(avcodec_open2(cc, codec, nullptr), "encoder");
    AVFrame* frame = av_frame_alloc();
    frame->format = cc->pix_fmt;
    frame->width = width;
    frame->height = height;
    check(av_frame_get_buffer(frame, 0), "frame");
    fill(*frame);
    frame->pts = 0;
    AVPacket* pkt = av_packet_alloc();
    check(avcodec_send_frame(cc, frame), "encode");
    // Ends the input, so the loop below receives whatever the encoder still holds.
    avcodec_send_frame(cc, nullptr);
    std::ofstream f(out, std::ios::binary);
    while (avcodec_receive_packet(cc, pkt) >= 0) {
        f.write(reinterpret_cast<const char*>(pkt->data), pkt->size);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&cc);
    // A stream stays failed after an error, so this one test covers opening the file and the
    // writes.
    if (!f) throw std::runtime_error("could not write " + out.string());
}

}  // namespace

void make_png(const std::filesystem::path& out, int width, int height) {
    write_picture(
        out, AV_CODEC_ID_PNG, AV_PIX_FMT_RGB24, width, height, "PNG", [&](AVFrame& frame) {
            // Each pixel takes three bytes, so x counts bytes here and not pixels.
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width * 3; ++x)
                    frame.data[0][y * frame.linesize[0] + x] = static_cast<uint8_t>((x + y) % 256);
        });
}

void make_jpeg(const std::filesystem::path& out, int width, int height) {
    write_picture(out, AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, width, height, "JPEG",
                  [&](AVFrame& frame) {
                      for (int plane = 0; plane < 3; ++plane) {
                          // Colour planes round up for odd sizes: a picture 5 pixels wide has 3
                          // colour columns.
                          const int w = plane ? (width + 1) / 2 : width;
                          const int h = plane ? (height + 1) / 2 : height;
                          for (int y = 0; y < h; ++y)
                              for (int x = 0; x < w; ++x)
                                  frame.data[plane][y * frame.linesize[plane] + x] =
                                      static_cast<uint8_t>(plane ? 128 : (x + y) % 256);
                      }
                  });
}

}  // namespace sandbox
