// The dashboard's columns in the real window: the default set fits a 1360 px window without
// scrolling sideways, the column chooser and its choice kept across a reload, every count
// and the totals in one format, and what a 1024 px window still lets the user reach.
#include "ui_support.hpp"

using app::Json;

namespace {

class DashboardColumns : public ui_tests::WindowTest {
  protected:
    // Three pages with the figures as the two readers store them: texts from Business
    // Suite ("12,345", "1.2K", "+35", "$1.1K") and numbers from the Graph API.
    Json config() {
        Json c = Json::object();
        c["theme"] = "dark";
        c["accounts"] =
            Json::array({Json{{"id", "lahore"}, {"name", "Lahore Team with a rather long name"}}});
        c["pages"] = Json::array();
        const char* names[] = {"Chai Corner", "Biryani Hub and the Famous Lahori Breakfast Place",
                               "Graph Page"};
        for (int i = 0; i < 3; ++i)
            c["pages"].push_back({{"page_id", std::to_string(500 + i)},
                                  {"name", names[i]},
                                  {"token", i == 2 ? "tok" : "browser"},
                                  {"account_id", "lahore"},
                                  {"account_name", "Lahore Team with a rather long name"}});
        c["analytics"]["500"] = {{"followers", "12,345"},
                                 {"views", "78.8K"},
                                 {"viewers", "5516"},
                                 {"net_follows", "+35"}};
        c["analytics"]["501"] = {
            {"followers", "1.2K"}, {"views", "1.5M"}, {"viewers", "999"}, {"net_follows", "-4"}};
        c["analytics"]["502"] = {{"followers", 5000}};
        const Json tools = {"Content monetization", "Subscriptions", "Stars"};
        c["monetization"]["500"] = {
            {"status", "Eligible to earn"}, {"restricted", false},
            {"available", tools},           {"approved", {"In-stream ads", "Ads on Reels"}},
            {"cant_earn", {"Live Ads"}},    {"earn_28d", "$125.47"},
            {"earn_month", "$1.1K"}};
        c["monetization"]["501"] = {{"status", "Restricted"},     {"restricted", true},
                                    {"available", tools},         {"approved", Json::array()},
                                    {"cant_earn", Json::array()}, {"earn_28d", "$2,000.10"},
                                    {"earn_month", nullptr}};
        return c;
    }
    std::string heads() {
        return js("[...document.querySelectorAll('#dash-heads th')].map((t) => "
                  "t.dataset.col).join()")
            .get<std::string>();
    }
    std::string cell(const std::string& row, const std::string& column) {
        return text(row + " td[data-col='" + column + "']");
    }
    void window_size(int w, int h) {
        tab->session().call(
            "Emulation.setDeviceMetricsOverride",
            {{"width", w}, {"height", h}, {"deviceScaleFactor", 1}, {"mobile", false}});
        js("new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))");
    }
    // The table's box scrolls sideways (the page itself never does).
    bool table_scrolls_sideways() {
        return js("(() => { const t = document.querySelector('.dash-table'); "
                  "return t.scrollWidth > t.clientWidth; })()")
            .get<bool>();
    }
    void choose(const std::string& column) {
        click("#dash-cols input[data-column='" + column + "']");
    }
};

const std::string DEFAULTS =
    "name,account,followers,reach,views,net_follows,history,mon_status,mon_earn_28d,mon_earn_month";

}  // namespace

