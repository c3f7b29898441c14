// Figures for the calendar and the queue preview at 2,000 pages over 40 accounts, every
// page posting reels from one of ten folders of 1,000 real clips (H.264 made by the
// practice site's encoder, a few of them too long or of the wrong shape), with a history of
// 1,000,000 rows, and the real pre-flight. Each figure is taken in a fresh process of its own
// (this program run again), so its peak resident size is the call's alone. The peer is
// Python's csv module reading the same history once.
//
//   bench_calendar            make the fixture in a temporary folder, print the figures
//   bench_calendar ROWS       the same with a history of ROWS rows
//   bench_calendar --make DIR make the fixture in DIR and keep it: DIR/Quintvale is then the
//                             data folder of LOCALAPPDATA=DIR quintvale call calendar ...
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/clock.hpp"
#include "app/json_alloc.hpp"
#include "bench_support.hpp"
#include "bridge/api.hpp"
#include "engine/history.hpp"
#include "media/preflight.hpp"
#include "median.hpp"
#include "sandbox/sample_media.hpp"

using app::Json;
namespace fs = std::filesystem;

namespace {

constexpr int PAGES = 2000, ACCOUNTS = 40, FOLDERS = 10, CLIPS = 1000;

// VmRSS or VmHWM of this process, in MiB.
double status_mib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(line.find(':') + 1)) / 1024;
    return 0;
}

void make_fixture(const fs::path& dir, long rows) {
    fs::create_directories(dir / "Quintvale");
    const fs::path seeds = dir / "seeds";
    fs::create_directories(seeds);
    sandbox::make_clip(seeds / "good.mp4", {.seconds = 6});
    sandbox::make_clip(seeds / "wide.mp4", {.width = 960, .height = 540, .seconds = 6});
    sandbox::make_clip(seeds / "long.mp4", {.width = 90, .height = 160, .seconds = 95, .fps = 4});
    // Every clip is a file of its own name (a hard link: the same bytes, a path of its own).
    for (int f = 0; f < FOLDERS; ++f) {
        const fs::path folder = dir / ("reels" + std::to_string(f));
        fs::create_directories(folder);
        for (int i = 0; i < CLIPS; ++i) {
            const char* seed = i % 50 == 7 ? "long.mp4" : i % 10 == 3 ? "wide.mp4" : "good.mp4";
            fs::create_hard_link(seeds / seed, folder / ("clip_" + std::to_string(i) + ".mp4"));
        }
    }
    Json pages = Json::array();
    for (int i = 0; i < PAGES; ++i)
        pages.push_back({{"page_id", std::to_string(100000 + i)},
                         {"name", "Page, number " + std::to_string(i % 900)},
                         {"account_id", "acct" + std::to_string(i % ACCOUNTS)},
                         {"account_name", "Account " + std::to_string(i % ACCOUNTS)},
                         {"reel_enabled", true},
                         {"reel_folder", (dir / ("reels" + std::to_string(i % FOLDERS))).string()},
                         {"reel_per_day", 5},
                         {"reel_mode", i % 2 ? "schedule" : "immediate"}});
    std::ofstream(dir / "Quintvale" / "config.json") << Json{{"pages", pages}}.dump();
    std::ofstream out(dir / "Quintvale" / "post_history.csv", std::ios::binary);
    out << engine::HISTORY_HEADER << "\r\n";
    for (long i = 0; i < rows; ++i)
        out << engine::csv_row({"2026-03-05 09:00:00", "Account " + std::to_string(i % ACCOUNTS),
                                "Page, number " + std::to_string(i % 900), "reel",
                                "clip_" + std::to_string(i % (CLIPS * 20)) + ".mp4", "immediate",
                                "A caption, with #reels and a few words more",
                                i % 10 ? "success" : "failed",
                                i % 10 ? "" : "Share button stayed disabled"});
}

// One figure, in this process: `what` is "calendar", "calendar_twice", "preview" or
// "preview_twice" (the second call after a first one, as in the window).
int measure(const fs::path& dir, const std::string& what) {
    setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1);
    bridge::ApiOptions options;
    options.data_dir = dir / "Quintvale";
    options.auto_analytics_loop = false;
    bridge::Api api(std::move(options));
    const double idle = status_mib("VmRSS:");
    const auto today = app::to_local(std::chrono::system_clock::now());
    const std::string to = app::format_local(app::add_days(today, 29), "%Y-%m-%d");
    const bool calendar = what.starts_with("calendar");
    std::size_t items = 0;
    auto call = [&] {
        Json r = calendar ? api.call("calendar", Json::array({"", to, ""})).value
                          : api.call("preview", Json::array()).value;
        items = 0;
        if (calendar) {
            for (const auto& d : r["days"]) items += d["items"].size();
            items += r["next_run"].size();
        } else {
            for (const auto& p : r["pages"])
                for (const auto& k : p["kinds"]) items += k["items"].size();
        }
    };
    double first = bench::median_ms(1, call), second = 0;
    if (what.ends_with("_twice")) second = bench::median_ms(1, call);
    const double peak = status_mib("VmHWM:"), after = status_mib("VmRSS:");
    // What the window does after a long call: the strings' free slabs, FFmpeg's libraries
    // and the allocator's free memory given back.
    app::json_cells::release_free_slabs();
    media::release_probe_libraries();
    malloc_trim(0);
    const double trimmed = status_mib("VmRSS:");
    std::printf("%s %.1f %.1f %.1f %.1f %.1f %zu %.1f\n", what.c_str(), first, second, peak, idle,
                after, items, trimmed);
    return 0;
}

