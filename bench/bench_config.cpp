// Figures for the configuration file and the log stream: load_config, save_config (with
// "browser" pages and with real tokens), the resident memory of the loaded document and
// get_state (medians), for each page count given (default 200, 2,000 and 20,000 pages, all five
// kinds filled in); then poll() under six threads logging at once. `bench_config --write DIR N`
// only writes DIR/config.json with N pages (for timing `quintvale call get_state` on it from
// outside); `--resident FILE` loads one file and prints the growth of the resident set.
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/config.hpp"
#include "app/kinds.hpp"
#include "bench_support.hpp"
#include "bridge/api.hpp"
#include "median.hpp"

using app::Json;
using Clock = std::chrono::steady_clock;

static double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The resident set of this process in MiB (VmRSS).
static double resident_mib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

// A document of `n` pages, 20 to an account, every kind filled in; `tokens` gives each page
// a real access token in place of "browser".
static Json document(int n, bool tokens) {
    Json doc = {{"pages", Json::array()}, {"accounts", Json::array()}, {"theme", "dark"}};
    for (int i = 0; i < n; ++i) {
        Json pg = {{"page_id", std::to_string(100000000000LL + i)},
                   {"name", "Page \u2713 " + std::to_string(i)},
                   {"token", tokens ? "EAAGm0PX4ZCpsBA" + std::to_string(i) + "ZDZD" : "browser"},
                   {"account_id", "acct" + std::to_string(i / 20)},
                   {"account_name", "Account " + std::to_string(i / 20)},
                   {"enabled", true}};
        for (auto kind : app::KINDS)
            for (const auto& [name, def] : app::KIND_DEFAULTS().items())
                pg[app::kind_key(kind, name)] =
                    def.is_string() ? Json("/media/" + std::string(kind) + "/" + name) : def;
        doc["pages"].push_back(pg);
    }
    return doc;
}

static void figures(int n, const std::filesystem::path& dir) {
    const int rounds = n >= 20000 ? 3 : n >= 2000 ? 10 : 50;
    auto file = dir / ("config-" + std::to_string(n) + ".json");
    Json doc = document(n, false);
    const double save_ms = bench::median_ms(rounds, [&] { app::save_config(doc, file); });
    const double file_mib = static_cast<double>(std::filesystem::file_size(file)) / 1048576.0;
    doc = Json();
    // The document's own memory: the growth of the resident set over one load in a fresh
    // process of this program (here, the cells of the documents made above would be
    // reused and hide the growth).
    double resident = 0;
    {
        std::string cmd = "'" + std::filesystem::read_symlink("/proc/self/exe").string() +
                          "' --resident '" + file.string() + "'";
        if (FILE* p = popen(cmd.c_str(), "r")) {
            if (std::fscanf(p, "%lf", &resident) != 1) resident = -1;
            pclose(p);
        }
    }
    // Each load is timed on its own and kept until all are done, so every one builds its
    // document in fresh memory, as the one load at the start of a process does.
    std::vector<app::LoadResult> loads;
    loads.reserve(static_cast<std::size_t>(rounds));
    const double load_ms =
        bench::median_ms(rounds, [&] { loads.push_back(app::load_config(file)); });
    loads.clear();
    Json with_tokens = document(n, true);
    auto token_file = dir / ("config-tokens-" + std::to_string(n) + ".json");
    const double token_ms =
        bench::median_ms(rounds, [&] { app::save_config(with_tokens, token_file); });
    with_tokens = Json();

    // get_state through an Api whose data folder holds the document.
    auto data = dir / ("data-" + std::to_string(n));
    std::filesystem::create_directories(data);
    std::filesystem::copy_file(file, data / "config.json",
                               std::filesystem::copy_options::overwrite_existing);
    double state_ms = 0;
    {
        bridge::ApiOptions o;
        o.data_dir = data;
        bridge::Api api(o);
        (void)api.settings().get_state();
        state_ms = bench::median_ms(rounds, [&] { (void)api.settings().get_state(); });
    }
    std::printf(
        "%6d pages (%.1f MiB): load %.1f ms, save %.1f ms, save with tokens %.1f ms, "
        "loaded document %.1f MiB resident, get_state %.2f ms\n",
        n, file_mib, load_ms, save_ms, token_ms, resident, state_ms);
}

int main(int argc, char** argv) {
    if (bench::help_asked(
            argc, argv,
            "usage: bench_config [PAGES...]     load, save, resident memory and get_state per page "
            "count\n                                    (default 200 2000 20000), then poll() "
            "under six threads\n       bench_config --write DIR N   only writes DIR/config.json "
            "with N pages\n       bench_config --resident FILE loads FILE and prints the growth of "
            "the resident set\n"))
        return 0;
    if (argc == 3 && std::strcmp(argv[1], "--resident") == 0) {
        malloc_trim(0);
        const double before = resident_mib();
        auto loaded = app::load_config(argv[2]);
        malloc_trim(0);
        std::printf("%.1f\n", resident_mib() - before);
        return loaded.doc.is_object() ? 0 : 1;
    }
    const bench::TempFolder bench_tmp("quint-bench-config");
    auto dir = bench_tmp.path();
    std::filesystem::create_directories(dir);
    setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1);

    if (argc == 4 && std::strcmp(argv[1], "--write") == 0) {
        std::filesystem::create_directories(argv[2]);
        app::save_config(document(std::atoi(argv[3]), false),
                         std::filesystem::path(argv[2]) / "config.json");
        return 0;
    }
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {200, 2000, 20000};
    for (int n : counts) figures(n, dir);

    bridge::ApiOptions o;
    o.data_dir = dir / "data";
    bridge::Api api(o);
    const int threads = 6, per_thread = 20000;
    std::atomic<bool> done{false};
    size_t received = 0, polls = 0;
    auto t = Clock::now();
    std::thread poller([&] {
        while (!done) {
            received += api.poll()["lines"].size();
            ++polls;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < threads; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < per_thread; ++i)
                api.log_stream().log("  worker " + std::to_string(w) + " line " +
                                     std::to_string(i));
        });
    for (auto& th : writers) th.join();
    done = true;
    poller.join();
    received += api.poll()["lines"].size();
    double log_ms = ms_since(t);
    std::printf(
        "log+poll: %d threads x %d lines in %.0f ms (%.2f us per line, app.log included), %zu "
        "polls, %zu lines received\n",
        threads, per_thread, log_ms, log_ms * 1000 / (threads * per_thread), polls, received);
    std::filesystem::remove_all(dir);
    return received == static_cast<size_t>(threads * per_thread) ? 0 : 1;
}
