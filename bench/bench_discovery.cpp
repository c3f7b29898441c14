// Page discovery figures: `_grab` on a 5 MB Business Suite home and `_grab_links` on a
// 2,000-row pages list, time per call (medians), with the pure parts on their own.
// The browser half needs a display: xvfb-run -a build/bench/bench_discovery
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "browser/cdp/browser.hpp"
#include "browser/launch.hpp"
#include "browser/origins.hpp"
#include "browser/page_discovery.hpp"
#include "median.hpp"

namespace {

using bench::median_ms;
namespace fs = std::filesystem;

// A home document of about `bytes`: script payload with 400 embedded pages in both shapes
// spread through unrelated JSON, the way the real home buries them.
std::string big_home(std::size_t bytes) {
    std::string filler;
    for (int i = 0; i < 40; ++i)
        filler += R"({"__typename":"Story","id":"s)" + std::to_string(i) +
                  R"(","text":"lorem ipsum \u00e9 \"q\""},)";
    std::string doc =
        "<!doctype html><html><head><meta charset=\"utf-8\"></head><body>"
        "<script type=\"application/json\">{\"business_id\":\"1090000000000\",\"data\":[";
    int n = 0;
    while (doc.size() < bytes) {
        doc += filler;
        if (n < 400) {
            std::string id = std::to_string(610000000000000LL + n);
            if (n % 2 == 0)
                doc += R"({"asset_type":"PAGE","asset_id":")" + id + R"(","name":"Page \u00e9 )" +
                       std::to_string(n) + R"("},)";
            else
                doc += R"({"__typename":"Page","business_object_id":")" + id +
                       R"(","name":"Page \")" + std::to_string(n) + R"(\""},)";
            ++n;
        }
    }
    return doc + "{}]}</script></body></html>";
}

// A pages list of `rows` rows: avatar, name, Messages and Promote links per row.
std::string big_list(int rows, const std::string& origin) {
    std::string doc = "<!doctype html><html><head><meta charset=\"utf-8\"></head><body>";
    for (int i = 0; i < rows; ++i) {
        std::string id = std::to_string(610000000000000LL + i);
        std::string url = origin + "/practice.page." + std::to_string(i);
        doc += "<div><a href=\"" + url + "\"><img alt=\"\"></a><a href=\"" + url +
               "\">Practice Page " + std::to_string(i) +
               "</a><a href=\"https://business.facebook.com/latest/inbox/all?asset_id=" + id +
               "\">Messages</a><a href=\"https://business.facebook.com/latest/ad_center/?page_id=" +
               id + "\">Promote</a></div>\n";
    }
    return doc + "</body></html>";
}

void write(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace

int main() {
    const std::string home = big_home(5 * 1024 * 1024);
    std::size_t found = 0;
    double pure_grab = median_ms(20, [&] {
        browser::PageMap map;
        browser::grab_document(home, map);
        found = map.size();
    });
    std::printf("grab_document on a %.1f MB home (%zu pages): %.2f ms per call (median of 20)\n",
                static_cast<double>(home.size()) / 1048576.0, found, pure_grab);

    std::vector<browser::LinkPair> pairs;
    const std::string origin = browser::WWW_ORIGIN();
    for (int i = 0; i < 2000; ++i) {
        std::string id = std::to_string(610000000000000LL + i);
        std::string url = origin + "/practice.page." + std::to_string(i);
        pairs.push_back({url, ""});
        pairs.push_back({url, "Practice Page " + std::to_string(i)});
        pairs.push_back(
            {"https://business.facebook.com/latest/inbox/all?asset_id=" + id, "Messages"});
        pairs.push_back(
            {"https://business.facebook.com/latest/ad_center/?page_id=" + id, "Promote"});
    }
    double pure_walk = median_ms(20, [&] {
        browser::PageMap map;
        browser::take_links(pairs, origin, map);
        found = map.size();
    });
    std::printf(
        "take_links over a 2,000-row list (8,000 links, %zu pages): %.2f ms per call (median of "
        "20)\n",
        found, pure_walk);

    const fs::path dir = fs::temp_directory_path() / "quintvale-bench-discovery";
    fs::remove_all(dir);
    fs::create_directories(dir);
    write(dir / "home.html", home);
    write(dir / "list.html", big_list(2000, origin));
    try {
        cdp::LaunchOptions opts;
        opts.user_data_dir = dir / "profile";
        opts.args = browser::OFFSCREEN();
        opts.viewport = browser::VP;
        auto b = cdp::Browser::launch(opts);
        auto tab = b->first_tab();
        // Median time of one read of `file` by `read`, printed after `what`.
        auto in_browser = [&](const char* file, const char* what,
                              const std::function<void(cdp::Tab&, browser::PageMap&)>& read) {
            tab->navigate("file://" + (dir / file).string());
            double ms = median_ms(10, [&] {
                browser::PageMap map;
                read(*tab, map);
                found = map.size();
            });
            std::printf("%s (%zu pages): %.1f ms per call (median of 10)\n", what, found, ms);
        };
        in_browser("home.html", "_grab in Chromium on the 5 MB home, HTML read included",
                   [](cdp::Tab& t, browser::PageMap& m) { browser::_grab(t, m); });
        in_browser("list.html", "_grab_links in Chromium on the 2,000-row list",
                   browser::_grab_links);
        b->close();
    } catch (const std::exception& e) {
        std::printf("browser part skipped: %s\n", e.what());
    }
    fs::remove_all(dir);
}
