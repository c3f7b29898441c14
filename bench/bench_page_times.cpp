// Figures for the tree's last and next post: page_times of the one page under the pointer
// and of a screen of rows, at 2,000 pages with a history of 1,000,000 rows and folders of
// 1,000 files, next to the queue preview of every page (what working out every row at
// once would cost). The pre-flight is a stand-in that passes every file, so the figures are
// the walk and the reading alone.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.hpp"
#include "bridge/api.hpp"
#include "engine/history.hpp"
#include "median.hpp"

using app::Json;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (bench::help_asked(argc, argv,
                          "usage: bench_page_times\n  page_times at 2,000 pages with a history of "
                          "1,000,000 rows, next to the queue preview\n"))
        return 0;
    const bench::TempFolder bench_tmp("quint-bench-page-times");
    const fs::path dir = bench_tmp.path();
    fs::create_directories(dir / "data");
    setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1);
    // Forty accounts of fifty pages; every page posts reels from one of ten folders of
    // 1,000 files, half of them at once and half on a schedule.
    for (int f = 0; f < 10; ++f) {
        fs::create_directories(dir / ("reels" + std::to_string(f)));
        for (int i = 0; i < 1000; ++i)
            std::ofstream(dir / ("reels" + std::to_string(f)) /
                          ("clip_" + std::to_string(i) + ".mp4"))
                << "x";
    }
    Json pages = Json::array();
    for (int i = 0; i < 2000; ++i)
        pages.push_back({{"page_id", std::to_string(100000 + i)},
                         {"name", "Page, number " + std::to_string(i % 900)},
                         {"account_id", "acct" + std::to_string(i % 40)},
                         {"account_name", "Account " + std::to_string(i % 40)},
                         {"reel_enabled", true},
                         {"reel_folder", (dir / ("reels" + std::to_string(i % 10))).string()},
                         {"reel_per_day", 5},
                         {"reel_mode", i % 2 ? "schedule" : "immediate"}});
    std::ofstream(dir / "data" / "config.json") << Json{{"pages", pages}}.dump();
    {
        std::ofstream out(dir / "data" / "post_history.csv", std::ios::binary);
        out << engine::HISTORY_HEADER << "\r\n";
        for (int i = 0; i < 1'000'000; ++i)
            out << engine::csv_row({"2026-03-05 09:00:00", "Account " + std::to_string(i % 40),
                                    "Page, number " + std::to_string(i % 900), "reel",
                                    "clip_" + std::to_string(i) + ".mp4", "immediate",
                                    "A caption #reels", i % 10 ? "success" : "failed", ""});
    }
    bridge::ApiOptions options;
    options.data_dir = dir / "data";
    options.auto_analytics_loop = false;
    options.engine_deps.preflight = [](const std::string&, const std::string&) {
        return media::Verdict{};
    };
    bridge::Api api(std::move(options));
    Json one = Json::array({Json::array({"100007"})});
    Json screen = Json::array({Json::array()});
    for (int i = 0; i < 25; ++i) screen[0].push_back(std::to_string(100000 + i));

    const double first_ms = bench::median_ms(1, [&] { api.call("page_times", one); });
    const double one_ms = bench::median_ms(9, [&] { api.call("page_times", one); });
    // A run posted one more file: only its row is read.
    int posted = 0;
    const double grown_ms = bench::median_ms(9, [&] {
        std::ofstream(dir / "data" / "post_history.csv", std::ios::binary | std::ios::app)
            << engine::csv_row({"2026-03-06 09:00:00", "Account 7", "Page, number 7", "reel",
                                "new_" + std::to_string(posted++) + ".mp4", "immediate", "c",
                                "success", ""});
        api.call("page_times", one);
    });
    const double screen_ms = bench::median_ms(5, [&] { api.call("page_times", screen); });
    const double all_ms = bench::median_ms(3, [&] { api.call("preview", Json::array()); });
    std::printf(
        "2,000 pages, history of 1,000,000 rows (%.1f MiB), folders of 1,000 files\n",
        static_cast<double>(fs::file_size(dir / "data" / "post_history.csv")) / (1024 * 1024));
    std::printf("page_times, 1 page, history read:   %8.2f ms\n", first_ms);
    std::printf("page_times, 1 page, history kept:   %8.2f ms\n", one_ms);
    std::printf("page_times, 1 page, one row added:  %8.2f ms\n", grown_ms);
    std::printf("page_times, 25 pages (a screen):    %8.2f ms\n", screen_ms);
    std::printf("preview of every page:              %8.2f ms  (x%.0f one page)\n", all_ms,
                all_ms / one_ms);
    fs::remove_all(dir);
}
