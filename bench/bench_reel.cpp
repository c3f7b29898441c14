// One immediate reel post against the practice site at QUINT_SPEED=0.02 (unless set):
// the wall time of `post`, split into the fixed pauses the flow asks for, the pauses
// between polls of its waiting loops, the delays between typed keys, and everything else
// (the browser's and the site's own work). Needs a display: xvfb-run -a build/bench/bench_reel
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/paths.hpp"
#include "browser/poster.hpp"
#include "browser/timing.hpp"
#include "sandbox/practice_site.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using ms = std::chrono::duration<double, std::milli>;

struct Run {
    double total = 0, fixed = 0, polling = 0, keys = 0;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    setenv("QUINT_SPEED", "0.02", 0);
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "quintvale-bench-reel";
    fs::remove_all(dir);
    fs::create_directories(dir);
    app::set_data_dir(dir / "data");
    const fs::path video = dir / "bench clip.mp4";
    std::ofstream(video) << "not a real video\n";

    sandbox::PracticeSite site;
    site.start(0);
    setenv("QUINT_WWW_ORIGIN", site.origin().c_str(), 1);
    setenv("QUINT_BUSINESS_ORIGIN", site.business_origin().c_str(), 1);
    const std::string user = "100001";
    const std::string page = site.pages_of(user).at(0).at("id").get<std::string>();

    browser::Poster poster(
        "bench", [](std::string_view) {}, true);
    poster.open();
    poster.tab().navigate(site.origin() + "/__login?user=" + user + "&next=/");

    browser::PostRequest req;
    req.page_id = page;
    req.kind = "reel";
    req.video_path = video.string();
    req.caption = "Benchmark reel #quintvale";
    const double key_ms = static_cast<double>(req.caption.size()) * 8.0;

    constexpr int RUNS = 5;
    std::vector<double> total, fixed, polling, rest;
    int failed = 0;
    for (int i = 0; i < RUNS; ++i) {
        auto before = poster.waited();
        auto t0 = Clock::now();
        if (!poster.post(req)) ++failed;
        Run r;
        r.total = ms(Clock::now() - t0).count();
        auto after = poster.waited();
        r.fixed = ms(after.fixed - before.fixed).count();
        r.polling = ms(after.polling - before.polling).count();
        total.push_back(r.total);
        fixed.push_back(r.fixed);
        polling.push_back(r.polling);
        rest.push_back(r.total - r.fixed - r.polling - key_ms);
    }
    poster.close();
    site.stop();
    fs::remove_all(dir);

    std::printf("immediate reel post, QUINT_SPEED=%.3g, median of %d (%d not confirmed)\n",
                browser::SPEED(), RUNS, failed);
    std::printf("  whole post:              %8.1f ms\n", median(total));
    std::printf("  fixed waits of the flow: %8.1f ms\n", median(fixed));
    std::printf("  polling pauses:          %8.1f ms\n", median(polling));
    std::printf("  key delays (caption):    %8.1f ms\n", key_ms);
    std::printf("  everything else:         %8.1f ms\n", median(rest));
    return failed == 0 ? 0 : 1;
}
