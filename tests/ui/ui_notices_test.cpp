// Settings › Notices in the real window: a webhook on a loopback receiver is saved (its
// address then shown only by its host), and "Send a test notice" says how each channel went.

#include <chrono>
#include <mutex>
#include <thread>

#include "support/test_support.hpp"
#include "ui_support.hpp"
#include "unit/net/loopback.hpp"

using app::Json;
using namespace std::chrono_literals;

namespace {

// Drives the settings form from the window's side and checks both ends: what the page displays and
// what a local HTTP server receives. An address that must be refused is tried first, then a good
// one is saved, and the test button comes last because it sends to the saved address. The
// receiver's handler and the test body share the list of received bodies under one mutex.
class NoticesView : public ui_tests::WindowTest {};

}  // namespace

TEST_F(NoticesView, SaveAWebhookAndSendATestNotice) {
    net_test::Loopback receiver_site;
    httplib::Server& receiver = receiver_site.server;
    std::mutex mu;
    std::vector<Json> got;
    // httplib runs handlers on its own threads, hence the lock around the push. The route is
    // registered before the server starts, so no request can arrive and find it absent.
    receiver.Post("/hook/SECRETPART", [&](const httplib::Request& req, httplib::Response&) {
        std::lock_guard l(mu);
        got.push_back(Json::parse(req.body));
    });
    receiver_site.start();
    const std::string base = receiver_site.base();

    open_window({{"pages", Json::array()},
                 {"accounts", Json::array()},
                 {"theme", "dark"},
                 {"desktop_notify", false}});
    click("#tab-settings");
    ASSERT_TRUE(wait_js("!!document.getElementById('nt-save')"));
    const std::string hook = base + "/hook/SECRETPART";
    fill("#nt-webhook", "http://hooks.example.com/not-https");
    click("#nt-save");
    ASSERT_TRUE(
        wait_js("[...document.querySelectorAll('.note')].some((n) => "
                "n.textContent.includes('https://'))"))
        << "a plain http address off this computer is refused by the control";
    // This address is plain http as well, but it is on loopback, so the save must accept it where
    // it refused the one before.
    fill("#nt-webhook", hook);
    fill("#nt-tg-chat", "-100123");
    fill("#nt-digest", "08:30");
    click("#nt-save");
    ASSERT_TRUE(wait_js("document.getElementById('nt-webhook').placeholder.includes('127.0.0.1')"));
    // innerText leaves out what is typed in inputs, so the field's value needs its own check
    // beside the search of the page's text.
    EXPECT_EQ(js("document.getElementById('nt-webhook').value").get<std::string>(), "");
    EXPECT_EQ(js("JSON.stringify(document.body.innerText).includes('SECRETPART')").get<bool>(),
              false);
    js("document.getElementById('nt-save').scrollIntoView({block: 'center'})");
    screenshots("notices-settings");

    click("#nt-test");
    ASSERT_TRUE(wait_js("!document.getElementById('nt-results').hidden", 30s));
    EXPECT_NE(text("#nt-results").find("✓ webhook: sent"), std::string::npos)
        << text("#nt-results");
    js("document.getElementById('nt-results').scrollIntoView({block: 'center'})");
    screenshots("notices-test");
    std::lock_guard l(mu);
    // Exactly one body means that neither of the two saves posted anything; the assertion also
    // guards got[0] below.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["event"], "test");
    EXPECT_TRUE(page_errors().empty());
}
