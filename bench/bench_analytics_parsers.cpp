// Figures for the analytics parsers on pages of Business Suite's size: the followers and
// insights readers on 2 MB and 8 MB of HTML (the figures near the end, so every reader
// walks the whole page), and the text readers on a long monetization text.
#include <cstdio>
#include <string>

#include "bench_support.hpp"
#include "browser/analytics_parsers.hpp"
#include "median.hpp"

namespace {

// `mb` megabytes of nested markup full of small number elements, then the insight figures.
std::string page_html(int mb) {
    std::string html = "<html><body>";
    const std::string chunk =
        "<div class=\"x1n2onr6\"><span dir=\"auto\">1,234</span><span>Likes</span></div>";
    while (html.size() < static_cast<std::size_t>(mb) * 1024 * 1024) html += chunk;
    html +=
        "<div><span>12.3K</span></div><span>Viewers</span><div><span>4,321</span></div>"
        "<span>Net follows</span><span>37</span><span>followers</span>";
    return html + "</body></html>";
}

std::string monetization_text() {
    std::string txt = "Status\nNo monetisation breaches\n";
    for (int i = 0; i < 2000; ++i) txt += "Recent activity line " + std::to_string(i) + "\n";
    txt +=
        "Programmes to set up\nContent monetisation\nStart set up\nStars\nNot eligible yet\n"
        "Subscriptions\nGet started\nApproximate earnings\n$1.1K\n";
    return txt;
}

}  // namespace

int main(int argc, char** argv) {
    if (bench::help_asked(argc, argv,
                          "usage: bench_analytics_parsers\n  the analytics parsers on pages of "
                          "Business Suite's size (2 MB and 8 MB of HTML)\n"))
        return 0;
    std::printf("%-38s %10s %10s\n", "reader", "input", "median ms");
    for (int mb : {2, 8}) {
        const std::string html = page_html(mb);
        double fol = bench::median_ms(7, [&] { (void)browser::_parse_followers(html); });
        double ins = bench::median_ms(7, [&] { (void)browser::_parse_insights(html); });
        std::printf("%-38s %8d MB %10.2f\n", "_parse_followers (no embedded count)", mb, fol);
        std::printf("%-38s %8d MB %10.2f\n", "_parse_insights", mb, ins);
    }
    const std::string txt = monetization_text();
    double avail = bench::median_ms(21, [&] { (void)browser::_available_tools(txt); });
    double st = bench::median_ms(21, [&] { (void)browser::_mon_status(txt); });
    double earn = bench::median_ms(21, [&] { (void)browser::_earn_value(txt); });
    std::printf("%-38s %8zu KB %10.3f\n", "_available_tools", txt.size() / 1024, avail);
    std::printf("%-38s %8zu KB %10.3f\n", "_mon_status", txt.size() / 1024, st);
    std::printf("%-38s %8zu KB %10.3f\n", "_earn_value", txt.size() / 1024, earn);
    return 0;
}
