// Figures for the history view: history(200) on a file of 1,000,000 rows, which reads from
// the file's end, next to a full read of the same file.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "bench_support.hpp"
#include "bridge/api.hpp"
#include "engine/history.hpp"
#include "median.hpp"

using app::Json;

int main(int argc, char** argv) {
    if (bench::help_asked(argc, argv,
                          "usage: bench_history\n  history(200) on a file of 1,000,000 rows next "
                          "to a full read\n"))
        return 0;
    const bench::TempFolder bench_tmp("quint-bench-history");
    auto dir = bench_tmp.path();
    std::filesystem::create_directories(dir / "data");
    // Points the user's config folder into the temporary folder before the Api is built, so the
    // figures do not depend on the settings of whoever runs this.
    setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1);
    const auto file = dir / "data" / "post_history.csv";
    {
        // Binary mode keeps the "\r\n" line ends as written. The stream lives in its own block, so
        // it is flushed and closed before the file is read.
        std::ofstream out(file, std::ios::binary);
        out << engine::HISTORY_HEADER << "\r\n";
        for (int i = 0; i < 1'000'000; ++i) {
            const std::string n = std::to_string(i);
            const bool failed = i % 10 == 0;
            // The comma in the page name and the quotes in each tenth row's reason make the rows
            // need CSV quoting, so both ways of reading meet quoted fields.
            out << engine::csv_row(
                {"2026-03-05 09:00:00", "Account " + std::to_string(i % 40),
                 "Page, number " + std::to_string(i % 900), "reel", "clip_" + n + ".mp4",
                 "immediate", "A caption for clip " + n + " #reels #daily",
                 failed ? "failed" : "success", failed ? "Share button \"refused\"" : ""});
        }
    }
    bridge::ApiOptions options;
    options.data_dir = dir / "data";
    bridge::Api api(std::move(options));
    std::size_t rows = 0;
    const double tail_ms =
        bench::median_ms(9, [&] { rows = api.history().history(Json(200))["rows"].size(); });
    // The plain way: the whole file read and parsed, then the last 200 rows taken.
    std::size_t all = 0;
    const double full_ms = bench::median_ms(3, [&] {
        std::ifstream in(file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto parsed = engine::parse_csv(text);
        // The header is parsed as a row too, so 1,000,001 parsed rows mean 1,000,000 posts.
        all = parsed.size() - 1;
        Json out = Json::array();
        // Walks back from the last row, k = 0 being the newest. It takes 200 rows without a length
        // check because the file above holds far more.
        for (std::size_t k = 0; k < 200; ++k) out.push_back(parsed[parsed.size() - 1 - k]);
    });
    std::printf("history file: %llu rows, %.1f MiB\n", static_cast<unsigned long long>(all),
                static_cast<double>(std::filesystem::file_size(file)) / (1024 * 1024));
    std::printf("history(200):  %8.2f ms  (%zu rows)\n", tail_ms, rows);
    std::printf("full read:     %8.2f ms  (x%.0f)\n", full_ms, full_ms / tail_ms);
    std::filesystem::remove_all(dir);
}
