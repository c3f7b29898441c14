// The dashboard in the real window: a refresh of one account's pages against the practice
// Business Suite, the figures and monetization state it shows, sorting, filtering and the
// formatting of figures.
#include "app/config.hpp"
#include "app/paths.hpp"
#include "browser/launch.hpp"
#include "poster_support.hpp"
#include "ui_support.hpp"

using app::Json;
using namespace std::chrono_literals;
using poster_tests::site;

namespace {

const std::string USER = "100001";

// A browser page of the dashboard's practice account.
Json browser_page(const std::string& pid, const std::string& name, const std::string& account,
                  const std::string& account_name) {
    return {{"page_id", pid},
            {"name", name},
            {"token", "browser"},
            {"account_id", account},
            {"account_name", account_name}};
}

// The account's profile logged in once, as a user did by hand.
void log_in_profile(const std::string& profile) {
    auto chrome = browser::_launch(profile, browser::OFFSCREEN());
    chrome->first_tab()->navigate(site().origin() + "/__login?user=" + USER + "&next=/");
    chrome->close();
}

class Dashboard : public ui_tests::WindowTest {
  protected:
    // The page ids of the dashboard's rows, top to bottom.
    std::string row_order() {
        return js("[...document.querySelectorAll('#dash-rows tr')].map((r) => "
                  "r.dataset.id).join()")
            .get<std::string>();
    }
    std::string cell(const std::string& page_id, const std::string& column) {
        return text("#dash-rows tr[data-id='" + page_id + "'] td[data-col='" + column + "']");
    }
};

}  // namespace

TEST_F(Dashboard, RefreshShowsTheFiguresOfTwoPagesSortsAndFilters) {
    const Json pages = site().pages_of(USER);
    const std::string p1 = pages.at(0).at("id").get<std::string>();
    const std::string p2 = pages.at(1).at("id").get<std::string>();
    Json config = Json::object();
    config["accounts"] = Json::array({Json{{"id", "dash_acct"}, {"name", "Lahore Team"}}});
    config["theme"] = "dark";
    // One earlier reading: after the refresh the first page has a chart.
    config["analytics_history"][p1] =
        Json::array({Json{{"at", 1700000000}, {"followers", "900"}, {"views", nullptr}}});
    config["pages"] = Json::array();
    for (const auto& [pid, name] : {std::pair{p1, "Chai Corner"}, std::pair{p2, "Biryani Hub"}})
        config["pages"].push_back(browser_page(pid, name, "dash_acct", "Lahore Team"));
    open_window(config);
    log_in_profile("dash_acct");

    click("#tab-dashboard");
    // Every column, the lists of tools too (the default set leaves them out).
    click("#dash-cols summary");
    click("#dash-cols-all");
    ASSERT_TRUE(wait_js("document.querySelectorAll('#dash-rows tr').length === 2"));
    EXPECT_EQ(text("#dash-updated"), "Figures: never · Monetization: never");
    EXPECT_EQ(cell(p1, "followers"), "—") << "a figure never read is a dash, not 0";
    EXPECT_EQ(cell(p1, "mon_restricted"), "—");

    click("#dash-refresh");
    EXPECT_TRUE(wait_js("!document.getElementById('dash-running').hidden", 10s))
        << "a running refresh is shown";
    ASSERT_TRUE(
        wait_js("document.getElementById('dash-running').hidden && "
                "[...document.querySelectorAll('#dash-rows td[data-col=mon_earn_month]')]"
                ".every((c) => c.textContent.startsWith('$'))",
                120s))
        << text("#log");
    for (const auto& pid : {p1, p2}) {
        for (const char* col : {"followers", "reach", "views", "net_follows", "mon_earn_28d"})
            EXPECT_NE(cell(pid, col), "—") << pid << " " << col;
        EXPECT_EQ(cell(pid, "account"), "Lahore Team");
        EXPECT_EQ(cell(pid, "mon_status"), "Eligible to earn");
        EXPECT_EQ(cell(pid, "mon_restricted"), "No");
        EXPECT_EQ(cell(pid, "mon_available"), "Content monetization, Subscriptions");
        EXPECT_NE(cell(pid, "mon_approved").find("In-stream ads, Ads on Reels"), std::string::npos);
    }
    EXPECT_EQ(js("document.querySelectorAll(\"#dash-rows tr[data-id='" + p1 +
                 "'] svg.spark rect\").length")
                  .get<int>(),
              2)
        << "the earlier reading and the new one";
    EXPECT_EQ(js("document.querySelectorAll(\"#dash-rows tr[data-id='" + p2 + "'] svg\").length")
                  .get<int>(),
              0)
        << "one reading draws no chart";
    EXPECT_EQ(text("#dash-updated").find("never"), std::string::npos) << text("#dash-updated");

    // Sorting by followers; a second click reverses.
    click("#dash-sort-followers");
    const std::string up = row_order();
    EXPECT_EQ(js("document.getElementById('dash-sort-followers').closest('th')"
                 ".getAttribute('aria-sort')"),
              "ascending");
    click("#dash-sort-followers");
    EXPECT_EQ(js("document.getElementById('dash-sort-followers').closest('th')"
                 ".getAttribute('aria-sort')"),
              "descending");
    const std::string down = row_order();
    EXPECT_NE(up, down);
    EXPECT_EQ(down, up.substr(up.find(',') + 1) + "," + up.substr(0, up.find(',')));

    // The name filter narrows as one types.
    fill("#dash-filter", "biryani");
    EXPECT_TRUE(wait_js("document.querySelectorAll('#dash-rows tr').length === 1"));
    EXPECT_EQ(row_order(), p2);
    fill("#dash-filter", "");
    EXPECT_TRUE(wait_js("document.querySelectorAll('#dash-rows tr').length === 2"));
    // The account filter offers "All accounts" and then each account once, by name.
    EXPECT_EQ(js("[...document.querySelectorAll('#dash-account option')].map((o) => "
                 "o.textContent).join('|')"),
              Json("All accounts|Lahore Team"));
    screenshots("dashboard");
    js("document.documentElement.dataset.theme = 'light'");
    screenshots("dashboard-light");

    // Figures from Graph pages are numbers, shown in Business Suite's short form as the
    // scraped texts are; amounts keep their cents; nothing read is a dash.
    const Json shown = js(R"(import('./dashboard.js').then((d) =>
        [999, 1234, 1500000, 0, -2500, '1.2K', '$125.47', null, ''].map(d.figureText)))");
    EXPECT_EQ(shown, Json::parse(R"(["999","1.2K","1.5M","0","-2.5K","1.2K","$125.47","—","—"])"));
    EXPECT_EQ(page_errors(), std::vector<std::string>{});
}

