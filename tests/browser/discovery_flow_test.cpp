// Page discovery in a real Chromium: the practice site's Business Suite home and its list
// of 250 pages read to the end, the link script on a small fixture, the not-logged-in
// path of the hidden re-fetch, and a list the site changed: a site change until
// site-texts.json teaches its new heading.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/paths.hpp"
#include "browser/launch.hpp"
#include "browser/origins.hpp"
#include "browser/page_discovery.hpp"
#include "browser/site_texts.hpp"
#include "browser_support.hpp"
#include "poster_support.hpp"

using browser::DiscoveredPage;
using poster_tests::LogLines;
using poster_tests::site;

namespace browser {
void PrintTo(const DiscoveredPage& p, std::ostream* os) {
    *os << "{" << p.id << ", \"" << p.name << "\"}";
}
}  // namespace browser

namespace {

const std::string USER = "100001";

class Discovery : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        site();
        chrome = browser::_launch("discovery", browser::OFFSCREEN()).release();
        chrome->first_tab()->navigate(site().origin() + "/__login?user=" + USER + "&next=/");
    }
    static void TearDownTestSuite() {
        delete chrome;
        chrome = nullptr;
    }
    void SetUp() override { site().reset(); }
    cdp::Tab& tab() { return *chrome->first_tab(); }

    static cdp::Browser* chrome;
};
cdp::Browser* Discovery::chrome = nullptr;

std::size_t count_of(const std::string& line) {
    // "    …123 pages so far"
    auto start = line.find("…") + std::string("…").size();
    return std::stoul(line.substr(start));
}

}  // namespace

TEST_F(Discovery, ListOf250PagesIsReadToItsEndInOrderWithTheHomeNames) {
    site().set("pages", "250");
    site().set("list_batch", "10");
    tab().navigate(browser::BUSINESS_ORIGIN() + "/latest/home");
    LogLines log;
    std::vector<std::pair<int, std::size_t>> steps;
    auto map = browser::_scrape_all_pages(
        tab(), log.fn(), [&](int step, std::size_t size) { steps.emplace_back(step, size); });

    // The home's four pages come first (its asset entries, then its GraphQL nodes), with
    // the names decoded from its JSON; then the list's other pages in list order.
    const auto all = site().pages_of(USER);
    std::vector<DiscoveredPage> want_pages;
    for (std::size_t i : {0, 2, 1, 3}) want_pages.push_back({all[i]["id"], all[i]["name"]});
    for (std::size_t i = 4; i < all.size(); ++i)
        want_pages.push_back({all[i]["id"], all[i]["name"]});
    ASSERT_EQ(map.size(), 250u) << log.text();
    EXPECT_EQ(map.pages(), want_pages);
    EXPECT_EQ(map.pages()[0].name, "Quintvale Practice Caf\u00e9");
    EXPECT_EQ(map.pages()[1].name, "Back\\Slash Studio");
    EXPECT_EQ(map.pages()[2].name, "Say \"Hello\" Daily");

    auto lines = log.lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "  Business Manager(s) found: 1090000000000 — fetching all pages…");
    EXPECT_EQ(lines.back(), "  250 page(s) found.");
    // One progress line each time the count passed into a new multiple of 20.
    std::vector<std::size_t> progress;
    for (const auto& l : lines)
        if (l.starts_with("    …")) progress.push_back(count_of(l));
    ASSERT_FALSE(progress.empty());
    std::vector<std::size_t> want;
    std::size_t last = 0;
    for (const auto& [step, size] : steps) {
        if (size != last && size / 20 > last / 20) want.push_back(size);
        last = size;
    }
    EXPECT_EQ(progress, want);
    EXPECT_EQ(progress.back() / 20, 12u);
    // The scrape ends 25 steps after the last step that found a new page.
    int last_growth = -1;
    for (std::size_t i = 1; i < steps.size(); ++i)
        if (steps[i].second != steps[i - 1].second) last_growth = steps[i].first;
    ASSERT_GE(last_growth, 0);
    EXPECT_EQ(steps.back().first, last_growth + 25);
    EXPECT_LT(steps.back().first, browser::SCRAPE_MAX_STEPS - 1);
}

TEST_F(Discovery, LinkScriptGivesRawHrefsAndRenderedTextCutTo80Characters) {
    tab().navigate(
        "file://" +
        (std::filesystem::path(QUINT_SOURCE_DIR) / "tests/fixtures/discovery/list.html").string());
    browser::PageMap map;
    browser::_grab_links(tab(), map);
    std::string emoji;
    for (int i = 0; i < 80; ++i) emoji += "😀";
    std::vector<DiscoveredPage> want{{"7001", "Padded Name"}, {"7002", "Visible"}, {"7003", emoji}};
    EXPECT_EQ(map.pages(), want);
}

TEST_F(Discovery, HiddenFetchOfAProfileThatIsNotLoggedInGivesNothing) {
    LogLines log;
    EXPECT_TRUE(browser::fetch_pages_biz("never_logged_in", log.fn()).empty());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"  not logged in — please log in first."});
    EXPECT_TRUE(poster_tests::no_chrome_left("never_logged_in"));
}

TEST_F(Discovery, AnEmptyListWhoseHeadingWasRenamedIsASiteChangeUntilTheHeadingIsTaught) {
    site().set("pages", "0");
    site().set("rename", "list:Pages you manage=Managed Pages");
    const auto texts = app::DATA_DIR() / "site-texts.json";
    std::filesystem::remove(texts);
    browser::reload_site_texts();
    LogLines log;
    tab().navigate(browser::BUSINESS_ORIGIN() + "/latest/home");
    try {
        browser::_scrape_all_pages(tab(), log.fn());
        ADD_FAILURE() << "an empty list without its heading passed as an account without Pages";
    } catch (const browser::SiteChanged& e) {
        EXPECT_EQ(e.failure.flow, "discovery");
        EXPECT_EQ(e.failure.step, "list");
        EXPECT_EQ(e.failure.cause, browser::StepCause::control_not_found);
        EXPECT_EQ(e.failure.looked_for.front(), "Pages you manage");
        EXPECT_EQ(std::string(e.what()).rfind("The site changed: the Page list's 'Pages you "
                                              "manage' step was not found",
                                              0),
                  0u)
            << e.what();
    }

    std::ofstream(texts) << R"({"discovery": {"list": ["Managed Pages"]}})";
    browser::reload_site_texts();
    tab().navigate(browser::BUSINESS_ORIGIN() + "/latest/home");
    EXPECT_EQ(browser::_scrape_all_pages(tab(), log.fn()).size(), 0u) << log.text();
    std::filesystem::remove(texts);
    browser::reload_site_texts();
}
