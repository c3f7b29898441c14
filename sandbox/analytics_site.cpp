// Business Suite's insights, monetization and earnings pages, which the analytics scrape
// reads. Their figures are made from the page id, so they are stable from run to run; the
// "monetization", "mon_spelling", "policy" and "earnings" switches choose their shapes. The content
// appears a moment after the document has loaded, as on the real site.
#include <httplib.h>

#include <map>

#include "html.hpp"
#include "http_util.hpp"
#include "routes.hpp"
#include "site_state.hpp"

namespace sandbox {
namespace {

// A small stable number for a page id.
unsigned page_seed(const std::string& id) {
    // An unsigned hash in base 31, where overflow wraps in a defined way, so an id of any length
    // is accepted. Page id "0" (character code 48) gives 7 * 31 + 48 = 265.
    unsigned n = 7;
    for (char c : id) n = n * 31 + static_cast<unsigned char>(c);
    // Keeps the seed in 100 to 999; the figures below rely on three digits, for instance so that s
    // / 100 is never zero. The 265 of page "0" becomes 365.
    return n % 900 + 100;
}

// Puts label and value in either order, so a reader of the page has to cope with both. Neither is
// escaped here: callers pass literal labels and strings made from numbers.
std::string figure(const std::string& label, const std::string& value, bool value_first) {
    return value_first
               ? "<div class=\"metric\"><span>" + value + "</span><span>" + label + "</span></div>"
               : "<div class=\"metric\"><span>" + label + "</span><span>" + value + "</span></div>";
}

// Seed 365 gives 36.5K views, 2555 viewers, 74 net follows and a reach of 4015. Views is the one
// metric with its value first and a shortened number.
std::string insights(unsigned s) {
    return "<h2>Overview</h2>" +
           figure("Views", std::to_string(s / 10) + "." + std::to_string(s % 10) + "K", true) +
           figure("Viewers", std::to_string(s * 7), false) +
           figure("Net follows", std::to_string(s % 97), false) +
           figure("Reach", std::to_string(s * 11), false);
}

// The monetization home in the "monetization" state, in British or American spelling.
std::string monetization_home(const std::string& status, bool american) {
    // The two letters that differ, set between "monet" and "ation" wherever the word occurs on
    // this page.
    const std::string ise = american ? "iz" : "is";
    std::string head;
    // A status other than these two, an unknown one included, shows the eligible text.
    if (status == "restricted")
        head = "<p>Status: this Page has restricted monet" + ise + "ation.</p>";
    else if (status == "not_eligible")
        head = "<p>Status: this Page is not eligible for monet" + ise + "ation yet.</p>";
    else
        head = "<p>Status: no monet" + ise + "ation breaches. You're eligible to earn money.</p>";
    // The cards do not depend on the status: a restricted page lists the same programmes and
    // buttons, so only the status paragraph tells the states apart.
    return head + "<h2>" + (american ? "Programs" : "Programmes") +
           " to set up</h2>"
           "<div class=\"card\"><h3>Content monet" +
           ise +
           "ation</h3><p>Earn from your videos and reels.</p><button type=\"button\">Start set "
           "up</button></div>"
           "<div class=\"card\"><h3>Stars</h3><p>Opens once the Page has 500 followers.</p><a "
           "href=\"#\">Learn more</a></div>"
           "<div class=\"card\"><h3>Subscriptions</h3><p>Monthly support from fans.</p>"
           "<button type=\"button\">Get started</button></div>";
}

// The policy tools page: two tools that can earn and one that cannot, or (with
// approved = false) none that can.
std::string policy_tools(bool approved) {
    std::string head =
        "<h2>Monetization Tools</h2><h2>Recent Violations</h2><p>None in the last 90 days.</p>";
    // The refusal is written with a typographic apostrophe (U+2019), so a search for the word with
    // a plain one does not find it. The opening "You can" is shared with the sentence for a tool
    // that earns.
    if (!approved)
        return head +
               "<div class=\"card\"><h3>In-stream ads</h3><p>This Page is not eligible.</p></div>"
               "<div class=\"card\"><h3>Stars</h3><p>You can\u2019t earn with Stars right "
               "now.</p></div>";
    return head +
           "<div class=\"card\"><h3>In-stream ads</h3><p>You can earn money with this "
           "tool.</p></div>"
           "<div class=\"card\"><h3>Stars</h3><p>You can\u2019t earn with Stars right "
           "now.</p></div>"
           "<div class=\"card\"><h3>Ads on Reels</h3><p>You can earn money.</p></div>";
}

// This month is written in dollars and cents, another range in thousands: seed 365 gives $91.15 or
// $3.6K. Adding 10 to s % 90 keeps the cents in 10 to 99, so they have two digits without padding.
std::string earnings(unsigned s, bool this_month, bool broken) {
    if (broken) return "<h2>Something went wrong</h2><p>Try again later.</p>";
    std::string value =
        this_month ? "$" + std::to_string(s / 4) + "." + std::to_string(s % 90 + 10)
                   : "$" + std::to_string(s / 100) + "." + std::to_string(s / 10 % 10) + "K";
    return "<h2>Approximate earnings</h2><p class=\"big\">" + value + "</p>";
}

// Serves `content` for the page of `asset_id`, revealed by late.js after loading.
// The visit is recorded under `visit` (see PracticeSite::analytics_visits).
void serve(const httplib::Request& req, httplib::Response& res, SiteState& state,
           const std::string& visit, const std::string& content) {
    // Comes before note_visit, so a request that is sent to the login page leaves no visit behind.
    if (signed_in_user(req).empty()) return redirect_to_login(req, res);
    // Notes the asset_id as it was sent, not the "0" that page_of may put in its place.
    state.note_visit(visit, req.get_param_value("asset_id"));
    static const std::map<std::string, std::string> titles = {{"insights", "Insights"},
                                                              {"monetization", "Monetization"},
                                                              {"policy", "Policy issues"},
                                                              {"earnings", "Earnings"}};
    // at() throws for a name missing from the map, so a new kind of visit needs a title above as
    // well as a route.
    const std::string& title = titles.at(visit);
    // The title is escaped, but the content goes in as it is because it is already markup.
    std::string body =
        fill("analytics.html", {{"title", html_escape(title)}, {"content", content}});
    send_html(res, document(title, body, {{"speed", state.controls().get("speed")}}, {"late.js"}));
}

// An asset_id that digits_only rejects counts as page "0", so the request still gets stable
// figures instead of an error.
std::string page_of(const httplib::Request& req) {
    std::string id = req.get_param_value("asset_id");
    return digits_only(id) ? id : "0";
}

}  // namespace

// The handlers keep a reference to the state, which must outlive the server. These addresses also
// match the catch-all pattern of add_business_site; httplib takes the first registered match, so
// these routes have to be added before that one.
void add_analytics_site(httplib::Server& server, SiteState& state) {
    server.Get(R"(/business/latest/insights/?)",
               [&state](const httplib::Request& req, httplib::Response& res) {
                   // The content is built before serve checks the sign-in; for a signed-out
                   // visitor it is dropped.
                   serve(req, res, state, "insights", insights(page_seed(page_of(req))));
               });
    server.Get(
        R"(/business/latest/monetization/monetization_home/monetization_home_main/?)",
        [&state](const httplib::Request& req, httplib::Response& res) {
            // One copy of the switches, so that the status and the spelling come from the same
            // moment.
            Controls c = state.controls();
            serve(req, res, state, "monetization",
                  monetization_home(c.text("monetization"), c.text("mon_spelling") == "american"));
        });
    server.Get(
        R"(/business/latest/monetization/monetization_policy_issues/monetization_policy_issues_tools/?)",
        [&state](const httplib::Request& req, httplib::Response& res) {
            serve(req, res, state, "policy",
                  policy_tools(state.controls().text("policy") == "approved"));
        });
    server.Get(R"(/business/latest/insights/video_earnings/?)",
               [&state](const httplib::Request& req, httplib::Response& res) {
                   // A substring test, so the marker may stand anywhere in the parameter. A
                   // missing time_range is an empty string and gives the figure in thousands.
                   bool month =
                       req.get_param_value("time_range").find("THIS_MONTH") != std::string::npos;
                   serve(req, res, state, "earnings",
                         earnings(page_seed(page_of(req)), month,
                                  state.controls().text("earnings") == "error"));
               });
}

}  // namespace sandbox
