// DevTools client figures: browser launch to the first usable tab, a lookup count round
// trip and a click round trip (medians). Needs a display: xvfb-run -a build/bench/bench_cdp
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "median.hpp"
#include "browser/cdp/browser.hpp"
#include "browser/launch.hpp"

namespace {

using bench::median_ms;

const char* PAGE =
    "data:text/html,<!doctype html><body>"
    "<script>for(let i=0;i<300;i++){const d=document.createElement('div');d.textContent='Row '+i;"
    "document.body.appendChild(d);}</script>"
    "<button id=b onclick=\"this.dataset.n=(+this.dataset.n||0)+1\">Next</button></body>";

}  // namespace

int main() {
    auto dir = std::filesystem::temp_directory_path() / "quintvale-bench-cdp";
    std::filesystem::remove_all(dir);
    cdp::LaunchOptions opts;
    opts.user_data_dir = dir;
    opts.args = browser::OFFSCREEN();
    opts.viewport = browser::VP;

    double launch = median_ms(5, [&] {
        auto b = cdp::Browser::launch(opts);
        b->first_tab()->evaluate("1");
    });
    std::printf("launch to first usable tab: %.1f ms (median of 5)\n", launch);

    auto b = cdp::Browser::launch(opts);
    auto tab = b->first_tab();
    tab->navigate(PAGE);
    auto button = tab->role("button", "Next", cdp::Match::exact);
    button.count();  // the lookup library is installed once per document
    double count = median_ms(200, [&] { button.count(); });
    std::printf("role lookup count round trip (~300 elements): %.2f ms (median of 200)\n", count);
    double click = median_ms(200, [&] { button.click(); });
    std::printf("click round trip (checks + trusted mouse events): %.2f ms (median of 200)\n",
                click);
    std::printf("clicks seen by the page: %s\n",
                tab->evaluate("document.getElementById('b').dataset.n").dump().c_str());
    b->close();
    std::filesystem::remove_all(dir);
}
