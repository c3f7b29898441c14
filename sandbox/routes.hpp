// The request handlers of the practice site, grouped by the site they imitate.
#pragma once

namespace httplib {
class Server;
}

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
// The control addresses under "/__control" and the embedded files under "/__assets".
void add_control_routes(httplib::Server& server, SiteState& state);

}  // namespace sandbox
