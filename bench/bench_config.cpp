// Figures for the configuration file and the log stream: save_config and load_config on
// 2,000 pages with all five kinds filled in, and poll() under six threads logging at once.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/config.hpp"
#include "app/kinds.hpp"
#include "bridge/api.hpp"

using app::Json;
using Clock = std::chrono::steady_clock;

static double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

int main() {
    auto dir = std::filesystem::temp_directory_path() / "quint-bench-config";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1);

    Json doc = {{"pages", Json::array()}, {"accounts", Json::array()}, {"theme", "dark"}};
    for (int i = 0; i < 2000; ++i) {
        Json pg = {{"page_id", std::to_string(100000000000LL + i)},
                   {"name", "Page ✓ " + std::to_string(i)},
                   {"token", "browser"},
                   {"account_id", "acct" + std::to_string(i / 20)},
                   {"account_name", "Account " + std::to_string(i / 20)},
                   {"enabled", true}};
        for (auto kind : app::KINDS)
            for (const auto& [name, def] : app::KIND_DEFAULTS().items())
                pg[app::kind_key(kind, name)] =
                    def.is_string() ? Json("/media/" + std::string(kind) + "/" + name) : def;
        doc["pages"].push_back(pg);
    }
    auto file = dir / "config.json";
    const int rounds = 20;
    auto t = Clock::now();
    for (int i = 0; i < rounds; ++i) app::save_config(doc, file);
    double save_ms = ms_since(t) / rounds;
    t = Clock::now();
    for (int i = 0; i < rounds; ++i) (void)app::load_config(file);
    double load_ms = ms_since(t) / rounds;
    std::printf("config of 2000 pages x 5 kinds: %.1f KiB\n",
                static_cast<double>(std::filesystem::file_size(file)) / 1024);
    std::printf("save_config: %.2f ms per save\n", save_ms);
    std::printf("load_config: %.2f ms per load\n", load_ms);

    bridge::ApiOptions o;
    o.data_dir = dir / "data";
    bridge::Api api(o);
    const int threads = 6, per_thread = 20000;
    std::atomic<bool> done{false};
    size_t received = 0, polls = 0;
    t = Clock::now();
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
                api.log("  worker " + std::to_string(w) + " line " + std::to_string(i));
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
