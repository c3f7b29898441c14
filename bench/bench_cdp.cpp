// DevTools client figures: browser launch to the first usable tab, a lookup count round
// trip and a click round trip (medians), with the click split into its steps: the
// actionability checks in the page, then the three mouse events each awaited alone and
// sent together as the click sends them, and the HTML of a 5 MB page read through the
// protocol. Run: build/bench/bench_cdp.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/json_text.hpp"
#include "bench_support.hpp"
#include "browser/cdp/browser.hpp"
#include "browser/launch.hpp"
#include "median.hpp"

namespace {

using bench::median_ms;

const char* PAGE =
    "data:text/html,<!doctype html><body>"
    "<script>for(let i=0;i<300;i++){const d=document.createElement('div');d.textContent='Row '+i;"
    "document.body.appendChild(d);}</script>"
    "<button id=b onclick=\"this.dataset.n=(+this.dataset.n||0)+1\">Next</button></body>";

}  // namespace

int main(int argc, char** argv) {
    if (bench::help_asked(argc, argv,
                          "usage: bench_cdp\n  DevTools client figures: browser launch, a lookup "
                          "and a click round trip, the click's\n  steps, the HTML of a 5 MB page "
                          "(a browser on a virtual display of its own)\n"))
        return 0;
    const bench::TempFolder bench_tmp("quintvale-bench-cdp");
    auto dir = bench_tmp.path();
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

    // The steps of one click: the checks (visible, enabled, stable over one animation frame,
    // hit target) give the point; then the mouse events.
    const cdp::Json query = {
        {"kind", "role"}, {"role", "button"}, {"text", "Next"}, {"match", "exact"}, {"picks", {}}};
    cdp::Json pt;
    double checks = median_ms(100, [&] {
        pt = tab->lib_call("actionPoint", cdp::Json::array({query, false}),
                           std::chrono::milliseconds(5000));
    });
    const double x = pt.value("x", 0.0), y = pt.value("y", 0.0);
    auto event = [&](const char* type, int buttons) {
        cdp::Json p = {{"type", type}, {"x", x}, {"y", y}};
        if (std::string(type) == "mouseMoved") {
            p["button"] = "none";
        } else {
            p["button"] = "left";
            p["buttons"] = buttons;
            p["clickCount"] = 1;
        }
        return cdp::Connection::Command{"Input.dispatchMouseEvent", p};
    };
    double moved = 0, pressed = 0, released = 0;
    {
        std::vector<double> m, p, r;
        for (int i = 0; i < 100; ++i) {
            // A move elsewhere first, so that each move really moves the mouse.
            tab->session().call_all({event("mouseMoved", 0)});
            m.push_back(median_ms(1, [&] {
                auto e = event("mouseMoved", 0);
                e.params["x"] = x + 1 + i % 2;
                tab->session().call(e.method, e.params);
            }));
            p.push_back(median_ms(1, [&] {
                auto e = event("mousePressed", 1);
                tab->session().call(e.method, e.params);
            }));
            r.push_back(median_ms(1, [&] {
                auto e = event("mouseReleased", 0);
                tab->session().call(e.method, e.params);
            }));
        }
        auto mid = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        moved = mid(m);
        pressed = mid(p);
        released = mid(r);
    }
    int flip = 0;
    double together = median_ms(100, [&] {
        auto move = event("mouseMoved", 0);
        move.params["x"] = x + (++flip % 2);
        tab->session().call_all({move, event("mousePressed", 1), event("mouseReleased", 0)});
    });
    std::printf("click steps (medians of 100):\n");
    std::printf("  checks and point in the page:  %6.2f ms\n", checks);
    std::printf("  mouse move, awaited alone:      %6.2f ms\n", moved);
    std::printf("  mouse press, awaited alone:     %6.2f ms\n", pressed);
    std::printf("  mouse release, awaited alone:   %6.2f ms\n", released);
    std::printf("  move + press + release sent together: %6.2f ms\n", together);

    // A page of 5 MB whose HTML comes back as one protocol message: markup with quoted
    // attributes and line breaks (escaped in the message) and text beyond ASCII.
    const auto big_page = dir / "big.html";
    {
        std::ofstream out(big_page, std::ios::binary);
        out << "<!doctype html><meta charset=utf-8><body>\n";
        for (std::size_t n = 0; n < 5'000'000;) {
            const std::string row = "<div class=\"row\" data-i=\"" + std::to_string(n) +
                                    "\">Caf\xc3\xa9 \xe2\x80\x94 a line of page text</div>\n";
            out << row;
            n += row.size();
        }
        out << "</body>";
    }
    tab->navigate("file://" + big_page.string());
    std::size_t html_bytes = 0;
    const double content = median_ms(9, [&] { html_bytes = tab->content().size(); });
    std::printf("content of a %.1f MB page through the protocol: %.1f ms (median of 9)\n",
                static_cast<double>(html_bytes) / 1e6, content);
    // The reading of that reply alone, by the fast reader and by the general parser.
    const std::string reply =
        cdp::Json{{"id", 7},
                  {"result", {{"result", {{"type", "string"}, {"value", tab->content()}}}}}}
            .dump();
    volatile std::size_t sink = 0;  // keeps the readings from being left out
    const double fast =
        median_ms(9, [&] { sink = sink + app::read_json_text(reply, 256).has_value(); });
    const double general = median_ms(9, [&] { sink = sink + cdp::Json::parse(reply).size(); });
    std::printf("  reading the %.1f MB reply: fast reader %.1f ms, general parser %.1f ms\n",
                static_cast<double>(reply.size()) / 1e6, fast, general);

    b->close();
    std::filesystem::remove_all(dir);
}
