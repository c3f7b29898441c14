// Immediate reel and video posts against the practice site at QUINT_SPEED=0.02 (unless
// set): the wall time of `post`, split into the fixed pauses the flow asks for, the pauses
// between polls of its waiting loops, the delays between typed keys, the page loads
// (navigations up to DOMContentLoaded), and our own time: everything else (lookups,
// clicks, typing round trips, the site's and the browser's work in between).
// Run: build/bench/bench_reel (--help for its use)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/paths.hpp"
#include "bench_support.hpp"
#include "browser/poster.hpp"
#include "browser/timing.hpp"
#include "sandbox/practice_site.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using ms = std::chrono::duration<double, std::milli>;

// Every vector gets one entry per run in milliseconds, so the same index in each of them belongs
// to the same post. A failed post is counted and its times are kept too.
struct Figures {
    std::vector<double> total, fixed, polling, loads, own;
    int failed = 0;
};

// Sorts its own copy, so the caller's runs stay in order. It needs at least one value; with five
// runs it returns the third smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (bench::help_asked(argc, argv,
                          "usage: bench_reel\n  immediate reel and video posts against the "
                          "practice site at QUINT_SPEED=0.02 (unless\n  set), the wall time split "
                          "into its waits (a browser on a virtual display of its own)\n"))
        return 0;
    // The last argument 0 keeps a speed the caller has already set.
    setenv("QUINT_SPEED", "0.02", 0);
    namespace fs = std::filesystem;
    const bench::TempFolder bench_tmp("quintvale-bench-reel");
    const fs::path dir = bench_tmp.path();
    fs::create_directories(dir);
    app::set_data_dir(dir / "data");
    const fs::path video = dir / "bench clip.mp4";
    std::ofstream(video) << "not a real video\n";

    sandbox::PracticeSite site;
    site.start(0);
    // The addresses are asked for only after the site has started, and exported before the Poster
    // is built.
    setenv("QUINT_WWW_ORIGIN", site.origin().c_str(), 1);
    setenv("QUINT_BUSINESS_ORIGIN", site.business_origin().c_str(), 1);
    const std::string user = "100001";
    const std::string page = site.pages_of(user).at(0).at("id").get<std::string>();

    browser::Poster poster(
        "bench", [](std::string_view) {}, true);
    poster.open();
    poster.tab().navigate(site.origin() + "/__login?user=" + user + "&next=/");

    const std::string caption = "Benchmark reel #quintvale";
    // Worked out, not measured: one delay for each byte of the caption, 25 here. The same amount
    // is taken off every run.
    const double key_ms = static_cast<double>(caption.size() * browser::_w(8));
    constexpr int RUNS = 5;
    auto measure = [&](app::PostKind kind) {
        browser::PostRequest req;
        req.page_id = page;
        req.kind = kind;
        req.video_path = video.string();
        req.caption = caption;
        Figures f;
        for (int i = 0; i < RUNS; ++i) {
            // waited() and loading_time() are running totals over the poster's life, so each run's
            // share is the difference between a reading before and one after.
            auto before = poster.waited();
            auto loads_before = poster.tab().loading_time();
            auto t0 = Clock::now();
            if (!poster.post(req).ok) ++f.failed;
            double total = ms(Clock::now() - t0).count();
            auto after = poster.waited();
            double fixed = ms(after.fixed - before.fixed).count();
            double polling = ms(after.polling - before.polling).count();
            double loads = ms(poster.tab().loading_time() - loads_before).count();
            f.total.push_back(total);
            f.fixed.push_back(fixed);
            f.polling.push_back(polling);
            f.loads.push_back(loads);
            // What is left once the known waits are taken off: 1000 ms in all with 300 fixed, 200
            // polling, 150 loading and 10 of key delays leaves 350... less 10, that is 340 ms.
            f.own.push_back(total - fixed - polling - loads - key_ms);
        }
        return f;
    };
    const Figures reel = measure(app::PostKind::reel);
    const Figures video_post = measure(app::PostKind::video);
    // The browser goes first while the site still answers, then the site, and the folder last,
    // when neither uses it.
    poster.close();
    site.stop();
    fs::remove_all(dir);

    int failed = 0;
    for (const auto& [kind, f] : {std::pair{"reel", &reel}, std::pair{"video", &video_post}}) {
        failed += f->failed;
        // Each column has its own median, possibly from different runs, so the printed parts need
        // not add up to the printed whole.
        const double own = median(f->own), fixed = median(f->fixed);
        std::printf("immediate %s post, QUINT_SPEED=%.3g, median of %d (%d not confirmed)\n", kind,
                    browser::SPEED(), RUNS, f->failed);
        std::printf("  whole post:              %8.1f ms\n", median(f->total));
        std::printf("  fixed waits of the flow: %8.1f ms\n", fixed);
        std::printf("  polling pauses:          %8.1f ms\n", median(f->polling));
        std::printf("  key delays (caption):    %8.1f ms\n", key_ms);
        std::printf("  page loads:              %8.1f ms\n", median(f->loads));
        std::printf("  our own time:            %8.1f ms (%.0f %% of the fixed waits)\n", own,
                    fixed > 0 ? 100.0 * own / fixed : 0.0);
    }
    // Fails when any post of either kind was not confirmed, so slow figures alone do not fail it.
    return failed == 0 ? 0 : 1;
}
