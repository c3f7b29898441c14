// The text parsers of the analytics scrape: pure functions that turn Business Suite's
// HTML or visible text into the dashboard's figures. Every figure stays the text the site
// shows (1.2K, 12,345, $1.1K); only the embedded follower count is a number first.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace browser {

// The three figures of the insights page, each absent when not read.
struct InsightFigures {
    std::optional<std::string> views;
    std::optional<std::string> viewers;
    std::optional<std::string> net_follows;
};

// The monetization state read from the monetization home.
struct MonetizationStatus {
    std::optional<std::string> status;  // "Restricted", "Not eligible" or "Eligible to earn"
    bool restricted = false;
};

// The monetization tools of the policy tools page, in the order of their position.
struct ToolVerdicts {
    std::vector<std::string> can_earn;
    std::vector<std::string> cant_earn;
};

// The tables the parsers look for (compared case-insensitively).
const std::vector<std::string>& SETUP_TOOLS();
const std::vector<std::string>& SETUP_ANCHORS();
const std::vector<std::string>& SETUP_WORDS();
const std::vector<std::string>& MON_TOOL_NAMES();
const std::vector<std::string>& EARN_ANCHORS();
// The unified name of a set-up tool ("Content monetisation" -> "Content monetization").
std::string SETUP_CANON(const std::string& tool);

// The follower count from a page's Business Suite home HTML, or absent.
std::optional<std::string> _parse_followers(std::string_view html);
// A whole number in Business Suite's short form: 1234 -> 1.2K, 1500000 -> 1.5M, 999 -> 999.
std::string _fmt_count(long long n);
// Views, viewers and net follows from the insights page HTML.
InsightFigures _parse_insights(std::string_view html);
// The tools the page can set up, from the monetization home's visible text.
std::vector<std::string> _available_tools(std::string_view txt);
// The tools that can and cannot earn, from the policy tools page's visible text.
ToolVerdicts _approved_tools(std::string_view txt);
// An earnings figure starting with "$" from an earnings page's visible text, or absent.
std::optional<std::string> _earn_value(std::string_view txt);
// The monetization status classification of the monetization home's visible text.
MonetizationStatus _mon_status(std::string_view txt);

}  // namespace browser
