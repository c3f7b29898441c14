#include "app/sealed.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/test_support.hpp"

using testing_support::EnvGuard;

namespace {

struct SealedEnv {
    std::optional<std::string> sealed, www, business;
};

void apply(EnvGuard& env, const SealedEnv& e) {
    env.set("QUINT_SEALED", e.sealed);
    env.set("QUINT_WWW_ORIGIN", e.www);
    env.set("QUINT_BUSINESS_ORIGIN", e.business);
}

}  // namespace

TEST(Sealed, OnWhenAskedOrWhenEverySiteOriginGivenIsOnLoopback) {
    const std::string site = "http://127.0.0.1:4100";
    struct Case {
        SealedEnv env;
        bool sealed;
    } cases[] = {
        {{}, false},
        {{"1", {}, {}}, true},
        {{" 1 ", "https://www.facebook.com", {}}, true},  // asked for: the origins do not matter
        {{"0", site, site + "/business"}, false},         // "0" keeps it off
        {{{}, site, site + "/business"}, true},
        {{{}, "http://localhost:9000", {}}, true},  // one site given, on loopback
        {{{}, {}, "http://[::1]:9000/business"}, true},
        {{{}, site, "https://business.facebook.com"}, false},
        {{{}, "http://127.0.0.1.example.test", {}}, false},
        {{{}, "  ", "  "}, false},  // blank is not given
    };
    for (const auto& c : cases) {
        EnvGuard env;
        apply(env, c.env);
        EXPECT_EQ(app::sealed(), c.sealed)
            << c.env.sealed.value_or("-") << " " << c.env.www.value_or("-") << " "
            << c.env.business.value_or("-");
    }
}

TEST(Sealed, OnlyLoopbackNamesAndAddressesCount) {
    for (const char* host :
         {"localhost", "LOCALHOST", "127.0.0.1", "127.1.2.3", "127.255.255.255", "::1", "[::1]"})
        EXPECT_TRUE(app::is_loopback_host(host)) << host;
    for (const char* host : {"", "10.0.0.1", "128.0.0.1", "127.0.0", "127.0.0.1.1", "127.0.0.256",
                             "127.0.0.1.example.test", "localhost.example.test", "0.0.0.0",
                             "::", "1.1.1.1", "www.facebook.com", "127.0.0.01x"})
        EXPECT_FALSE(app::is_loopback_host(host)) << host;
}

TEST(Sealed, TheHostOfAnAddress) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://127.0.0.1:9/version.json", "127.0.0.1"},
        {"https://User@Drive.Google.com/x?y=1", "drive.google.com"},
        {"http://[::1]:8080/a", "::1"},
        {"//cdn.example.test/img.png", "cdn.example.test"},
        {"  http://localhost  ", "localhost"},
        {"1.1.1.1:53", "1.1.1.1"},
        {"http://a@b@127.0.0.1/", "127.0.0.1"},
        {"https://evil.test#@127.0.0.1", "evil.test"},
    };
    for (const auto& [url, host] : cases) EXPECT_EQ(app::url_host(url), host) << url;
}

TEST(Sealed, OutsideAddressesDefaultToARefusingLoopbackPortAndOthersAreRefused) {
    EnvGuard env;
    apply(env, {"0", {}, {}});
    EXPECT_EQ(app::outside_default("https://graph.facebook.com"), "https://graph.facebook.com");
    EXPECT_EQ(app::sealed_refusal("www.facebook.com"), "");

    apply(env, {"1", {}, {}});
    EXPECT_EQ(app::outside_default("https://graph.facebook.com"), "http://127.0.0.1:9");
    EXPECT_EQ(app::outside_default("https://x.test/v.json", "http://127.0.0.1:9/v.json"),
              "http://127.0.0.1:9/v.json");
    EXPECT_EQ(app::sealed_refusal("www.facebook.com"),
              "sealed: refusing to reach www.facebook.com (not loopback)");
    EXPECT_EQ(app::sealed_refusal("127.0.0.1"), "");
    EXPECT_EQ(app::sealed_refusal("localhost"), "");
}
