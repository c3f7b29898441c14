// Graph API page statistics against a loopback Graph: figures, error lines, and a token
// that never shows in any output.
#include "net/graph.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "loopback.hpp"
#include "net/http.hpp"
#include "sandbox/practice_site.hpp"

using app::Json;

namespace {

// Runs the page statistics and page post queries over real HTTP, so request building, parsing and
// error handling are all exercised. The fixture points QUINT_GRAPH_ORIGIN at its own server; a
// test fills the answer table, calls stats(), then compares the returned figures, the logged lines
// and the recorded requests. The two practice site tests use that site as the origin instead and
// manage the variable themselves. The variable belongs to the whole process, so it has to be set
// before a query and removed afterwards.
const std::string TOKEN = "EAAGtok3nSECRET";

struct Answer {
    int status = 200;
    std::string type = "application/json";
    std::string body;
};

// Answers by route ("page", "page_post_engagements", "page_video_views"), records what was asked.
class Graph : public ::testing::Test {
  protected:
    void SetUp() override {
        // The pattern fixes the API version and a numeric id, so a request for another version or
        // a malformed id gets no prepared answer and is not recorded.
        web.server.Get(R"(/v21\.0/(\d+)(/insights)?)", [this](const httplib::Request& req,
                                                              httplib::Response& res) {
            // The second group matches only for an insights request, where the metric parameter
            // becomes the key; a plain page request has no such group and is keyed "page".
            const std::string route =
                req.matches[2].length() ? req.get_param_value("metric") : "page";
            std::lock_guard lock(mu);
            // An insights request has a period and a page request has fields, so joining the two
            // without a separator still reads well: "page" + " " + "" +
            // "followers_count,fan_count" + " token". The token is noted only as present or not,
            // which keeps its value out of failure output.
            asked.push_back(route + " " + req.get_param_value("period") +
                            req.get_param_value("fields") + " " +
                            (req.get_param_value("access_token") == TOKEN ? "token" : "no token"));
            // A route the test did not prepare answers 200 with an empty list, so a test sets up
            // only the routes it is about.
            const Answer a = answers.count(route)
                                 ? answers[route]
                                 : Answer{200, "application/json", R"({"data": []})"};
            res.status = a.status;
            res.set_content(a.body, a.type);
        });
        web.start();
        // The port is known only once start() has bound it, so the origin is set after that.
        setenv("QUINT_GRAPH_ORIGIN", web.base().c_str(), 1);
    }
    void TearDown() override { unsetenv("QUINT_GRAPH_ORIGIN"); }
    Json stats(const std::string& token = TOKEN) {
        return net::get_page_analytics("123", token,
                                       [this](std::string_view l) { logged.emplace_back(l); });
    }
    void expect_no_token() {
        for (const auto& l : logged) EXPECT_EQ(l.find(TOKEN), std::string::npos) << l;
    }

    net_test::Loopback web;
    std::mutex mu;  // guards answers and asked
    std::map<std::string, Answer> answers;
    std::vector<std::string> asked;
    std::vector<std::string> logged;
};

}  // namespace

TEST_F(Graph, FiguresFromFollowersAndTheLastInsightValue) {
    // A zero followers_count gives way to fan_count, hence 120 and not 0.
    answers["page"] = {200, "application/json",
                       R"({"followers_count": 0, "fan_count": 120, "id": "123"})"};
    // Two daily values are given so that the last one, 7, can be told from the first (3) and the
    // sum (10).
    answers["page_post_engagements"] = {200, "application/json",
                                        R"({"data": [{"values": [{"value": 3}, {"value": 7}]}]})"};
    EXPECT_EQ(stats(), Json::parse(R"({"followers": 120, "engagement": 7})"))
        << "empty data leaves video_views absent";
    EXPECT_TRUE(logged.empty());
    EXPECT_EQ(asked, (std::vector<std::string>{"page followers_count,fan_count token",
                                               "page_post_engagements day token",
                                               "page_video_views day token"}));
}

TEST_F(Graph, GraphErrorsAreLoggedPerFigureAndTheOthersStillAsked) {
    // The error text quotes the token itself, so the masking has to cover what the server sends
    // back as well as the request address.
    answers["page"] = {
        400, "application/json",
        R"({"error": {"message": "Invalid OAuth access token - Cannot parse access token EAAGtok3nSECRET", "code": 190}})"};
    answers["page_post_engagements"] = {200, "text/html",
                                        "<!doctype html><html><body>Log in</body></html>"};
    // An error object with nothing in it still counts as an error; the code is then shown as "?"
    // and the message as "Unknown error".
    answers["page_video_views"] = {200, "application/json", R"({"error": {}})"};
    EXPECT_EQ(stats(), Json::object());
    EXPECT_EQ(
        logged,
        (std::vector<std::string>{
            "  followers: FB error 190: Invalid OAuth access token - Cannot parse access token ***",
            "  page_post_engagements (day): Non-JSON response (HTTP 200)",
            "  page_video_views (day): FB error ?: Unknown error"}));
    EXPECT_EQ(asked.size(), 3u);
    expect_no_token();
}

