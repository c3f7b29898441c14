// The table of FFmpeg functions behind media::av::loaded(). The headers still give the
// types, constants and inline helpers; every call into the libraries goes through here.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include "media/av_library.hpp"

namespace media::av {

// Each function with the library that exports it.
#define QV_AV_FUNCTIONS(X)                    \
    X(avutil, av_log_set_level)               \
    X(avutil, av_strerror)                    \
    X(avutil, av_dict_set)                    \
    X(avutil, av_dict_free)                   \
    X(avutil, av_frame_alloc)                 \
    X(avutil, av_frame_free)                  \
    X(avutil, av_display_rotation_get)        \
    X(avcodec, avcodec_find_decoder)          \
    X(avcodec, avcodec_alloc_context3)        \
    X(avcodec, avcodec_free_context)          \
    X(avcodec, avcodec_parameters_to_context) \
    X(avcodec, avcodec_open2)                 \
    X(avcodec, avcodec_send_packet)           \
    X(avcodec, avcodec_receive_frame)         \
    X(avcodec, avcodec_get_name)              \
    X(avcodec, av_packet_alloc)               \
    X(avcodec, av_packet_unref)               \
    X(avcodec, av_packet_free)                \
    X(avformat, avformat_open_input)          \
    X(avformat, avformat_find_stream_info)    \
    X(avformat, avformat_close_input)         \
    X(avformat, av_read_frame)                \
    X(avformat, av_stream_get_side_data)

struct Functions {
#define QV_AV_FIELD(library, name) decltype(&::name) name = nullptr;
    QV_AV_FUNCTIONS(QV_AV_FIELD)
#undef QV_AV_FIELD
};

}  // namespace media::av