TEST_F(Dashboard, ARefreshFillsInPageByPageAndActiveStartedMeanwhileWaitsForTheBrowser) {
    const Json pages = site().pages_of(USER);
    Json config = Json::object();
    config["accounts"] = Json::array({Json{{"id", "dash_busy"}, {"name", "Karachi Team"}}});
    config["active_minutes"] = 1;
    config["pages"] = Json::array();
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < 3; ++i) {
        ids.push_back(pages.at(i).at("id").get<std::string>());
        config["pages"].push_back(browser_page(ids.back(), "Stall " + std::to_string(i + 1),
                                               "dash_busy", "Karachi Team"));
    }
    open_window(config);
    log_in_profile("dash_busy");
    click("#tab-dashboard");
    ASSERT_TRUE(wait_js("document.querySelectorAll('#dash-rows tr').length === 3"));
    click("#dash-refresh");
    // The first page's figures show while the account is still being read, with how far
    // the refresh is and how long it still takes.
    ASSERT_TRUE(wait_js("document.querySelector(\"#dash-rows tr[data-id='" + ids[0] +
                            "'] td[data-col=followers]\").textContent !== '—'",
                        60s))
        << text("#log");
    const std::string running = text("#dash-running");
    EXPECT_TRUE(running.starts_with("Refreshing… 1 of 3 pages · ") ||
                running.starts_with("Refreshing… 2 of 3 pages · "))
        << running;
    EXPECT_NE(running.find(" left"), std::string::npos) << running;
    EXPECT_EQ(text("#dash-updated"), "Figures: being read now · Monetization: being read now");
    EXPECT_EQ(cell(ids[2], "followers"), "—") << "the last page is not read yet";
    EXPECT_EQ(text("#status"), "Refreshing the dashboard…");
    screenshots("dashboard-filling-in");

    // Active on the same account: it waits for the browser the refresh holds, and says so.
    click("#btn-active");
    ASSERT_TRUE(
        wait_js("document.getElementById('log').textContent.includes("
                "\"Another task needs this account's browser\")",
                20s))
        << text("#log");
    EXPECT_NE(text("#status").find("refreshing the dashboard"), std::string::npos)
        << text("#status");
    screenshots("dashboard-active-waits");
    ASSERT_TRUE(
        wait_js("document.getElementById('log').textContent.includes('scrolling feed')", 60s))
        << text("#log");
    EXPECT_EQ(text("#log").find("profile folder is open"), std::string::npos) << text("#log");
    click("#btn-stop");
    ASSERT_TRUE(wait_js("document.getElementById('status').textContent === 'Stopped'", 30s))
        << text("#status");
    EXPECT_EQ(page_errors(), std::vector<std::string>{});
}
