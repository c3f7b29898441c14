// IP rotation against a pseudo-terminal modem and echo endpoints on loopback, on a fake clock.
#include "net/ip_rotation.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "fake_modem.hpp"
#include "loopback.hpp"

using namespace std::chrono_literals;
using app::Json;

namespace {

// Echo endpoints: the first refuses connections, the second answers 503, the third gives
// the address of the moment; the lookup answers with a city and a country (or fails).
class Rotation : public ::testing::Test {
  protected:
    void SetUp() override {
        web.server.Get("/busy", [](const httplib::Request&, httplib::Response& res) {
            res.status = 503;
            res.set_content("Service Unavailable", "text/plain");
        });
        web.server.Get("/ip", [this](const httplib::Request&, httplib::Response& res) {
            // n is the number of earlier requests, so counting starts at 0. With new_from_look =
            // 3, requests 0, 1 and 2 get the old address and request 3 the new one; with the
            // default 0 the new address is there from the start.
            const int n = looks++;
            res.set_content(n < new_from_look ? "198.51.100.1\n" : "203.0.113.7\n", "text/plain");
        });
        web.server.Get(
            R"(/json/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
                {
                    std::lock_guard lock(mu);
                    lookups.push_back(req.matches[1].str() + "?" + req.get_param_value("fields"));
                }
                // The request is recorded before this choice, so a failing lookup is still
                // counted.
                if (lookup_fails)
                    res.status = 500;
                else
                    res.set_content(R"({"status":"success","city":"Lahore","country":"Pakistan"})",
                                    "application/json");
            });
        web.start();
        // The order matters: a refused connection and a 503 come before the working endpoint, so
        // each address the tests obtain from this list has first passed both failures.
        setenv("QUINT_IP_ECHO_URLS",
               (net_test::refused_url() + "," + web.base() + "/busy," + web.base() + "/ip").c_str(),
               1);
        setenv("QUINT_IP_INFO_URL", web.base().c_str(), 1);
    }
    void TearDown() override {
        unsetenv("QUINT_IP_ECHO_URLS");
        unsetenv("QUINT_IP_INFO_URL");
    }
    // Runs a rotation on the fake clock, so that waits are recorded instead of slept, and with a
    // fixed port list in place of the machine's real ports.
    net::RotateResult rotate_with(std::vector<std::string> ports) {
        net::RotationDeps deps;
        deps.clock = &clock;
        deps.list_ports = [ports] { return ports; };
        return net::rotate([this](std::string_view l) { logged.emplace_back(l); }, deps);
    }

    net_test::Loopback web;
    // Atomic because the server's threads count here while handling requests.
    std::atomic<int> looks{0};
    int new_from_look = 0;  // the echo's answer changes from this look on
    bool lookup_fails = false;
    std::mutex mu;  // guards lookups
    std::vector<std::string> lookups;
    app::FakeClock clock;
    std::vector<std::string> logged;
};

const char* NO_MODEM =
    "  no 4G modem found — IP rotation needs mobile data (a 4G dongle / USB tether). On WiFi, use "
    "proxies instead.";

}  // namespace

TEST_F(Rotation, CurrentIpSkipsFailingEndpointsAndLooksUpTheAddress) {
    const auto now = net::current_ip();
    EXPECT_EQ(now.ip, "203.0.113.7") << "trimmed, after a refused and a 503 endpoint";
    EXPECT_EQ(now.info["city"], "Lahore");
    // Comparing the whole list also shows that the address was looked up exactly once.
    EXPECT_EQ(lookups,
              std::vector<std::string>{"203.0.113.7?status,country,city,isp,proxy,hosting"});

    // With the busy endpoint alone there is no address left to find, and the info must then be an
    // empty object.
    setenv("QUINT_IP_ECHO_URLS", (web.base() + "/busy").c_str(), 1);
    const auto none = net::current_ip();
    EXPECT_FALSE(none.ip) << "an error page is no address";
    EXPECT_EQ(none.info, Json::object());
}

