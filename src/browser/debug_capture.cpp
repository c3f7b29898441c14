#include "browser/debug_capture.hpp"

#include <fstream>
#include <functional>
#include <thread>

#include "app/paths.hpp"
#include "browser/timing.hpp"
#include "platform/path_text.hpp"

namespace browser {

namespace fs = std::filesystem;

namespace {

// Writes through a temporary file so that a reader never sees half a capture, and the
// last complete write of two workers wins.
void write_whole(const fs::path& file, const std::string& bytes) {
    fs::path tmp = file;
    tmp += ".tmp" + std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("write failed");
    }
    fs::rename(tmp, file);
}

fs::path capture_path(const std::string& name) {
    fs::path dir = DEBUG_DIR();
    fs::create_directories(dir);
    return dir / platform::u8path(name);
}

}  // namespace

fs::path DEBUG_DIR() {
    return app::DATA_DIR() / "debug";
}

void _dbg(cdp::Tab& tab, const std::string& tag) {
    if (!DEBUG_CAPTURE()) return;
    try {
        std::string png = tab.screenshot();
        write_whole(capture_path("native_" + tag + ".png"), png);
        write_whole(capture_path("native_" + tag + ".html"), tab.content());
    } catch (...) {
        // Captures are for tuning only and must never disturb the flow that asked.
    }
}

void _mon_capture(cdp::Tab& tab, const std::string& tag) {
    try {
        write_whole(capture_path("mon_" + tag + ".html"), tab.content());
    } catch (...) {
        // As above: a lost capture is not a failure of the flow.
    }
}

}  // namespace browser