TEST_F(DashboardColumns, TheDefaultColumnsFitAndEveryCountIsInOneFormat) {
    open_window(config());
    click("#tab-dashboard");
    ASSERT_TRUE(wait_js("document.querySelectorAll('#dash-rows tr').length === 3"));
    EXPECT_EQ(heads(), DEFAULTS);
    window_size(1360, 860);
    EXPECT_FALSE(table_scrolls_sideways()) << "the default columns fit 1360 px";
    // Long names are cut with an ellipsis and kept whole in their tooltip.
    EXPECT_EQ(js("document.querySelector(\"#dash-rows tr[data-id='501'] .dash-name\").title"),
              "Biryani Hub and the Famous Lahori Breakfast Place (501)");

    // Counts, whatever form the reader stored them in, in Business Suite's short form; the
    // exact number where one was read; amounts with cents below $1,000.
    struct Case {
        const char* page;
        const char* column;
        const char* shown;
    };
    for (const Case& c :
         {Case{"500", "followers", "12.3K"}, Case{"501", "followers", "1.2K"},
          Case{"502", "followers", "5.0K"}, Case{"500", "reach", "5.5K"},
          Case{"501", "reach", "999"}, Case{"501", "views", "1.5M"},
          Case{"500", "net_follows", "+35"}, Case{"501", "net_follows", "-4"},
          Case{"502", "views", "—"}, Case{"500", "mon_earn_28d", "$125.47"},
          Case{"501", "mon_earn_28d", "$2.0K"}, Case{"500", "mon_earn_month", "$1.1K"},
          Case{"501", "mon_earn_month", "—"}})
        EXPECT_EQ(cell("#dash-rows tr[data-id='" + std::string(c.page) + "']", c.column), c.shown)
            << c.page << " " << c.column;
    EXPECT_EQ(js("document.querySelector(\"#dash-rows tr[data-id='500'] td[data-col=followers] "
                 "span\").title"),
              "12,345");
    EXPECT_EQ(js("document.querySelector(\"#dash-rows tr[data-id='501'] td[data-col=followers] "
                 "span\").title"),
              "about 1,200 (Business Suite shows this figure rounded; no exact count is given)")
        << "a figure read rounded says so";
    // The totals of the rows shown, in the same formats; a figure never read adds nothing.
    for (const Case& c :
         {Case{"", "followers", "18.5K"}, Case{"", "reach", "6.5K"}, Case{"", "views", "1.6M"},
          Case{"", "net_follows", "+31"}, Case{"", "mon_earn_28d", "$2.1K"},
          Case{"", "mon_earn_month", "$1.1K"}, Case{"", "name", "Total"}})
        EXPECT_EQ(cell("#dash-totals", c.column), c.shown) << "total " << c.column;
    fill("#dash-filter", "chai");
    EXPECT_TRUE(wait_js("document.querySelectorAll('#dash-rows tr').length === 1"));
    EXPECT_EQ(cell("#dash-totals", "followers"), "12.3K") << "only the rows shown";
    fill("#dash-filter", "");
    EXPECT_TRUE(wait_js("document.querySelectorAll('#dash-rows tr').length === 3"));
    screenshots("dashboard-columns-default");

    // At 1024 px the table scrolls sideways inside its box: the last column can be reached
    // and the page's name stays in view; the bars above it wrap, nothing is cut.
    window_size(1024, 640);
    js("document.querySelector('.dash-table').scrollLeft = 1e6; 0");
    EXPECT_TRUE(js(R"((() => {
        const box = document.querySelector('.dash-table').getBoundingClientRect();
        const last = document.querySelector('#dash-heads th:last-child').getBoundingClientRect();
        const name = document.querySelector('#dash-rows td[data-col=name]').getBoundingClientRect();
        const view = document.getElementById('view-dashboard').getBoundingClientRect();
        const controls = [...document.querySelectorAll('#view-dashboard .dash-bar > *')];
        return last.right <= box.right + 1 && name.left >= box.left - 1 &&
          controls.every((c) => { const r = c.getBoundingClientRect(); return r.left >= view.left && r.right <= view.right; });
      })())")
                    .get<bool>());
    tab->session().call("Emulation.clearDeviceMetricsOverride", Json::object());
    EXPECT_EQ(page_errors(), std::vector<std::string>{});
}

