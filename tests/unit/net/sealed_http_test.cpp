// Sealed mode in the network utilities: nothing but loopback is asked, and a missing
// override fails at once with its reason.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "loopback.hpp"
#include "net/graph.hpp"
#include "net/http.hpp"
#include "net/ip_rotation.hpp"
#include "net/tcp_probe.hpp"
#include "net/updater.hpp"
#include "support/test_support.hpp"

using testing::HasSubstr;
using testing_support::EnvGuard;
using namespace std::chrono_literals;

namespace {

std::string error_of(const std::string& url) {
    try {
        net::http_get(url);
    } catch (const net::HttpError& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace

TEST(SealedHttp, AHostOffLoopbackIsRefusedWithItsReasonAndLoopbackIsServed) {
    net_test::Loopback web;
    web.server.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("hi", "text/plain");
    });
    // A loopback answer that sends the client on to a host off this machine.
    web.server.Get("/away", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("https://www.example.invalid/x?access_token=SECRET");
    });
    web.server.Get("/near", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/hello");
    });
    web.start();
    EnvGuard env("QUINT_SEALED", "1");
    env.set("https_proxy", "http://proxy.example.invalid:3128");  // never used while sealed
    env.set("http_proxy", "http://proxy.example.invalid:3128");

    // Names and addresses that no test may reach: reserved ones, in case a refusal failed.
    for (const char* url : {"https://www.example.invalid/", "http://192.0.2.1:80/x",
                            "https://127.0.0.1.example.invalid/", "http://[::ffff:192.0.2.1]/"}) {
        const std::string why = error_of(url);
        EXPECT_THAT(why, HasSubstr("sealed: refusing to reach ")) << url;
        EXPECT_THAT(why, HasSubstr(" (not loopback)")) << url;
    }
    EXPECT_EQ(error_of("https://www.example.invalid/x?access_token=SECRET"),
              "GET https://www.example.invalid/x?access_token=***: sealed: refusing to reach "
              "www.example.invalid (not loopback)");

    EXPECT_EQ(net::http_get(web.base() + "/hello").body, "hi");
    EXPECT_EQ(net::http_get(web.base() + "/near").body, "hi");
    const std::string redirected = error_of(web.base() + "/away");
    EXPECT_THAT(redirected,
                HasSubstr("redirect refused: sealed: refusing to reach www.example.invalid"));
    EXPECT_THAT(redirected, testing::Not(HasSubstr("SECRET")));
}

TEST(SealedHttp, EveryOutsideAddressDefaultsToLoopbackAndTheProbeRefusesOthers) {
    EnvGuard env("QUINT_SEALED", "1");
    for (const char* name : {"QUINT_UPDATE_URL", "QUINT_DRIVE_DOWNLOAD_URL", "QUINT_GRAPH_ORIGIN",
                             "QUINT_IP_ECHO_URLS", "QUINT_IP_INFO_URL"})
        env.set(name, std::nullopt);
    EXPECT_EQ(net::UPDATE_URL(), "http://127.0.0.1:9/version.json");
    EXPECT_EQ(net::DRIVE_DOWNLOAD_URL(), "http://127.0.0.1:9/download");
    EXPECT_EQ(net::GRAPH(), "http://127.0.0.1:9/" + std::string(net::GRAPH_VERSION));
    EXPECT_EQ(net::IP_ECHO_URLS(), std::vector<std::string>{"http://127.0.0.1:9"});
    EXPECT_EQ(net::IP_INFO_URL(), "http://127.0.0.1:9");
    // The refusing default fails at once, as a transport failure.
    EXPECT_THAT(error_of(net::UPDATE_URL()), HasSubstr("GET http://127.0.0.1:9/version.json: "));

    // The connectivity probe reaches a loopback listener and refuses any other host unasked.
    net_test::Loopback web;
    web.start();
    const int port = std::stoi(web.base().substr(web.base().rfind(':') + 1));
    EXPECT_TRUE(net::tcp_probe("127.0.0.1", port, 2s));
    EXPECT_FALSE(net::tcp_probe("www.example.invalid", 443, 2s));
    EXPECT_FALSE(net::tcp_probe("192.0.2.1", 53, 2s));
}