// The figure line the child printed, split into its numbers.
std::vector<double> run_child(const std::string& self, const fs::path& dir,
                              const std::string& what) {
    const std::string cmd = "'" + self + "' --measure '" + dir.string() + "' " + what;
    std::vector<double> out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char name[64];
        double v[7];
        if (std::fscanf(p, "%63s %lf %lf %lf %lf %lf %lf %lf", name, &v[0], &v[1], &v[2], &v[3],
                        &v[4], &v[5], &v[6]) == 8)
            out.assign(v, v + 7);
        pclose(p);
    }
    return out;
}

double python_csv_ms(const fs::path& history) {
    const std::string cmd =
        "python3 -c 'import csv,sys,time\n"
        "t=time.perf_counter()\n"
        "n=sum(1 for _ in csv.reader(open(sys.argv[1],newline=\"\",encoding=\"utf-8\")))\n"
        "print((time.perf_counter()-t)*1000)' '" +
        history.string() + "'";
    double ms = -1;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        if (std::fscanf(p, "%lf", &ms) != 1) ms = -1;
        pclose(p);
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    if (bench::help_asked(argc, argv,
                          "usage: bench_calendar [ROWS] | --make DIR\n"
                          "  the calendar and the preview at 2,000 pages with real clips and a\n"
                          "  history of ROWS rows (1,000,000), beside Python's csv; --make DIR\n"
                          "  makes the fixture in DIR and keeps it (DIR/Quintvale)\n"))
        return 0;
    if (argc == 4 && std::string(argv[1]) == "--measure") return measure(argv[2], argv[3]);
    if (argc == 3 && std::string(argv[1]) == "--make") {
        make_fixture(argv[2], 1'000'000);
        return 0;
    }
    const long rows = argc > 1 ? std::atol(argv[1]) : 1'000'000;
    const bench::TempFolder bench_tmp("quint-bench-calendar");
    const fs::path dir = bench_tmp.path();
    make_fixture(dir, rows);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const auto history = dir / "Quintvale" / "post_history.csv";
    std::printf(
        "%d pages over %d accounts, %d folders of %d real clips, history of %ld rows (%.1f MiB)\n",
        PAGES, ACCOUNTS, FOLDERS, CLIPS, rows,
        static_cast<double>(fs::file_size(history)) / (1024 * 1024));
    // Repeated runs, each in a fresh process; the medians are printed.
    constexpr int RUNS = 3;
    auto median_of = [&](const std::string& what) {
        std::vector<std::vector<double>> got;
        for (int i = 0; i < RUNS; ++i)
            if (auto v = run_child(self, dir, what); !v.empty()) got.push_back(v);
        std::vector<double> med;
        if (got.empty()) return med;
        for (std::size_t k = 0; k < got[0].size(); ++k) {
            std::vector<double> col;
            for (const auto& g : got) col.push_back(g[k]);
            std::sort(col.begin(), col.end());
            med.push_back(col[col.size() / 2]);
        }
        return med;
    };
    const auto cal = median_of("calendar_twice");
    const auto pv = median_of("preview_twice");
    std::vector<double> py;
    for (int i = 0; i < RUNS; ++i) py.push_back(python_csv_ms(history));
    std::sort(py.begin(), py.end());
    const double peer = py[py.size() / 2];
    if (cal.size() == 7 && pv.size() == 7) {
        std::printf(
            "call calendar, 30 days, first in the process: %9.1f ms  (peer: Python csv reading the "
            "history once %.1f ms, ratio %.2f)\n",
            cal[0], peer, cal[0] / peer);
        std::printf("call calendar again (probes kept):            %9.1f ms  (ratio %.2f)\n",
                    cal[1], cal[1] / peer);
        std::printf(
            "  calendar items: %.0f; peak resident %.1f MiB; resident before %.1f MiB, after both "
            "calls %.1f MiB, after the window's release %.1f MiB\n",
            cal[5], cal[2], cal[3], cal[4], cal[6]);
        std::printf("call preview of every page, first:            %9.1f ms\n", pv[0]);
        std::printf("call preview again (probes kept):             %9.1f ms\n", pv[1]);
        std::printf(
            "  preview items: %.0f; peak resident %.1f MiB; resident before %.1f MiB, after both "
            "calls %.1f MiB, after the window's release %.1f MiB\n",
            pv[5], pv[2], pv[3], pv[4], pv[6]);
    } else {
        std::printf("a measuring run failed\n");
    }
}