TEST_F(DashboardColumns, ChosenColumnsShowStayAfterAReloadAndStillFit) {
    open_window(config());
    click("#tab-dashboard");
    ASSERT_TRUE(wait_js("document.querySelectorAll('#dash-rows tr').length === 3"));
    // Sorted by a column that is then hidden: the order falls back to the stored one.
    click("#dash-sort-reach");
    EXPECT_EQ(js("document.activeElement.id"), "dash-sort-reach")
        << "the sort button keeps the focus";
    click("#dash-cols summary");
    ASSERT_TRUE(wait_js("document.getElementById('dash-cols').open"));
    EXPECT_TRUE(
        js("document.querySelector(\"#dash-cols input[data-column='name']\").disabled").get<bool>())
        << "the page's name always shows";
    for (const char* column :
         {"reach", "history", "mon_earn_month", "mon_restricted", "mon_available"})
        choose(column);
    const std::string chosen =
        "name,account,followers,views,net_follows,mon_status,mon_restricted,mon_available,mon_earn_"
        "28d";
    EXPECT_EQ(heads(), chosen);
    EXPECT_EQ(js("[...document.querySelectorAll('#dash-rows tr')].map((r) => r.dataset.id).join()"),
              "500,501,502");
    EXPECT_EQ(cell("#dash-rows tr[data-id='501']", "mon_restricted"), "Yes");
    EXPECT_EQ(cell("#dash-totals", "mon_restricted"), "1") << "restricted pages counted";
    EXPECT_EQ(cell("#dash-rows tr[data-id='500']", "mon_available"),
              "Content monetization, Subscriptions, Stars");
    screenshots("dashboard-columns-menu");
    // Escape closes the menu and gives the focus back to its button.
    tab->css("#dash-cols input[data-column='views']").press("Escape");
    EXPECT_TRUE(
        wait_js("!document.getElementById('dash-cols').open && "
                "document.activeElement === document.querySelector('#dash-cols summary')"));
    window_size(1360, 860);
    EXPECT_FALSE(table_scrolls_sideways()) << "the chosen columns fit 1360 px";
    screenshots("dashboard-columns-chosen");

    // The choice is kept in the window's storage, as the log's height is.
    reload();
    click("#tab-dashboard");
    ASSERT_TRUE(wait_js("document.querySelectorAll('#dash-rows tr').length === 3"));
    EXPECT_EQ(heads(), chosen);
    click("#dash-cols summary");
    click("#dash-cols-all");
    EXPECT_EQ(js("document.querySelectorAll('#dash-heads th').length"), 13);
    click("#dash-cols-default");
    EXPECT_EQ(heads(), DEFAULTS);
    EXPECT_EQ(page_errors(), std::vector<std::string>{});
}

TEST_F(DashboardColumns, TwoThousandPagesFitWithTheirTotalsInView) {
    Json c = ui_tests::many_pages(40, 50);
    for (auto& pg : c["pages"]) {
        pg["name"] = pg["name"].get<std::string>() + " with a name long enough to be cut short";
        c["analytics"][pg["page_id"].get<std::string>()] = {{"followers", "1,234"},
                                                            {"views", "2.5K"}};
    }
    open_window(c);
    click("#tab-dashboard");
    ASSERT_TRUE(wait_js("document.querySelectorAll('#dash-rows tr').length === 2000"));
    window_size(1360, 860);
    EXPECT_FALSE(table_scrolls_sideways()) << "with the box's own scroll bar";
    EXPECT_EQ(cell("#dash-totals", "followers"), "2.5M");
    EXPECT_EQ(cell("#dash-totals", "views"), "5.0M");
    // The totals row stays at the foot of the box while the rows scroll under it.
    const Json at = js(R"((() => {
        const box = document.querySelector('.dash-table').getBoundingClientRect();
        const foot = document.querySelector('#dash-totals td').getBoundingClientRect();
        return [box.top, box.bottom, foot.top, foot.bottom, document.querySelector('table.dash').offsetHeight]; })())");
    EXPECT_TRUE(at[4].get<double>() > at[1].get<double>() - at[0].get<double>()) << at.dump();
    EXPECT_TRUE(at[3].get<double>() <= at[1].get<double>() + 1 &&
                at[2].get<double>() >= at[0].get<double>())
        << "the totals are in the box: " << at.dump();
    screenshots("dashboard-columns-2000");
    EXPECT_EQ(page_errors(), std::vector<std::string>{});
}