TEST_F(Graph, TransportFailuresReachTheCallerWithoutTheToken) {
    // A failing status without JSON is thrown, unlike the HTML page with status 200 above, which
    // is only logged.
    answers["page"] = {502, "text/html", "<html>Bad gateway</html>"};
    try {
        stats();
        FAIL() << "an HTTP error without JSON reaches the caller";
    } catch (const net::HttpStatusError& e) {
        EXPECT_EQ(e.status(), 502);
        EXPECT_EQ(std::string(e.what()).find(TOKEN), std::string::npos) << e.what();
        // Finding the masked parameter proves that the message still carries the address, so the
        // check before it does not pass merely because the address was left out.
        EXPECT_NE(std::string(e.what()).find("access_token=***"), std::string::npos) << e.what();
    }
    // Replaces the origin set by SetUp() for the rest of this test; TearDown() removes it either
    // way.
    setenv("QUINT_GRAPH_ORIGIN", net_test::refused_url().c_str(), 1);
    try {
        stats();
        FAIL() << "no connection reaches the caller";
    } catch (const net::HttpError& e) {
        EXPECT_EQ(std::string(e.what()).find(TOKEN), std::string::npos) << e.what();
    }
}

TEST_F(Graph, BrowserPagesAndEmptyTokensAskNothing) {
    EXPECT_EQ(stats("browser"), Json::object());
    EXPECT_EQ(stats(""), Json::object());
    EXPECT_TRUE(asked.empty());
}

TEST(GraphPracticeSite, ThePracticeGraphGivesEveryFigureAndRefusesAnExpiredToken) {
    sandbox::PracticeSite site;
    site.start(0);
    setenv("QUINT_GRAPH_ORIGIN", (site.origin() + "/graph").c_str(), 1);
    std::vector<std::string> logged;
    auto log = [&](std::string_view l) { logged.emplace_back(l); };
    const Json figures = net::get_page_analytics("610000000000001", "practice", log);
    EXPECT_TRUE(figures["followers"].is_number());
    EXPECT_TRUE(figures["engagement"].is_number());
    EXPECT_TRUE(figures["video_views"].is_number());
    EXPECT_TRUE(logged.empty());
    EXPECT_EQ(net::get_page_analytics("610000000000001", "EXPIRED-PRACTICE-TOKEN", log),
              Json::object());
    // All three lines come from the second call, one per figure, since the log was empty after the
    // first.
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_EQ(logged[0],
              "  followers: FB error 190: Error validating access token: Session has expired.");
    unsetenv("QUINT_GRAPH_ORIGIN");
}

TEST(GraphPracticeSite, APagesPublishedReelAndScheduledPostsAreReadByEdge) {
    sandbox::PracticeSite site;
    site.start(0);
    setenv("QUINT_GRAPH_ORIGIN", (site.origin() + "/graph").c_str(), 1);
    httplib::Client cli("127.0.0.1", site.port());
    const httplib::Headers h = {{"Cookie", "c_user=100001"}};
    // ASSERT_EQ needs a function returning void, and on failure it leaves only this lambda, not
    // the test.
    auto publish = [&](const std::string& kind, const std::string& caption,
                       const std::string& schedule) {
        Json p = {{"page_id", "610000000000001"},
                  {"kind", kind},
                  {"caption", caption},
                  {"schedule", schedule}};
        ASSERT_EQ(cli.Post("/business/api/publish", h, p.dump(), "application/json")->status, 200);
    };
    // Two hours ahead, written as local time to the minute, so the third post is still waiting
    // when the lists are read.
    std::time_t t = std::time(nullptr) + 7200;
    char later[32];
    std::strftime(later, sizeof later, "%Y-%m-%d %H:%M", std::localtime(&t));
    publish("reel", "A reel", "now");
    publish("image", "A photo", "now");
    publish("video", "Planned", later);
    using V = std::vector<std::string>;
    // The newest post comes first, a reel is listed among the published posts too, and the planned
    // video is absent.
    EXPECT_EQ(net::page_post_texts("610000000000001", "practice", "published_posts"),
              (V{"A photo", "A reel"}));
    EXPECT_EQ(net::page_post_texts("610000000000001", "practice", "video_reels"), V{"A reel"});
    EXPECT_EQ(net::page_post_texts("610000000000001", "practice", "scheduled_posts"), V{"Planned"});
    // Here a Graph error is thrown, whereas the statistics log it and return an empty object.
    EXPECT_THROW(
        net::page_post_texts("610000000000001", "EXPIRED-PRACTICE-TOKEN", "published_posts"),
        net::UploadError);
    EXPECT_THROW(net::page_post_texts("610000000000001", "browser", "published_posts"),
                 net::UploadError);
    unsetenv("QUINT_GRAPH_ORIGIN");
}
