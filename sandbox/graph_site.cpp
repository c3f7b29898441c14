// A small imitation of the Graph API under "/graph/v21.0" for pages kept with an access
// token: the follower count and the two daily insight metrics (the Page's posts are in
// page_timeline.cpp). The token "EXPIRED-PRACTICE-TOKEN"
// gets the Graph's error 190; any other token reads made-up figures derived from the page id.
#include <httplib.h>

#include <string>

#include "routes.hpp"

namespace sandbox {

namespace {

constexpr const char* JSON_TYPE = "application/json";

long long seed_of(const std::string& page_id) {
    long long n = 0;
    for (char c : page_id) n = (n * 31 + (c - '0')) % 100000;
    return n;
}

}  // namespace

bool graph_token_expired(const httplib::Request& req, httplib::Response& res) {
    if (req.get_param_value("access_token") != "EXPIRED-PRACTICE-TOKEN") return false;
    res.status = 400;
    res.set_content(
        R"({"error": {"message": "Error validating access token: Session has expired.", "type": "OAuthException", "code": 190}})",
        JSON_TYPE);
    return true;
}

void add_graph_site(httplib::Server& server) {
    server.Get(R"(/graph/v21\.0/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        if (graph_token_expired(req, res)) return;
        const std::string id = req.matches[1].str();
        const long long n = seed_of(id);
        res.set_content("{\"id\": \"" + id +
                            "\", \"followers_count\": " + std::to_string(1000 + n % 9000) +
                            ", \"fan_count\": " + std::to_string(900 + n % 9000) + "}",
                        JSON_TYPE);
    });
    server.Get(R"(/graph/v21\.0/(\d+)/insights)", [](const httplib::Request& req,
                                                     httplib::Response& res) {
        if (graph_token_expired(req, res)) return;
        const std::string metric = req.get_param_value("metric");
        if (metric != "page_post_engagements" && metric != "page_video_views") {
            res.status = 400;
            res.set_content(
                R"({"error": {"message": "(#100) The value must be a valid insights metric", "code": 100}})",
                JSON_TYPE);
            return;
        }
        const long long n = seed_of(req.matches[1].str()) + (metric == "page_video_views" ? 7 : 0);
        res.set_content(
            "{\"data\": [{\"name\": \"" + metric +
                "\", \"period\": \"day\", \"values\": [{\"value\": " + std::to_string(n % 50) +
                "}, {\"value\": " + std::to_string(n % 300) + "}]}]}",
            JSON_TYPE);
    });
}

}  // namespace sandbox
