// Where a Page shows what was posted to it: its own timeline on the main site
// (`/{page_id}`, reels also at `/{page_id}/reels`), Business Suite's lists of the Page's
// scheduled posts and of its stories, and the timeline and scheduled list through the
// Graph API imitation. All of them are made from the publications the composers recorded.
#include <httplib.h>

#include <chrono>
#include <string>

#include "app/json_util.hpp"
#include "html.hpp"
#include "http_util.hpp"
#include "platform/diagnostics.hpp"
#include "routes.hpp"
#include "site_state.hpp"

namespace sandbox {
namespace {

constexpr const char* JSON_TYPE = "application/json";
// How many of the newest posts the timeline and the lists show.
constexpr std::size_t NEWEST_SHOWN = 20;

long long now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string local_stamp_now(const SiteState& state) {
    const std::time_t t = std::time(nullptr) +
                          static_cast<std::time_t>(state.controls().number("clock_ahead_min")) * 60;
    const std::tm tm = platform::local_tm(t);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
    return buf;
}

// Whether a publication is live on its Page now: published at once (and older than the
// "page_show_delay_ms" switch), or scheduled for a time that has come.
bool live(const app::Json& pub, const std::string& stamp_now, long long delay_ms) {
    const std::string schedule = app::get_str(pub, "schedule", "now");
    if (schedule != "now") return schedule <= stamp_now;
    const long long at = pub.value("at_ms", 0LL);
    return now_ms() - at >= delay_ms;
}

bool scheduled_ahead(const app::Json& pub, const std::string& stamp_now) {
    const std::string schedule = app::get_str(pub, "schedule", "now");
    return schedule != "now" && schedule > stamp_now;
}

// The Page's publications that `keep` accepts, newest first, at most NEWEST_SHOWN.
template <class Keep>
std::vector<app::Json> newest(const SiteState& state, const std::string& page_id, Keep keep) {
    std::vector<app::Json> out;
    const app::Json all = state.publications();
    for (auto it = all.rbegin(); it != all.rend() && out.size() < NEWEST_SHOWN; ++it)
        if (app::get_str(*it, "page_id") == page_id && keep(*it)) out.push_back(*it);
    return out;
}

// GET /{page_id} and /{page_id}/reels: the newest posts, each an element with role
// "article" holding the Page's name, when it was posted and the caption.
void timeline(const httplib::Request& req, httplib::Response& res, const SiteState& state,
              bool reels_only) {
    const std::string user = signed_in_user(req);
    if (user.empty()) return redirect_to_login(req, res);
    const std::string id = req.matches[1].str();
    const std::string name = page_name_of(state, user, id);
    const std::string stamp = local_stamp_now(state);
    const long long delay = state.controls().scaled_ms("page_show_delay_ms");
    auto posts = newest(state, id, [&](const app::Json& p) {
        if (reels_only && app::get_str(p, "kind") != "reel") return false;
        return app::get_str(p, "kind") != "story" && live(p, stamp, delay);
    });
    std::string body = "<h1>" + html_escape(name) + "</h1>\n<nav><a href=\"/" + id +
                       "\">Posts</a> <a href=\"/" + id +
                       "/reels\">Reels</a></nav>\n<div role=\"feed\">\n";
    for (const auto& p : posts) {
        const std::string schedule = app::get_str(p, "schedule", "now");
        body += "<div role=\"article\" class=\"post\"><p class=\"author\">" + html_escape(name) +
                "</p><p class=\"time\"><a href=\"/" + id + "/posts/" +
                std::to_string(p.value("post_no", 0LL)) + "\">" +
                html_escape(schedule == "now" ? app::get_str(p, "at") : schedule) + "</a>" +
                "</p><div class=\"caption\">" + html_escape(app::get_str(p, "caption")) +
                "</div><p class=\"actions\">Like · Comment · Share</p></div>\n";
    }
    if (posts.empty()) body += "<p>No posts yet.</p>\n";
    body += "</div>\n";
    send_html(res, document(name, body, app::Json::object()));
}

// GET /business/latest/posts/scheduled_posts?asset_id=ID: the Page's scheduled posts as
// table rows (role "row"): caption, scheduled time, kind.
void scheduled_list(const httplib::Request& req, httplib::Response& res, const SiteState& state) {
    const std::string user = signed_in_user(req);
    if (user.empty()) return redirect_to_login(req, res);
    const std::string id = req.get_param_value("asset_id");
    const std::string stamp = local_stamp_now(state);
    auto posts = newest(state, id, [&](const app::Json& p) { return scheduled_ahead(p, stamp); });
    std::string body = "<h1>Scheduled posts</h1>\n<p>" +
                       html_escape(page_name_of(state, user, id)) +
                       "</p>\n<table>\n<thead><tr><th>Post</th><th>Scheduled for</th>"
                       "<th>Type</th></tr></thead>\n<tbody>\n";
    for (const auto& p : posts)
        body += "<tr role=\"row\"><td>" + html_escape(app::get_str(p, "caption")) + "</td><td>" +
                html_escape(app::get_str(p, "schedule")) + "</td><td>" +
                html_escape(app::get_str(p, "kind")) + "</td></tr>\n";
    body += "</tbody>\n</table>\n";
    if (posts.empty()) body += "<p>No scheduled posts.</p>\n";
    send_html(res, document("Scheduled posts", body, app::Json::object()));
}

// GET /business/latest/posts/stories?asset_id=ID: the Page's stories as table rows (role
// "row"): the name of the story's photo or video (a story has no caption), when it went
// out, its state. A story shows here once it is live, with the same delay switch as the
// timeline. With the "stories_list_names" switch off, a row shows a thumbnail in place of
// the name, as a list that shows no names would.
void stories_list(const httplib::Request& req, httplib::Response& res, const SiteState& state) {
    const std::string user = signed_in_user(req);
    if (user.empty()) return redirect_to_login(req, res);
    const std::string id = req.get_param_value("asset_id");
    const std::string stamp = local_stamp_now(state);
    const long long delay = state.controls().scaled_ms("page_show_delay_ms");
    auto stories = newest(state, id, [&](const app::Json& p) {
        return app::get_str(p, "kind") == "story" && live(p, stamp, delay);
    });
    std::string body = "<h1>Stories</h1>\n<p>" + html_escape(page_name_of(state, user, id)) +
                       "</p>\n<table>\n<thead><tr><th>Story</th><th>Published</th>"
                       "<th>Status</th></tr></thead>\n<tbody>\n";
    const bool names = state.controls().flag("stories_list_names");
    for (const auto& p : stories)
        body += "<tr role=\"row\"><td>" +
                (names ? html_escape(app::get_str(p, "file"))
                       : std::string("<img src=\"/avatar.svg\" alt=\"\" width=\"40\">")) +
                "</td><td>" + html_escape(app::get_str(p, "at")) + "</td><td>Active</td></tr>\n";
    body += "</tbody>\n</table>\n";
    if (stories.empty()) body += "<p>No stories yet.</p>\n";
    send_html(res, document("Stories", body, app::Json::object()));
}

// The Graph API's edges of a Page's posts: `published_posts` and `video_reels` (what is
// live, the reels only for the second) and `scheduled_posts`, each `{"data": [...]}` with
// `id` and `message` (reels: `description`), newest first.
void graph_posts(const httplib::Request& req, httplib::Response& res, const SiteState& state) {
    if (graph_token_expired(req, res)) return;
    const std::string id = req.matches[1].str();
    const std::string edge = req.matches[2].str();
    const std::string stamp = local_stamp_now(state);
    const long long delay = state.controls().scaled_ms("page_show_delay_ms");
    auto posts = newest(state, id, [&](const app::Json& p) {
        if (edge == "scheduled_posts") return scheduled_ahead(p, stamp);
        if (edge == "video_reels" && app::get_str(p, "kind") != "reel") return false;
        return app::get_str(p, "kind") != "story" && live(p, stamp, delay);
    });
    app::Json data = app::Json::array();
    long long n = 0;
    for (const auto& p : posts) {
        app::Json item = {{"id", id + "_" + std::to_string(++n)}};
        item[edge == "video_reels" ? "description" : "message"] = app::get_str(p, "caption");
        if (edge == "scheduled_posts") item["scheduled_for"] = app::get_str(p, "schedule");
        data.push_back(std::move(item));
    }
    res.set_content(app::Json{{"data", std::move(data)}}.dump(), JSON_TYPE);
}

}  // namespace

std::string page_name_of(const SiteState& state, const std::string& user, const std::string& id) {
    for (const auto& p : state.pages_of(user))
        if (p.id == id) return p.name;
    return "Page " + id;
}

void add_page_timeline(httplib::Server& server, SiteState& state) {
    server.Get(R"(/(\d+)/?)", [&state](const httplib::Request& req, httplib::Response& res) {
        timeline(req, res, state, false);
    });
    server.Get(R"(/(\d+)/reels/?)", [&state](const httplib::Request& req, httplib::Response& res) {
        timeline(req, res, state, true);
    });
    server.Get(R"(/business/latest/posts/scheduled_posts/?)",
               [&state](const httplib::Request& req, httplib::Response& res) {
                   scheduled_list(req, res, state);
               });
    server.Get(R"(/business/latest/posts/stories/?)",
               [&state](const httplib::Request& req, httplib::Response& res) {
                   stories_list(req, res, state);
               });
    server.Get(R"(/graph/v21\.0/(\d+)/(published_posts|scheduled_posts|video_reels))",
               [&state](const httplib::Request& req, httplib::Response& res) {
                   graph_posts(req, res, state);
               });
}

}  // namespace sandbox
