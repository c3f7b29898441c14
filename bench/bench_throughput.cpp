// Throughput: one posting run of a fixed number of reels over 12 accounts of the practice
// site, with 1, 2, 4 and 6 browsers at once. Per setting: posts per minute, the peak and mean
// proportional set size (PSS, /proc/PID/smaps_rollup, sampled every 250 ms) of all Chrome
// processes, their processor time per post, and how long a browser took to open and close.
// Every post must be confirmed by the practice site's publication record, else exit 1.
// Run: build/bench/bench_throughput (--help for its use)
//   [--posts N] (48 by default, spread evenly over the accounts) [--browsers 1,2,4,6]
// QUINT_SPEED is 0.02 unless set.
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/config_store.hpp"
#include "app/paths.hpp"
#include "bench_support.hpp"
#include "browser/launch.hpp"
#include "browser/poster.hpp"
#include "engine/engine.hpp"
#include "practice_run.hpp"
#include "sandbox/practice_site.hpp"

namespace {

namespace fs = std::filesystem;
using app::Json;
using Clock = std::chrono::steady_clock;

constexpr int ACCOUNTS = 12;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// How long the browsers of a run took to open and to close.
struct OpenClose {
    std::mutex mu;
    double open_s = 0, close_s = 0;
    int opened = 0;
};

// A real Poster whose open and close are timed.
class TimedPoster : public bench::ForwardingPoster {
  public:
    TimedPoster(std::unique_ptr<browser::Poster> p, OpenClose& t)
        : ForwardingPoster(std::move(p)), t_(t) {}
    void open() override {
        auto t0 = Clock::now();
        ForwardingPoster::open();
        std::lock_guard lock(t_.mu);
        t_.open_s += seconds_since(t0);
        ++t_.opened;
    }
    void close() noexcept override {
        auto t0 = Clock::now();
        ForwardingPoster::close();
        std::lock_guard lock(t_.mu);
        t_.close_s += seconds_since(t0);
    }

  private:
    OpenClose& t_;
};

// The processes started below `pid` (found through /proc/PID/task/*/children), each with
// its depth: 1 for a child of `pid`.
void descendants(long pid, std::vector<std::pair<long, int>>& out, int depth = 1) {
    std::error_code ec;
    for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(t.path() / "children");
        for (long child; in >> child;) {
            out.emplace_back(child, depth);
            descendants(child, out, depth + 1);
        }
    }
}

