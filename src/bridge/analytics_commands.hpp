// The analytics dashboard commands: the rows, the refresh over browser accounts and Graph
// API pages on the auxiliary slot, its merge rule, and the automatic refresh.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/event.hpp"
#include "app/json.hpp"
#include "bridge/api_context.hpp"

namespace bridge {

// How many readings per page `analytics_history` keeps for the dashboard's small chart.
inline constexpr std::size_t ANALYTICS_HISTORY_MAX = 30;

// Merges one page's freshly read record into the two stores: a figure read empty keeps
// its old value, and a monetization reading that saw nothing keeps the old entry whole.
void merge_page_record(Json& analytics, Json& monetization, const std::string& page_id,
                       const Json& rec);

class AnalyticsCommands {
  public:
    explicit AnalyticsCommands(ApiContext& ctx) : ctx_(ctx) {}
    // Ends the automatic loop.
    ~AnalyticsCommands();
    AnalyticsCommands(const AnalyticsCommands&) = delete;
    AnalyticsCommands& operator=(const AnalyticsCommands&) = delete;

    Json get_analytics();
    Json refresh_analytics(const Json& page_ids);
    Json refresh_monetization(const Json& page_ids);
    Json set_auto_analytics(const Json& enabled, const Json* hours);

    // Waits a minute, then looks every ten minutes until auto_stop() is set.
    void _auto_analytics_loop();
    // How far the running refresh is: {"done", "total", "seconds_left"} (seconds_left null
    // until a page was read), null when none runs.
    Json progress();
    // Runs the automatic loop on a thread of its own.
    void start_auto_loop();
    // Sets auto_stop() and joins the loop's thread.
    void end_auto_loop();
    // Ends the automatic analytics loop at its next wait.
    app::Event& auto_stop() { return auto_stop_; }

  private:
    // The refresh task over the wanted page ids (every page when empty).
    void refresh_task(const std::vector<std::string>& wanted);
    // One look of the automatic loop; true when it started a refresh.
    bool auto_analytics_check();
    struct RefreshGroup;
    void log(std::string_view msg) { ctx_.log.log(msg); }
    long long now_seconds();
    void scrape_group(const RefreshGroup& group, Json& analytics, Json& monetization);
    // Merges and stores one page's record as it is read.
    void read_page(const std::string& page_id, const Json& rec, Json& analytics,
                   Json& monetization);
    // The running refresh's pages: read so far, asked for (less those it skips).
    struct Progress {
        std::size_t done = 0, total = 0;
        long long started = 0;
    };

    ApiContext& ctx_;
    std::mutex refresh_mu_;  // serialises the analytics merges and saves of a refresh
    app::Event auto_stop_;   // ends the automatic analytics loop
    std::thread auto_thread_;
    std::mutex progress_mu_;  // guards progress_
    Progress progress_;
};

}  // namespace bridge
