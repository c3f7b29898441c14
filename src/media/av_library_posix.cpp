#include "media/av_functions.hpp"
#include "media/av_library.hpp"
#include "platform/error.hpp"
#include "platform/shared_library.hpp"

namespace media::av {

Loaded load(const LibraryName& library_name) {
    try {
        // In dependency order; each stays loaded for the life of the process.
        const platform::SharedLibrary avutil(library_name("avutil", LIBAVUTIL_VERSION_MAJOR));
        const platform::SharedLibrary avcodec(library_name("avcodec", LIBAVCODEC_VERSION_MAJOR));
        const platform::SharedLibrary avformat(library_name("avformat", LIBAVFORMAT_VERSION_MAJOR));
        auto f = std::make_shared<Functions>();
#define QV_AV_LOOKUP(library, name) \
    f->name = reinterpret_cast<decltype(f->name)>(library.symbol(#name));
        QV_AV_FUNCTIONS(QV_AV_LOOKUP)
#undef QV_AV_LOOKUP
        return {std::move(f), ""};
    } catch (const platform::PlatformError& e) {
        return {nullptr, e.what()};
    }
}

const Loaded& loaded() {
    static const Loaded table = [] {
        Loaded l = load(platform::shared_library_name);
        // The library's own warnings about odd files would go to the terminal; the
        // pre-flight's findings say what matters.
        if (l.functions) l.functions->av_log_set_level(AV_LOG_QUIET);
        return l;
    }();
    return table;
}

}  // namespace media::av