std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What kind of Chrome process it is ("browser", "renderer", "gpu-process", "utility",
// "zygote", ...), or "" when it is not one of Chrome's.
std::string chrome_type(long pid) {
    // Helpers rewrite their command line as one text, blanks in place of the NUL bytes.
    std::string cmd = read_all("/proc/" + std::to_string(pid) + "/cmdline");
    const std::string ends("\0 ", 2);
    std::string exe = cmd.substr(0, cmd.find_first_of(ends));
    if (exe.substr(exe.find_last_of('/') + 1).find("chrom") == std::string::npos) return "";
    auto t = cmd.find("--type=");
    if (t == std::string::npos) return "browser";
    t += 7;
    return cmd.substr(t, cmd.find_first_of(ends, t) - t);
}

// User and system time of a process, in clock ticks (-1 when it is gone).
long long cpu_ticks(long pid) {
    std::string text = read_all("/proc/" + std::to_string(pid) + "/stat");
    auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    // Fields 3 to 13 come before utime (14) and stime (15).
    for (int i = 3; i <= 13; ++i) rest >> field;
    rest >> utime >> stime;
    return utime + stime;
}

// The process's proportional set size in KiB (0 when it is gone).
long pss_kib(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long kib = 0;
    while (in >> key) {
        if (key == "Pss:") {
            in >> kib;
            return kib;
        }
        in.ignore(1 << 12, '\n');
    }
    return 0;
}

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Samples the PSS and the processor time of all own Chrome processes until stopped.
class Sampler {
  public:
    Sampler() : thread_([this] { loop(); }) {}
    ~Sampler() { stop(); }
    void stop() {
        {
            std::lock_guard lock(mu_);
            done_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    double peak_mib = 0, mean_mib = 0, per_browser_mib = 0, own_cpu = 0;
    int peak_browsers = 0;
    // Processor seconds by Chrome process type, as last seen while it ran.
    std::map<std::string, double> cpu_by_type;
    std::map<std::string, int> count_by_type;
    // Mean PSS in MiB by Chrome process type.
    std::map<std::string, double> pss_by_type;

  private:
    struct Seen {
        std::string type;
        long long ticks = 0;
    };
    void loop() {
        const double start = thread_cpu_seconds();
        double sum = 0, per_browser = 0;
        int samples = 0, browser_samples = 0;
        std::map<long, Seen> seen;
        std::unique_lock lock(mu_);
        while (!done_) {
            lock.unlock();
            std::vector<std::pair<long, int>> pids;
            descendants(getpid(), pids);
            long kib = 0;
            int browsers = 0;
            std::map<std::string, long> kib_now;
            for (const auto& [p, depth] : pids) {
                // Read every time: a process forked but not yet started shows its parent's
                // command line for a moment.
                std::string type = chrome_type(p);
                if (type.empty()) continue;
                if (type == "browser" && depth > 1) type = "starting";
                auto& s = seen[p];
                s.type = type;
                if (long long t = cpu_ticks(p); t >= 0) s.ticks = t;
                const long k = pss_kib(p);
                kib += k;
                kib_now[type] += k;
                if (type == "browser") ++browsers;
            }
            for (const auto& [type, k] : kib_now)
                pss_by_type[type] += static_cast<double>(k) / 1024.0;
            const double mib = static_cast<double>(kib) / 1024.0;
            peak_mib = std::max(peak_mib, mib);
            peak_browsers = std::max(peak_browsers, browsers);
            sum += mib;
            ++samples;
            if (browsers > 0) {
                per_browser += mib / browsers;
                ++browser_samples;
            }
            lock.lock();
            cv_.wait_for(lock, std::chrono::milliseconds(250), [this] { return done_; });
        }
        mean_mib = samples ? sum / samples : 0;
        for (auto& [type, mib] : pss_by_type) mib = samples ? mib / samples : 0;
        per_browser_mib = browser_samples ? per_browser / browser_samples : 0;
        const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
        for (const auto& [pid, s] : seen) {
            cpu_by_type[s.type] += static_cast<double>(s.ticks) / tick;
            ++count_by_type[s.type];
        }
        own_cpu = thread_cpu_seconds() - start;
    }
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

double cpu_seconds(int who) {
    rusage u{};
    getrusage(who, &u);
    auto s = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return s(u.ru_utime) + s(u.ru_stime);
}

// The processors this process may run on (taskset narrows them), or all of them.
int usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    return static_cast<int>(std::thread::hardware_concurrency());
}

std::vector<int> parse_list(const std::string& text) {
    std::vector<int> out;
    std::stringstream ss(text);
    for (std::string item; std::getline(ss, item, ',');)
        if (int n = std::atoi(item.c_str()); n >= 1 && n <= 6) out.push_back(n);
    return out;
}

struct Figures {
    int browsers = 0, posted = 0;
    double wall = 0, per_minute = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (bench::help_asked(
            argc, argv,
            "usage: bench_throughput [--posts N] [--browsers 1,2,4,6]\n  reels per minute, Chrome "
            "memory and processor time over 12 practice accounts with 1, 2,\n  4 and 6 browsers at "
            "once (48 posts by default; QUINT_SPEED=0.02 unless set)\n"))
        return 0;
    int posts = 48;
    std::vector<int> settings{1, 2, 4, 6};
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--posts") == 0) posts = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--browsers") == 0) settings = parse_list(argv[i + 1]);
    }
    setenv("QUINT_SPEED", "0.02", 0);
    const bench::TempFolder bench_tmp("quintvale-throughput");
    const fs::path dir = bench_tmp.path();
    app::set_data_dir(dir / "data");
    sandbox::PracticeSite site;
    site.start(0);
    site.set("pages", "1");
    setenv("QUINT_WWW_ORIGIN", site.origin().c_str(), 1);
    setenv("QUINT_BUSINESS_ORIGIN", site.business_origin().c_str(), 1);

    // Each account logs in once, as by hand; this first launch also creates the profile.
    std::vector<std::pair<std::string, std::string>> pages;  // (account, page id)
    double first_launch = 0, first_close = 0;
    for (int a = 0; a < ACCOUNTS; ++a) {
        const std::string user = std::to_string(100001 + a);
        auto t0 = Clock::now();
        auto b = browser::_launch(user, browser::OFFSCREEN());
        first_launch += seconds_since(t0);
        b->first_tab()->navigate(site.origin() + "/__login?user=" + user + "&next=%2F");
        t0 = Clock::now();
        b->close();
        first_close += seconds_since(t0);
        pages.emplace_back(user, site.pages_of(user)[0]["id"].get<std::string>());
    }
    std::printf(
        "throughput: %d reels over %d accounts (1 page each) at QUINT_SPEED=%s, %d processors\n",
        posts, ACCOUNTS, std::getenv("QUINT_SPEED"), usable_processors());
    std::printf("first launch on a new profile %.0f ms, its close %.0f ms (mean of %d)\n",
                first_launch * 1000 / ACCOUNTS, first_close * 1000 / ACCOUNTS, ACCOUNTS);

    const fs::path log_file = bench::kept_file("quintvale-throughput", ".log");
    std::ofstream log_out(log_file);
    bench::PracticeHost host(dir / "data" / "config.json",
                             [&](std::string_view line) { log_out << line << std::endl; });
    std::vector<Figures> figures;
    bool all_confirmed = true;
    for (int s = 0; s < static_cast<int>(settings.size()); ++s) {
        const int n = settings[static_cast<std::size_t>(s)];
        // Fresh files and page records (no daily counts yet) for every setting.
        Json page_list = Json::array();
        std::set<std::string> given;  // "page/file"
        for (int a = 0; a < ACCOUNTS; ++a) {
            const auto& [user, id] = pages[static_cast<std::size_t>(a)];
            const int k = posts / ACCOUNTS + (a < posts % ACCOUNTS ? 1 : 0);
            if (k == 0) continue;
            fs::path folder = dir / "media" / std::to_string(s) / id;
            fs::create_directories(folder);
            for (int i = 0; i < k; ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "clip%02d.mp4", i + 1);
                std::ofstream(folder / name) << "throughput clip\n";
                given.insert(id + "/" + name);
            }
            page_list.push_back({{"page_id", id},
                                 {"name", "Page " + user},
                                 {"account_id", user},
                                 {"account_name", "Account " + user},
                                 {"reel_enabled", true},
                                 {"reel_folder", folder.string()},
                                 {"reel_per_day", k},
                                 {"reel_gap", 0}});
        }
        host.cfg().update([&](Json& c) {
            c["pages"] = page_list;
            c["page_check"] = false;
        });
        host.browsers = n;
        OpenClose oc;
        engine::EngineDeps deps;
        deps.online = [] { return true; };
        // The practice site takes any bytes; the pre-flight is not what is measured here.
        deps.preflight = [](const std::string&, const std::string&) { return media::Verdict{}; };
        deps.poster_factory = [&](const std::string& profile, app::LogFn log,
                                  bool hidden) -> std::unique_ptr<browser::IPoster> {
            return std::make_unique<TimedPoster>(
                std::make_unique<browser::Poster>(profile, log, hidden), oc);
        };
        deps.history_file = dir / "history.csv";
        engine::Engine eng(host, deps);

        const std::size_t before = site.published().size();
        const double cpu_self = cpu_seconds(RUSAGE_SELF);
        auto t0 = Clock::now();
        Sampler memory;
        auto [posted, failed] = eng.run_posting();
        const double wall = seconds_since(t0);
        memory.stop();
        // Chrome's helpers are not all reaped by their parents (the last ones are killed with
        // the browser's process group), so the children's usage misses some: the sampled
        // times are used instead.
        double chrome_cpu = 0;
        for (const auto& [type, sec] : memory.cpu_by_type) chrome_cpu += sec;
        const double own_cpu = cpu_seconds(RUSAGE_SELF) - cpu_self - memory.own_cpu;

        // Every given file confirmed once by the site, and nothing else recorded.
        Json pub = site.published();
        std::map<std::string, int> recorded;
        for (std::size_t i = before; i < pub.size(); ++i)
            ++recorded[pub[i]["page_id"].get<std::string>() + "/" +
                       pub[i]["file"].get<std::string>()];
        int confirmed = 0, unexpected = 0;
        for (const auto& [key, times] : recorded) {
            if (given.count(key) && times == 1)
                ++confirmed;
            else
                unexpected += times;
        }
        const bool ok = posted == static_cast<int>(given.size()) &&
                        confirmed == static_cast<int>(given.size()) && unexpected == 0;
        all_confirmed = all_confirmed && ok;

        Figures f{n, posted, wall, posted / wall * 60};
        figures.push_back(f);
        const int p = std::max(1, posted);
        std::printf(
            "browsers %d: %d posted, %d failed, %d confirmed by the site%s; %.1f s, %.1f "
            "posts/min; "
            "Chrome PSS peak %.0f MiB, mean %.0f MiB, %.0f MiB per open browser (up to %d "
            "open); Chrome processor %.2f s per post; this process (engine, practice site) %.2f s "
            "per post; browser open %.0f ms, close %.0f ms (mean of %d)\n",
            n, posted, failed, confirmed, ok ? "" : " (NOT ALL)", wall, f.per_minute,
            memory.peak_mib, memory.mean_mib, memory.per_browser_mib, memory.peak_browsers,
            chrome_cpu / p, own_cpu / p, oc.opened ? oc.open_s * 1000 / oc.opened : 0.0,
            oc.opened ? oc.close_s * 1000 / oc.opened : 0.0, oc.opened);
        std::printf("  Chrome processor per post by process type (processes):");
        for (const auto& [type, sec] : memory.cpu_by_type)
            std::printf(" %s %.3f s (%d)", type.c_str(), sec / p, memory.count_by_type[type]);
        std::printf("\n  Chrome mean PSS by process type:");
        for (const auto& [type, mib] : memory.pss_by_type)
            std::printf(" %s %.0f MiB", type.c_str(), mib);
        std::printf("\n");
        std::fflush(stdout);
    }
    auto at = [&](int n) {
        for (const auto& f : figures)
            if (f.browsers == n) return f.per_minute;
        return 0.0;
    };
    std::printf("the run's log: %s\n", log_file.c_str());
    if (at(1) > 0 && at(4) > 0) std::printf("speedup at 4: %.2f\n", at(4) / at(1));
    site.stop();
    fs::remove_all(dir);
    return all_confirmed ? 0 : 1;
}