TEST_F(Rotation, NoPortsLogsTheNoModemLineWithoutWaiting) {
    const auto r = rotate_with({});
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(r.ip, "203.0.113.7");
    EXPECT_EQ(logged, (std::vector<std::string>{"  current IP: 203.0.113.7", NO_MODEM}));
    // Without a modem there is nothing to wait for, so the clock must not have moved.
    EXPECT_EQ(clock.slept(), 0ms);
}

TEST_F(Rotation, TheModemIsFoundPastAnErrorPortAndTheNewAddressSeenOnTheThirdLook) {
    net_test::FakeModem refusing("ERROR");
    net_test::FakeModem modem("OK");
    new_from_look = 3;  // look 0 is before rotating; looks 1, 2 and 3 follow it
    // The missing port comes first and the refusing one second, so the search has to survive both
    // a failed open and an ERROR answer to reach the modem.
    const auto r = rotate_with({"/dev/quint-no-such-port", refusing.port(), modem.port()});
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.ip, "203.0.113.7");
    // Waits for three commands, because the program does not read the answers to the last two and
    // may return before they arrive.
    EXPECT_EQ(modem.commands(3), (std::vector<std::string>{"AT", "AT+CFUN=0", "AT+CFUN=1"}));
    // No wait is needed here: the fake modem records a command before answering it, and the
    // program moved on only after that answer.
    EXPECT_EQ(refusing.commands(), std::vector<std::string>{"AT"});
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "  current IP: 198.51.100.1",
                          "  4G modem on " + modem.port() + " — reconnecting data for a new IP...",
                          "  new IP: 203.0.113.7  (Lahore, Pakistan)"}));
    // The two 400 ms waits are the probes of the ports that opened; the missing port adds none.
    // Then 4 s and 2 s go with the modem commands, and three waits of 4 s come before looks 1, 2
    // and 3.
    EXPECT_EQ(clock.sleeps(), (std::vector<app::Duration>{400ms, 400ms, 4s, 2s, 4s, 4s, 4s}));
}

TEST_F(Rotation, AFailedLookupAndAnAddressThatNeverChanges) {
    net_test::FakeModem modem("OK");
    // Look 0 is taken before rotating and look 1 still gives the old address, so the change is
    // seen on look 2.
    new_from_look = 2;
    lookup_fails = true;
    auto r = rotate_with({modem.port()});
    EXPECT_TRUE(r.changed);
    // A failed lookup leaves city and country empty but does not undo the change of address.
    EXPECT_EQ(logged.back(), "  new IP: 203.0.113.7  (, )");

    logged.clear();
    // The fake clock keeps adding up over both rotations, so the second is measured as a
    // difference.
    const auto before = clock.slept();
    // The echo has already switched, so this rotation starts and ends with the same address and
    // runs until its time is up.
    r = rotate_with({modem.port()});
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(r.ip, "203.0.113.7");
    EXPECT_EQ(logged.back(),
              "  IP did not change yet (still reconnecting, or carrier reused the IP).");
    // 0.4 s probe and 6 s of commands, then looks every 4 s until 75 s have passed.
    EXPECT_EQ(clock.slept() - before, 400ms + 6s + 19 * 4s);
}

TEST(RotateModem, AWriteErrorIsLoggedAndReportedFalse) {
    app::FakeClock clock;
    std::vector<std::string> logged;
    net::RotationDeps deps;
    deps.clock = &clock;
    // The port cannot be opened, and this has to come back as false with a log line, not as an
    // exception.
    EXPECT_FALSE(net::rotate_modem(
        "/dev/quint-no-such-port", [&](std::string_view l) { logged.emplace_back(l); }, deps));
    ASSERT_EQ(logged.size(), 1u);
    // Only the start is compared, which leaves the wording of the cause after the port name open.
    EXPECT_TRUE(logged[0].starts_with("  modem rotate error: /dev/quint-no-such-port"))
        << logged[0];
}
