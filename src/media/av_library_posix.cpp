#include <mutex>
#include <optional>

#include "media/av_functions.hpp"
#include "media/av_library.hpp"
#include "platform/error.hpp"
#include "platform/shared_library.hpp"

namespace media::av {

namespace {

// A library let go of when the table that found its functions goes.
struct Library : platform::SharedLibrary {
    using SharedLibrary::SharedLibrary;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library() { close(); }
};

// The three libraries (in dependency order, let go of in the reverse) and their functions.
struct Tables {
    Library avutil, avcodec, avformat;
    Functions functions;

    explicit Tables(const LibraryName& name)
        : avutil(name("avutil", LIBAVUTIL_VERSION_MAJOR)),
          avcodec(name("avcodec", LIBAVCODEC_VERSION_MAJOR)),
          avformat(name("avformat", LIBAVFORMAT_VERSION_MAJOR)) {}
};

}  // namespace

Loaded load(const LibraryName& library_name) {
    try {
        auto t = std::make_shared<Tables>(library_name);
        Functions* f = &t->functions;
#define QV_AV_LOOKUP(library, name) \
    f->name = reinterpret_cast<decltype(f->name)>(t->library.symbol(#name));
        QV_AV_FUNCTIONS(QV_AV_LOOKUP)
#undef QV_AV_LOOKUP
        // The functions keep their libraries loaded.
        return {std::shared_ptr<const Functions>(std::move(t), f), ""};
    } catch (const platform::PlatformError& e) {
        return {nullptr, e.what()};
    }
}

namespace {

struct Process {
    std::mutex mu;
    std::optional<Loaded> table;
};

Process& process() {
    static auto* p = new Process;  // never destroyed: probes may still run at exit
    return *p;
}

}  // namespace

Loaded loaded() {
    Process& p = process();
    std::lock_guard lock(p.mu);
    if (!p.table) {
        p.table = load(platform::shared_library_name);
        // The library's own warnings about odd files would go to the terminal; the
        // pre-flight's findings say what matters.
        if (p.table->functions) p.table->functions->av_log_set_level(AV_LOG_QUIET);
    }
    return *p.table;
}

void let_go() {
    Process& p = process();
    std::lock_guard lock(p.mu);
    if (p.table && p.table->functions) p.table.reset();
}

}  // namespace media::av
