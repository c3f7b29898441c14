// The analytics and monetization scrape: in an account's hidden browser, for each
// requested page, its Business Suite home, insights, monetization home, policy tools and
// (when the page can earn) two earnings pages, each read as soon as its content shows.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/json.hpp"
#include "browser/cdp/tab.hpp"
#include "browser/step_failure.hpp"

namespace browser {

// One page's figures as Business Suite shows them; absent or empty when not read.
struct PageAnalytics {
    std::optional<std::string> followers, views, viewers, net_follows, status;
    bool restricted = false;
    std::vector<std::string> available, approved, cant_earn;
    std::optional<std::string> earn_28d, earn_month;

    // The record with every key; absent values are null.
    app::Json to_json() const;
    // True when followers, status or views were read.
    bool any_key_figure() const;
};

// The page records in the order of the requested ids.
using AnalyticsMap = std::vector<std::pair<std::string, PageAnalytics>>;

// The six addresses of a page id.
std::string an_home_url(const std::string& pid);
std::string an_insights_url(const std::string& pid);
std::string an_monetization_url(const std::string& pid);
std::string an_policy_url(const std::string& pid);
std::string an_earnings_url(const std::string& pid);
std::string an_earnings_month_url(const std::string& pid);

// Each page's record as soon as it is read (the page id, the record).
using PageReadFn = std::function<void(const std::string&, const PageAnalytics&)>;

// Reads every page of `page_ids` in one hidden browser on the account's profile; one
// record per id, in order. The empty map when the profile is not logged in. `names` gives
// the display names of the log lines (an id without one is shown as the id). A launch
// error reaches the caller. `on_page`, when given, gets each record as it is read. The
// browser hands its profile over to a task of this program that asks for it: the scrape
// then ends after the page it is on, and the pages not read are not in the map. A page
// that gave no figure while one of its pages drew without its markers ends the scrape
// with SiteChanged (the pages read before it were given to `on_page`).
AnalyticsMap fetch_analytics(const std::string& profile_name,
                             const std::vector<std::string>& page_ids, const app::LogFn& log,
                             const std::map<std::string, std::string>& names,
                             const PageReadFn& on_page = {});

// Opens `url` and gives its visible text once a marker (or an error text) shows, or the
// last text read after `max_s` seconds; "" when the navigation fails.
std::string _an_wait(cdp::Tab& page, const std::string& url,
                     const std::vector<std::string>& markers, const app::LogFn& log, double max_s);

// The summary line of a page.
std::string an_summary_line(const std::string& name, const PageAnalytics& rec);

}  // namespace browser
