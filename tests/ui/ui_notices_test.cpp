// Settings › Notices in the real window: a webhook on a loopback receiver is saved (its
// address then shown only by its host), and "Send a test notice" says how each channel went.
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "support/test_support.hpp"
#include "ui_support.hpp"

using app::Json;
using namespace std::chrono_literals;

namespace {

class NoticesView : public ui_tests::WindowTest {};

}  // namespace

TEST_F(NoticesView, SaveAWebhookAndSendATestNotice) {
    httplib::Server receiver;
    std::mutex mu;
    std::vector<Json> got;
    receiver.Post("/hook/SECRETPART", [&](const httplib::Request& req, httplib::Response&) {
        std::lock_guard l(mu);
        got.push_back(Json::parse(req.body));
    });
    const int port = receiver.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serve([&] { receiver.listen_after_bind(); });
    while (!receiver.is_running()) std::this_thread::sleep_for(1ms);
    struct Stop {
        httplib::Server& s;
        std::thread& t;
        ~Stop() {
            s.stop();
            t.join();
        }
    } stop{receiver, serve};

    open_window({{"pages", Json::array()}, {"accounts", Json::array()}, {"theme", "dark"},
                 {"desktop_notify", false}});
    click("#tab-settings");
    ASSERT_TRUE(wait_js("!!document.getElementById('nt-save')"));
    const std::string hook = "http://127.0.0.1:" + std::to_string(port) + "/hook/SECRETPART";
    fill("#nt-webhook", "http://hooks.example.com/not-https");
    click("#nt-save");
    ASSERT_TRUE(wait_js("[...document.querySelectorAll('.note')].some((n) => "
                        "n.textContent.includes('https://'))"))
        << "a plain http address off this computer is refused by the control";
    fill("#nt-webhook", hook);
    fill("#nt-tg-chat", "-100123");
    fill("#nt-digest", "08:30");
    click("#nt-save");
    ASSERT_TRUE(wait_js("document.getElementById('nt-webhook').placeholder.includes('127.0.0.1')"));
    EXPECT_EQ(js("document.getElementById('nt-webhook').value").get<std::string>(), "");
    EXPECT_EQ(js("JSON.stringify(document.body.innerText).includes('SECRETPART')").get<bool>(),
              false);
    js("document.getElementById('nt-save').scrollIntoView({block: 'center'})");
    screenshots("notices-settings");

    click("#nt-test");
    ASSERT_TRUE(wait_js("!document.getElementById('nt-results').hidden", 30s));
    EXPECT_NE(text("#nt-results").find("✓ webhook: sent"), std::string::npos) << text("#nt-results");
    js("document.getElementById('nt-results').scrollIntoView({block: 'center'})");
    screenshots("notices-test");
    std::lock_guard l(mu);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["event"], "test");
    EXPECT_TRUE(page_errors().empty());
}
