// Page discovery figures: `_grab` on a 5 MB Business Suite home and `_grab_links` on a
// 2,000-row pages list, time per call (medians), with the pure parts on their own: the
// home parse (`grab_document` and `business_ids`) on a sparse and a dense 5 MB home and on
// each HTML file named on the command line.
// Run: build/bench/bench_discovery [FILE.html...] (--help for its use)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "../tests/fixtures/discovery/big_home.hpp"
#include "bench_support.hpp"
#include "browser/cdp/browser.hpp"
#include "browser/launch.hpp"
#include "browser/origins.hpp"
#include "browser/page_discovery.hpp"
#include "median.hpp"

namespace {

using bench::median_ms;
namespace fs = std::filesystem;

// A pages list of `rows` rows: avatar, name, Messages and Promote links per row.
std::string big_list(int rows, const std::string& origin) {
    std::string doc = "<!doctype html><html><head><meta charset=\"utf-8\"></head><body>";
    for (int i = 0; i < rows; ++i) {
        // Row 3 gets the id 610000000000003 and the address origin/practice.page.3. The ids differ
        // from row to row, and both the Messages and the Promote link of a row carry the same one.
        std::string id = std::to_string(610000000000000LL + i);
        std::string url = origin + "/practice.page." + std::to_string(i);
        // The avatar and the name link share one address, but only the second has text, so a
        // reader meets each page first without a name and then with it.
        doc += "<div><a href=\"" + url + "\"><img alt=\"\"></a><a href=\"" + url +
               "\">Practice Page " + std::to_string(i) +
               "</a><a href=\"https://business.facebook.com/latest/inbox/all?asset_id=" + id +
               "\">Messages</a><a href=\"https://business.facebook.com/latest/ad_center/?page_id=" +
               id + "\">Promote</a></div>\n";
    }
    return doc + "</body></html>";
}

// The stream is closed when the function returns, so the whole text is handed over before the
// browser opens the file.
void write(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// The home parse of `_scrape_all_pages`: the embedded pages and the business ids.
void parse_home(const std::string& what, const std::string& html) {
    std::size_t found = 0, businesses = 0;
    // The map is made inside the timed call, so every round starts empty and inserts all its pages
    // again; one map kept across rounds would already hold them from the second round on. The
    // counts are overwritten each round, not summed.
    double ms = median_ms(20, [&] {
        browser::PageMap map;
        browser::grab_document(html, map);
        businesses = browser::business_ids(html).size();
        found = map.size();
    });
    // The size is divided by 1048576, so a file of 5,242,880 bytes prints as 5.0 MB.
    std::printf(
        "grab_document + business_ids on %s (%.1f MB, %zu pages, %zu businesses): %.2f ms per "
        "call (median of 20)\n",
        what.c_str(), static_cast<double>(html.size()) / 1048576.0, found, businesses, ms);
}

// A file that can't be opened gives an empty string, which parse_home then reports as 0.0 MB.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    if (bench::help_asked(argc, argv,
                          "usage: bench_discovery [FILE.html...]\n  page discovery on a 5 MB home "
                          "and a 2,000-row pages list (a browser on a virtual display\n  of its "
                          "own), and the home parse of each FILE\n"))
        return 0;
    // Kept in a variable because the same text is written to home.html below, which lets the pure
    // parse and the browser read be compared on one document.
    const std::string home = discovery_fixture::sparse_home();
    parse_home("the sparse home", home);
    parse_home("the dense home", discovery_fixture::dense_home());
    for (int i = 1; i < argc; ++i) parse_home(argv[i], read_all(argv[i]));
    std::size_t found = 0;

    // The same four links per row, in the same order, as big_list writes, so this walk and the
    // _grab_links figure cover equal input: 2,000 rows give 8,000 pairs. They are built before the
    // timing starts.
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

    const bench::TempFolder bench_tmp("quintvale-bench-discovery");
    const fs::path dir = bench_tmp.path();
    fs::create_directories(dir);
    write(dir / "home.html", home);
    write(dir / "list.html", big_list(2000, origin));
    // The figures that need no browser are already printed here. If the launch or a later step
    // throws a standard exception, the message is printed, the clean-up still runs and the program
    // ends normally.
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
            // Navigation stays outside the timing, so the ten rounds read one loaded page and the
            // median leaves out the page load.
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
        // Closed before the folder is removed, because the browser's profile lies inside it.
        b->close();
    } catch (const std::exception& e) {
        std::printf("browser part skipped: %s\n", e.what());
    }
    fs::remove_all(dir);
}
