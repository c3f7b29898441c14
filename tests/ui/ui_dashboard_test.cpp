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
        config["pages"].push_back(Json{{"page_id", pid},
                                       {"name", name},
                                       {"token", "browser"},
                                       {"account_id", "dash_acct"},
                                       {"account_name", "Lahore Team"}});
    open_window(config);
    // The account's profile logged in once, as a user did by hand.
    {
        auto chrome = browser::_launch("dash_acct", browser::OFFSCREEN());
        chrome->first_tab()->navigate(site().origin() + "/__login?user=" + USER + "&next=/");
        chrome->close();
    }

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
    EXPECT_EQ(js("[...document.querySelectorAll('#dash-account option')].map((o) => o.textContent).join('|')"),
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
