// Figures for the folder queue: listing and natural-sorting a folder of 100,000 media
// files (with thumbnails, caption files and posted leftovers beside them), and the
// natural sort alone on the same names in memory.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "media/folder_queue.hpp"
#include "media/natural_order.hpp"

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

static double ms_since(Steady::time_point t) {
    return std::chrono::duration<double, std::milli>(Steady::now() - t).count();
}

int main(int argc, char** argv) {
    if (bench::help_asked(argc, argv,
                          "usage: bench_folder_queue\n  listing and natural-sorting a folder of "
                          "100,000 media files\n"))
        return 0;
    constexpr int MEDIA = 100'000;
    const bench::TempFolder bench_tmp("quint-bench-folder-queue");
    const fs::path dir = bench_tmp.path();
    fs::create_directories(dir / "_uploaded");

    // Names in shuffled order, mixed case and numbering styles, as downloads leave them.
    std::vector<std::string> names;
    names.reserve(MEDIA);
    // Each name carries its own i, so no two of the 100,000 are alike and no file overwrites
    // another. For i = 6 the third style gives "s6e6.mkv", for i = 978 it gives "s6e978.mkv".
    for (int i = 0; i < MEDIA; ++i) {
        switch (i % 4) {
            case 0:
                names.push_back("Episode " + std::to_string(i) + ".mp4");
                break;
            case 1:
                names.push_back("clip_" + std::to_string(i % 977) + "_part" + std::to_string(i) +
                                ".MOV");
                break;
            case 2:
                names.push_back("s" + std::to_string(i % 12) + "e" + std::to_string(i) + ".mkv");
                break;
            default:
                names.push_back("Клип " + std::to_string(i) + ".webm");
                break;
        }
    }
    // A fixed seed gives the same order from run to run with the same standard library, so figures
    // can be compared.
    std::shuffle(names.begin(), names.end(), std::mt19937_64(1));

    auto t = Steady::now();
    for (int i = 0; i < MEDIA; ++i) {
        // The temporary stream creates an empty file and closes it at the end of the statement, so
        // open handles do not pile up over the loop.
        std::ofstream(dir / names[static_cast<std::size_t>(i)]);
        // Leftovers go to 10,000 of the shuffled names and notes to 5,000 positions, which is the
        // 15,000 "other files" printed below.
        if (i % 10 == 0) std::ofstream(dir / (names[static_cast<std::size_t>(i)] + ".uploaded"));
        if (i % 20 == 0) std::ofstream(dir / ("notes " + std::to_string(i) + ".txt"));
    }
    std::printf("created %d media files (+%d other files) in %.0f ms\n", MEDIA,
                MEDIA / 10 + MEDIA / 20, ms_since(t));

    const int rounds = 5;
    std::size_t listed = 0;
    t = Steady::now();
    for (int r = 0; r < rounds; ++r) listed = media::pending_videos(dir.string()).size();
    const double list_ms = ms_since(t) / rounds;
    std::printf("pending_videos: %zu items, %.1f ms per call (listing + filter + natural sort)\n",
                listed, list_ms);

    t = Steady::now();
    for (int r = 0; r < rounds; ++r) {
        // Each round sorts a fresh copy of the shuffled names, so no round starts from sorted
        // input. The copying is inside the timed part and counts towards sort_ms.
        std::vector<std::string> copy = names;
        media::natural_sort(copy);
    }
    const double sort_ms = ms_since(t) / rounds;
    std::printf("natural_sort of %d names in memory: %.1f ms (%.2f us per name)\n", MEDIA, sort_ms,
                sort_ms * 1000.0 / MEDIA);

    t = Steady::now();
    std::size_t key_bytes = 0;
    // Adding up the key sizes uses each result and also gives the average key length.
    for (const auto& n : names) key_bytes += media::_natkey(n).size();
    std::printf("_natkey alone: %.1f ms for %d names (%.1f key bytes per name)\n", ms_since(t),
                MEDIA, static_cast<double>(key_bytes) / MEDIA);
    // Both figures are per round, so 30 ms of sorting in a 120 ms listing prints 25%.
    std::printf("share of a listing spent sorting: %.0f%%\n", 100.0 * sort_ms / list_ms);

    fs::remove_all(dir);
    return 0;
}
