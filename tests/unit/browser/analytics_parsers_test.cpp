/*
 * Feeds short pieces of page source and page text to the analytics parsers and compares what they
 * read. Small adapters turn each parser's result into one string, so a single table can hold cases
 * for all of them and one test can walk it. Missing values become a fixed marker and lists are
 * joined into one text. The short form of counts is checked apart from the table, since it takes a
 * number and not a text.
 */
#include "browser/analytics/analytics_parsers.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace browser;

namespace {

// Stands for "no value", so that a parser finding nothing differs from one returning an empty
// string.
const std::string ABSENT = "<absent>";

std::string opt(const std::optional<std::string>& v) {
    return v ? *v : ABSENT;
}

// An empty list gives an empty string, and the bar stands only between items: two tools read as
// "Stars|Bonuses".
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& s : items) out += (out.empty() ? "" : "|") + s;
    return out;
}

using Parse = std::function<std::string(const std::string&)>;

const Parse followers = [](const std::string& s) { return opt(_parse_followers(s)); };
const Parse views = [](const std::string& s) { return opt(_parse_insights(s).views); };
const Parse viewers = [](const std::string& s) { return opt(_parse_insights(s).viewers); };
const Parse net_follows = [](const std::string& s) { return opt(_parse_insights(s).net_follows); };
const Parse available = [](const std::string& s) { return joined(_available_tools(s)); };
const Parse can_earn = [](const std::string& s) { return joined(_approved_tools(s).can_earn); };
const Parse cant_earn = [](const std::string& s) { return joined(_approved_tools(s).cant_earn); };
const Parse earnings = [](const std::string& s) { return opt(_earn_value(s)); };
// Puts both fields into one string. A restricted page gives "Restricted restricted", so a right
// text with a wrong flag still fails.
const Parse status = [](const std::string& s) {
    auto st = _mon_status(s);
    return opt(st.status) + (st.restricted ? " restricted" : "");
};

struct Case {
    const char* what;
    Parse parse;
    std::string input;
    std::string expected;
};

// Holds two headings that could open the set-up list. Bonuses stands under the first with a start
// button, yet only tools after "Programmes to set up" are expected, so the later heading wins.
// Stars drops out as not eligible, and "monetisation" is reported with a z.
const std::string SETUP_PAGE =
    "Status\nWays to earn\nBonuses\nStart now\nProgrammes to set up\nContent monetisation\nEarn "
    "from "
    "reels.\nStart set up\nStars\nNot eligible yet\nLearn more\nSubscriptions\nGet started";

// The rows copy the adapters and strings above when the program starts, and objects in one source
// file are initialised from top to bottom, so those must stay defined before this table. In the
// 400-character case, 420 dots push "Turn on" out of reach of Stars, while Bonuses has "Set up"
// right behind it. Among the earnings, "3.4 k" counts without a dollar sign because of its suffix,
// and a bare "0.00" does not.
const Case CASES[] = {
    {"embedded count wins over the header", followers,
     R"(<h2>1,234 followers</h2>"page_total_likes_or_followers":{"count":1234})", "1.2K"},
    {"embedded count in millions", followers,
     R"("page_total_likes_or_followers":{"count":1500000})", "1.5M"},
    {"Facebook followers then a number element", followers,
     "<div>Facebook followers</div><div><span>8,901</span></div>", "8,901"},
    {"the last number before >followers</span>", followers,
     "<b>3</b><span>2.4K</span> <span>followers</span>", "2.4K"},
    {"no follower figure", followers, "<p>Welcome</p>", ABSENT},
    {"views: the last suffixed number before Viewers", views,
     "<span>12.3K</span><span>5</span><span>Viewers</span><span>4,321</span>", "12.3K"},
    {"views below a thousand are never read", views, "<span>812</span><span>Viewers</span>",
     ABSENT},
    {"viewers: the number after the label", viewers,
     "<span>12.3K</span><span>Viewers</span><span>4,321</span>", "4,321"},
    {"net follows: the number after the label", net_follows,
     "<span>Net follows</span><div><span>37</span></div>", "37"},
    {"net follows absent without its label", net_follows, "<span>Follows</span><b>3</b>", ABSENT},
    {"set-up anchors by table order, British form unified", available, SETUP_PAGE,
     "Content monetization|Subscriptions"},
    {"without an anchor each card is 400 characters", available,
     "Stars\nLearn more" + std::string(420, '.') + " Turn on\nBonuses\nSet up", "Bonuses"},
    {"a tool that is not yet eligible is left out", available,
     "Tools to set up\nIn-stream ads\nnot yet eligible\nSet up\nAds on Reels\nSet it up",
     "Ads on Reels"},
    {"policy tools: can earn", can_earn,
     "Monetization Tools\nRecent Violations\nNone\nIn-stream ads\nYou can earn money\nStars\n"
     "You can\u2019t earn with Stars\nAds on Reels\nEarn money",
     "In-stream ads|Ads on Reels"},
    {"policy tools: the typographic apostrophe cannot earn", cant_earn,
     "Recent Violations\nStars\nYou can\u2019t earn with Stars\nBonuses\nRestricted for now",
     "Stars|Bonuses"},
    {"policy tools: the region starts at Recent Violations", can_earn,
     "Stars are shown below\nRecent Violations\nLive Ads\nEarn money", "Live Ads"},
    {"earnings $1.1K", earnings, "Approximate earnings\n$1.1K\nLast 28 days", "$1.1K"},
    {"earnings $ 12.50 with a blank", earnings, "Approximate earnings\n$ 12.50", "$12.50"},
    {"earnings 3.4 k without a dollar sign", earnings, "Approximate earnings 3.4 k", "$3.4K"},
    {"earnings 0.00 without dollar and suffix", earnings, "Approximate earnings 0.00", ABSENT},
    {"earnings need an anchor", earnings, "Balance $40.00", ABSENT},
    {"earnings anchor by table order", earnings, "Your earnings $9\nEstimated earnings $7", "$7"},
    {"status: restricted first", status,
     "Status: this Page has restricted monetisation. You're eligible", "Restricted restricted"},
    {"status: not eligible", status, "This Page is not yet eligible.", "Not eligible"},
    {"status: eligible, American spelling", status, "No monetization breaches", "Eligible to earn"},
    {"status: nothing known", status, "Something went wrong", ABSENT},
};

}  // namespace

TEST(AnalyticsParsers, EveryCaseOfTheTable) {
    // The row's description is printed on failure, as all rows share this one line.
    for (const auto& c : CASES) EXPECT_EQ(c.parse(c.input), c.expected) << c.what;
}

TEST(AnalyticsParsers, CountsInShortForm) {
    // The unit is chosen before rounding: 999999 is below a million, so it is divided by 1000 and
    // 999.999 rounds to "1000.0K", not "1.0M". Millions are the largest unit, which is why
    // 2345678901 gives "2345.7M".
    const std::pair<long long, const char*> cases[] = {
        {0, "0"},          {999, "999"},           {1000, "1.0K"},
        {1234, "1.2K"},    {999999, "1000.0K"},    {1000000, "1.0M"},
        {1500000, "1.5M"}, {2345678901, "2345.7M"}};
    for (auto [n, text] : cases) EXPECT_EQ(_fmt_count(n), text) << n;
}
