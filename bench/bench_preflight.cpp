// Figures for the media pre-flight: 1,000 small files (reel clips and PNG pictures) probed
// one after another, with the time per file, and one long clip to show that the time does
// not grow with the video's length (its headers are read, the video is never decoded).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.hpp"
#include "media/preflight.hpp"
#include "median.hpp"
#include "sandbox/sample_media.hpp"

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

int main(int argc, char** argv) {
    if (bench::help_asked(argc, argv,
                          "usage: bench_preflight\n  the media pre-flight on 1,000 small files, "
                          "one long clip and a 12-megapixel PNG\n"))
        return 0;
    constexpr int FILES = 1000;
    const bench::TempFolder bench_tmp("quint-bench-preflight");
    const fs::path dir = bench_tmp.path();
    fs::create_directories(dir);
    sandbox::make_clip(dir / "seed.mp4", {.seconds = 3});
    sandbox::make_png(dir / "seed.png", 1080, 1080);
    sandbox::make_clip(dir / "long.mp4", {.width = 64, .height = 112, .seconds = 600, .fps = 24});
    for (int i = 0; i < FILES; ++i) {
        bool clip = i % 2 == 0;
        fs::copy_file(dir / (clip ? "seed.mp4" : "seed.png"),
                      dir / ("f" + std::to_string(i) + (clip ? ".mp4" : ".png")));
    }

    int blocked = 0;
    auto t0 = Steady::now();
    for (int i = 0; i < FILES; ++i) {
        bool clip = i % 2 == 0;
        auto v =
            media::preflight(clip ? "reel" : "image",
                             (dir / ("f" + std::to_string(i) + (clip ? ".mp4" : ".png"))).string());
        blocked += v.blocked();
    }
    double ms = std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
    std::printf(
        "pre-flight of %d files (half 3 s 540x960 H.264 reels, half 1080x1080 PNG): "
        "%.1f ms in all, %.3f ms per file, %d blocked\n",
        FILES, ms, ms / FILES, blocked);

    t0 = Steady::now();
    auto v = media::preflight("video", (dir / "long.mp4").string());
    double long_ms = std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
    std::printf("one 10-minute clip (%.0f s, %llu bytes): %.3f ms, verdict %s\n", v.info.duration_s,
                static_cast<unsigned long long>(v.info.size), long_ms,
                std::string(media::level_name(v.level)).c_str());

    // A 12-megapixel photo's size: the probe itself, without what preflight() keeps.
    sandbox::make_png(dir / "photo.png", 4000, 3000);
    media::MediaInfo photo;
    const double png_ms = bench::median_ms(
        9, [&] { photo = media::probe_media((dir / "photo.png").string(), true); });
    std::printf("probe of a 12-megapixel PNG (%dx%d, %llu bytes): %.3f ms (median of 9)\n",
                photo.width, photo.height, static_cast<unsigned long long>(photo.size), png_ms);
    fs::remove_all(dir);
}
