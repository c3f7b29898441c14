// Business Suite, under "/business": the home with its embedded page data, the planner and
// the composers, and the address the composers publish through.
#include <httplib.h>

#include <chrono>
#include <ctime>
#include <regex>
#include <thread>

#include "app/json_util.hpp"
#include "html.hpp"
#include "http_util.hpp"
#include "page_rows.hpp"
#include "platform/diagnostics.hpp"
#include "routes.hpp"
#include "site_state.hpp"

namespace sandbox {
namespace {

// Each of home, planner and composer checks the sign-in first, then settles which page the request
// is about; home and composer also let the switches in the shared SiteState redirect the browser
// or choose what it sees. Their links lead from one to another and carry the page along as
// asset_id. A composer's result comes back to publish, the one handler here that records anything
// in the state. Links are built from this prefix while the route patterns spell it out, so the two
// must change together.
const std::string BIZ = "/business";

// The page a request is about: its asset_id when given, else the account's first page.
PracticePage page_for(const httplib::Request& req, const std::vector<PracticePage>& pages) {
    std::string id = req.get_param_value("asset_id");
    if (id.empty()) id = req.get_param_value("page_id");
    for (const auto& p : pages)
        if (id.empty() || p.id == id) return p;
    // An id that is none of the account's pages still gives a page when it is made of digits: 777
    // becomes "Page 777". Other text gives a page with an empty id, for which with_asset adds no
    // asset_id and home shows no launchers.
    if (digits_only(id)) return {id, "Page " + id, ""};
    return {"", "", ""};
}

// Adds the page and extra query text to a path. Page 12 with open=post gives
// ?asset_id=12&open=post, without a page ?open=post, and with neither there is no question mark.
// Nothing is encoded here, so `more` must already be valid query text.
std::string with_asset(const std::string& path, const std::string& page_id,
                       const std::string& more = "") {
    std::string q = page_id.empty() ? "" : "asset_id=" + page_id;
    if (!more.empty()) q += (q.empty() ? "" : "&") + more;
    return path + (q.empty() ? "" : "?" + q);
}

// The follower count of a page, made from its id so that it stays the same.
long long followers_of(const std::string& page_id) {
    long long n = 0;
    // The remainder keeps n small at each step, so a long id cannot overflow it. For the id 12, n
    // is 1, then 1 * 17 + 2 = 19, and the result is 1019. An empty id gives 1000.
    for (char ch : page_id) n = (n * 17 + (ch - '0')) % 1000000;
    return 1000 + n % 250000;
}

// The count as the page header writes it: 12,345.
std::string with_commas(long long n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three: in 12345 that is
        // at i = 2, with 3 left. The test i > 0 keeps 123 from becoming ,123.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// The data Business Suite embeds in its home document: some of the account's pages in
// two shapes (asset entries and GraphQL nodes), with the ids of its business portfolios.
app::Json embedded_data(const std::vector<PracticePage>& pages, const PracticePage& current,
                        const Controls& c) {
    app::Json assets = app::Json::array(), nodes = app::Json::array();
    const size_t shown = std::min(pages.size(), static_cast<size_t>(c.number("home_pages")));
    for (size_t i = 0; i < shown; ++i) {
        app::Json entry = app::Json::object();
        // Pages take turns by position: with three shown, the first and third become asset entries
        // and the second a node. A reader must gather both lists, which keep the id under
        // different keys.
        if (i % 2 == 0) {
            entry["asset_type"] = "PAGE";
            entry["asset_id"] = pages[i].id;
            entry["name"] = pages[i].name;
            entry["profile_picture"] = "/__assets/avatar.svg";
            assets.push_back(entry);
        } else {
            entry["__typename"] = "Page";
            entry["business_object_id"] = pages[i].id;
            entry["name"] = pages[i].name;
            entry["is_published"] = true;
            nodes.push_back(entry);
        }
    }
    // The ids count up from a base that home repeats for its settings links, so the data and the
    // links name the same portfolios as long as both use the same base.
    app::Json businesses = app::Json::array();
    for (long long b = 0; b < c.number("businesses"); ++b)
        businesses.push_back({{"business_id", std::to_string(1090000000000LL + b)},
                              {"name", "Practice Business " + std::to_string(b + 1)}});
    // The "page" entry describes the current page even when "home_pages" leaves it out of the two
    // lists. Its count comes from followers_of, as the header's does, so the two agree.
    return {
        {"require",
         {{"ScheduledServerJS",
           "handle",
           {{"__bbox",
             {{"result",
               {{"data",
                 {{"viewer",
                   {{"business_users", businesses},
                    {"assets", assets},
                    {"page",
                     {{"id", current.id},
                      {"page_total_likes_or_followers", {{"count", followers_of(current.id)}}}}},
                    {"pages_connection", {{"nodes", nodes}}}}}}}}}}}}}}}};
}

std::string state_notice(const std::string& st) {
    if (st == "suspended")
        return "<div class=\"notice bad\" role=\"alert\"><h2>Your Page has been unpublished</h2>"
               "<p>This Page has been suspended for going against our Page policies. "
               "(practice notice)</p></div>";
    if (st == "restricted")
        return "<div class=\"notice warn\" role=\"alert\"><h2>Your Page is restricted</h2>"
               "<p>There are restrictions on your Page: it has reduced distribution. "
               "(practice notice)</p></div>";
    return "";
}

// Marks the link whose id is `current`. A page that page_for made up from digits is not in the
// list, so then no link is marked.
std::string page_switcher(const std::vector<PracticePage>& pages, const std::string& current) {
    std::string out;
    for (const auto& p : pages) {
        out += "<li><a href=\"" + with_asset(BIZ + "/latest/home", p.id) + "\"" +
               (p.id == current ? " aria-current=\"page\"" : "") + ">" + html_escape(p.name) +
               "</a></li>";
    }
    return out;
}

// Each link says what to open, which makes composer skip its landing switches. A story has no
// address of its own and goes through the post composer.
std::string launchers(const std::string& page_id) {
    return "<a class=\"btn primary\" role=\"button\" href=\"" +
           with_asset(BIZ + "/latest/composer/", page_id, "open=post") +
           "\">Create post</a>\n<a class=\"btn\" role=\"button\" href=\"" +
           with_asset(BIZ + "/latest/reels_composer/", page_id, "open=reel") +
           "\">Create reel</a>\n<a class=\"btn\" role=\"button\" href=\"" +
           with_asset(BIZ + "/latest/composer/", page_id, "open=story") + "\">Create story</a>";
}

void home(const httplib::Request& req, httplib::Response& res, const SiteState& state) {
    std::string user = signed_in_user(req);
    if (user.empty()) return redirect_to_login(req, res);
    Controls c = state.controls();
    auto pages = state.pages_of(user);
    PracticePage page = page_for(req, pages);
    // The planner does not look at this switch, so the two pages cannot redirect to each other
    // without end.
    if (c.text("home_landing") == "planner")
        return redirect(res, with_asset(BIZ + "/latest/content_calendar", page.id));
    std::string business_link;
    for (long long b = 0; b < c.number("businesses"); ++b)
        business_link += "<a href=\"" + BIZ +
                         "/latest/settings?business_id=" + std::to_string(1090000000000LL + b) +
                         "\">Business settings</a> ";
    // fill is given finished HTML for fields such as the launchers, so plain text like the page
    // name is escaped before it goes in. The notice needs an asset_id in the address: without one,
    // home shows none even when the first page is suspended.
    std::string body =
        fill("biz_home.html",
             {{"page_name", html_escape(page.name.empty() ? "No Page yet" : page.name)},
              {"page_id", html_escape(page.id)},
              {"followers", with_commas(followers_of(page.id))},
              {"notice", req.has_param("asset_id") ? state_notice(c.page_state(page.id)) : ""},
              {"switcher", page_switcher(pages, page.id)},
              {"launchers", page.id.empty() ? "" : launchers(page.id)},
              {"business_links", business_link},
              {"planner", with_asset(BIZ + "/latest/content_calendar", page.id)},
              {"data", script_json(embedded_data(pages, page, c))}});
    send_html(res, document("Meta Business Suite", body, app::Json::object()));
}

void planner(const httplib::Request& req, httplib::Response& res, const SiteState& state) {
    std::string user = signed_in_user(req);
    if (user.empty()) return redirect_to_login(req, res);
    PracticePage page = page_for(req, state.pages_of(user));
    std::string body = fill("planner.html", {{"page_name", html_escape(page.name)},
                                             {"launchers", launchers(page.id)},
                                             {"home", with_asset(BIZ + "/latest/home", page.id)}});
    send_html(res, document("Planner", body, app::Json::object()));
}

// The settings a composer page runs with, durations already scaled by "speed".
app::Json composer_settings(const Controls& c) {
    app::Json out = app::Json::object();
    for (const char* key : {"clock", "date_order", "upload_ui", "media_buttons", "reel_schedule",
                            "schedule_label", "rename"})
        out[key] = c.text(key);
    for (const char* key : {"upload_stall", "progress_bar", "coachmarks", "video_as_reel",
                            "collab_field", "collab_suggest", "confirm_text"})
        out[key] = c.flag(key);
    // publish asks the state for this number again, so a change made after the page was served
    // still counts when the post is sent.
    out["min_lead_min"] = c.number("min_lead_min");
    out["dead_presses"] = c.number("dead_presses");
    out["upload_ms"] = c.scaled_ms("upload_ms");
    out["processing_ms"] = c.scaled_ms("processing_ms");
    out["speed"] = c.get("speed");
    return out;
}

// The post composer (`reel` false) or the reel composer (`reel` true).
void composer(const httplib::Request& req, httplib::Response& res, const SiteState& state,
              bool reel) {
    std::string user = signed_in_user(req);
    if (user.empty()) return redirect_to_login(req, res);
    Controls c = state.controls();
    PracticePage page = page_for(req, state.pages_of(user));
    std::string open = req.get_param_value("open");
    std::string mode;
    // A known `open` value wins over the landing switches and need not fit the address: open=reel
    // on the post composer gives the mode "reel" while "composer" stays "composer". Anything else
    // falls through to the landing.
    if (open == "post" || open == "story" || open == "reel") {
        mode = open;
    } else {
        // Decides where a composer address without a known `open` leads. Any text but the three
        // named below gives the plain "post" or "reel" mode; "story" is reached only through
        // open=story.
        std::string landing = c.text(reel ? "reel_landing" : "post_landing");
        if (landing == "planner")
            return redirect(res, with_asset(BIZ + "/latest/content_calendar", page.id));
        if (landing == "blank")
            mode = "blank";
        else if (landing == "launcher")
            mode = reel ? "reel_launcher" : "launcher";
        else
            mode = reel ? "reel" : "post";
    }
    app::Json cfg = {
        {"user", user},
        {"page_id", page.id},
        {"page_name", page.name},
        {"mode", mode},
        {"composer", reel ? "reels_composer" : "composer"},
        {"reel_url", with_asset(BIZ + "/latest/reels_composer/", page.id, "open=reel")},
        {"home_url", with_asset(BIZ + "/latest/home", page.id)},
        {"c", composer_settings(c)}};
    send_html(res, document(reel ? "Reels composer" : "Post composer", fill("composer.html"), cfg,
                            {"schedule.js", "media.js", "panel.js", "reel.js", "post.js",
                             "composer.js", "rename.js"}));
}

// Checks the shape alone, not whether the date exists. The whole text must match, so a stamp with
// seconds is refused, and the fixed width is what lets publish compare stamps as text.
bool valid_stamp(const std::string& s) {
    static const std::regex re(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2})");
    return std::regex_match(s, re);
}

std::string local_stamp(std::time_t t) {
    const std::tm tm = platform::local_tm(t);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
    return buf;
}

// POST /business/api/publish: what a composer sends when its Share, Publish or Schedule
// button is pressed. The switches decide whether it is refused, left unconfirmed, recorded
// without a confirmation, or recorded; a schedule time must lie at least "min_lead_min" minutes
// ahead.
void publish(const httplib::Request& req, httplib::Response& res, SiteState& state) {
    std::string user = signed_in_user(req);
    if (user.empty()) return send_json(res, {{"error", "not signed in"}}, 401);
    // With exceptions turned off, broken JSON gives a discarded value instead of a throw. That is
    // not an object either, so the next check answers 400 for both.
    app::Json in = app::Json::parse(req.body, nullptr, false);
    if (!in.is_object()) return send_json(res, {{"error", "expected a JSON object"}}, 400);
    app::Json rec = {{"page_id", app::get_str(in, "page_id")},
                     {"kind", app::get_str(in, "kind")},
                     {"file", app::get_str(in, "file")},
                     {"caption", app::get_str(in, "caption")},
                     {"collaborator", app::get_str(in, "collaborator")},
                     {"schedule", app::get_str(in, "schedule", "now")},
                     {"composer", app::get_str(in, "composer")},
                     {"user", user}};
    static const std::vector<std::string> kinds = {"reel", "video", "story", "image", "text"};
    if (std::find(kinds.begin(), kinds.end(), rec["kind"].get<std::string>()) == kinds.end())
        return send_json(res, {{"error", "unknown kind"}}, 400);
    // A missing schedule became "now" through the default above; an empty one does so here, so the
    // code below has one spelling for an immediate post.
    if (rec["schedule"] == "") rec["schedule"] = "now";
    const std::string schedule = rec["schedule"];
    Controls c = state.controls();
    if (schedule != "now") {
        if (!valid_stamp(schedule))
            return send_json(res, {{"error", "schedule must be YYYY-MM-DD HH:MM"}}, 400);
        // The limit loses its seconds: at 10:00:40 with a lead of 20 minutes it is 10:20, and a
        // post for 10:20 is accepted.
        std::string earliest = local_stamp(std::time(nullptr) +
                                           static_cast<std::time_t>(c.number("min_lead_min")) * 60);
        // Both are zero-padded local stamps, so text order is time order.
        if (schedule < earliest)
            return send_json(
                res,
                {{"error", "Choose a time at least " + std::to_string(c.number("min_lead_min")) +
                               " minutes from now."}},
                422);
    }
    // The switches come after the input checks, so a malformed request gets its own error even
    // with "refuse" on. This one wins over the two below, and nothing is recorded.
    if (c.flag("refuse"))
        return send_json(res, {{"error", "Something went wrong. Please try again later."}}, 409);
    // Nothing is recorded here either. The test stands before "confirm_lost", which therefore
    // matters only while "confirm" is on.
    if (!c.flag("confirm")) return send_json(res, {{"pending", true}}, 202);
    // The publication goes out, but the page answers as if it were still pending: the
    // composer never shows a confirmation for a post that is live.
    // The reply to a recorded publication is held this long (not scaled by "speed"), so
    // that a test can kill the browser between the record and the reply.
    const auto hold = [&] {
        if (long long ms = c.number("hold_reply_ms"); ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
    // The reply is the same as with "confirm" off, yet the post is recorded, so the sender cannot
    // tell the two cases apart by the answer.
    if (c.flag("confirm_lost")) {
        state.record(rec);
        hold();
        return send_json(res, {{"pending", true}}, 202);
    }
    app::Json publication = state.record(rec);
    hold();
    send_json(res, {{"ok", true}, {"publication", std::move(publication)}});
}

void not_here(const httplib::Request&, httplib::Response& res) {
    std::string body = fill("notice.html", {{"title", "Nothing here"},
                                            {"text",
                                             "Nothing at this address on the practice "
                                             "site."}});
    send_html(res, document("Nothing here", body, app::Json::object()), 404);
}

}  // namespace

// The handlers hold `state` by reference, so it must outlive the server.
void add_business_site(httplib::Server& server, SiteState& state) {
    // The query is not carried over, so home picks the account's first page whatever asset_id was
    // given here.
    server.Get(R"(/business/?)", [](const httplib::Request&, httplib::Response& res) {
        redirect(res, BIZ + "/latest/home");
    });
    server.Get(
        R"(/business/latest/home/?)",
        [&state](const httplib::Request& req, httplib::Response& res) { home(req, res, state); });
    server.Get(R"(/business/latest/(?:content_calendar|planner)/?)",
               [&state](const httplib::Request& req, httplib::Response& res) {
                   planner(req, res, state);
               });
    server.Get(R"(/business/latest/composer/?)",
               [&state](const httplib::Request& req, httplib::Response& res) {
                   composer(req, res, state, false);
               });
    server.Get(R"(/business/latest/reels_composer/?)",
               [&state](const httplib::Request& req, httplib::Response& res) {
                   composer(req, res, state, true);
               });
    server.Post("/business/api/publish",
                [&state](const httplib::Request& req, httplib::Response& res) {
                    publish(req, res, state);
                });
    // Must stay last: httplib takes the first pattern that matches in the order they were added,
    // so a GET route under /business/ added after this one would never be reached.
    server.Get(R"(/business/.*)", not_here);
}

}  // namespace sandbox
