// The request handlers of the practice site, grouped by the site they imitate.
#pragma once

#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace sandbox {

class SiteState;

// The social network's main site: login, feed, reels, checkpoint, pages list, page creation.
void add_main_site(httplib::Server& server, SiteState& state);
// Business Suite under "/business": home, planner, the post, reel and story composers.
void add_business_site(httplib::Server& server, SiteState& state);
// Business Suite's insights, monetization and earnings pages (registered before the
// Business Suite routes, whose last one answers every other address under "/business").
void add_analytics_site(httplib::Server& server, SiteState& state);
// The Graph API's page figures under "/graph/v21.0" (followers and two daily insights).
void add_graph_site(httplib::Server& server);
// The Page's timeline on the main site ("/{page_id}", "/{page_id}/reels"), Business Suite's
// list of its scheduled posts and the Graph API's edges of its posts (registered before the
// main site's vanity addresses and Business Suite's catch-all).
void add_page_timeline(httplib::Server& server, SiteState& state);
// A post's own page ("/{page_id}/posts/{post_no}", linked from the timeline's time) with
// its comments and a comment box that comments as the person or as the Page (registered
// before the timeline).
void add_post_pages(httplib::Server& server, SiteState& state);
// The name of a Page of the signed-in user; "Page {id}" for one it does not have.
std::string page_name_of(const SiteState& state, const std::string& user, const std::string& id);
// Answers the Graph's error 190 for the practice site's expired token; true when it did.
bool graph_token_expired(const httplib::Request& req, httplib::Response& res);
// The control addresses under "/__control" and the embedded files under "/__assets".
void add_control_routes(httplib::Server& server, SiteState& state);

}  // namespace sandbox
