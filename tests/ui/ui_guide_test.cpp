// The user guide walked in the window alone, against the practice site: add an account by
// a login in its browser and "✅ Fetch pages & finish", set up a page's reels, see the
// settings kept after a reload, and Run once until the practice site holds two reels.
#include <chrono>
#include <iostream>

#include "browser/login_flow.hpp"
#include "poster_support.hpp"
#include "support/test_support.hpp"
#include "ui_support.hpp"

using app::Json;
using namespace std::chrono_literals;
using poster_tests::site;

namespace {

class Guide : public ui_tests::WindowTest {};

int reels_of(const std::string& page_id) {
    int n = 0;
    for (const auto& p : site().published())
        if (p.value("page_id", "") == page_id && p.value("kind", "") == "reel") ++n;
    return n;
}

}  // namespace

TEST_F(Guide, AddAccountSetUpAReelPageAndRunOnce) {
    open_window({{"pages", Json::array()}, {"accounts", Json::array()}, {"theme", "dark"}});
    EXPECT_TRUE(wait_js("!document.getElementById('no-accounts').hidden"));

    // 1. Add an account: a browser opens for the login by hand, then the finish button.
    browser::set_login_window_watcher([](cdp::Browser&, cdp::Tab& login) {
        login.role("button", "Log in as Ayesha Khan").click();
    });
    click("#btn-add-account");
    fill("#add-label", "Ayesha Khan");
    screenshots("add-account");
    click("#add-start");
    ASSERT_TRUE(
        wait_js("document.getElementById('log').textContent.includes('login detected ✓')", 60s))
        << text("#log");
    EXPECT_EQ(text("#status"), "Login…");
    EXPECT_TRUE(js("[...document.querySelectorAll('#log .line.good')].some((l) => "
                   "l.textContent.includes('login detected ✓'))")
                    .get<bool>())
        << "success lines are green";
    click("#add-finish");
    ASSERT_TRUE(wait_js("document.querySelectorAll('#accounts li.page').length === 12", 60s))
        << text("#log");
    EXPECT_TRUE(wait_js("document.getElementById('status').textContent === 'Idle'"));
    EXPECT_EQ(text(".account-head .account-name"), "Ayesha Khan");
    EXPECT_EQ(text(".account-head .badge"), "ok");

    // 2. Open the first page, tick reels, type a folder of three clips, two posts per run.
    const std::string page_id =
        js("document.querySelector('#accounts li.page').dataset.id").get<std::string>();
    std::string folder;
    for (auto n : {"clip 1.mp4", "clip 2.mp4", "clip 3.mp4"})
        folder = std::filesystem::path(poster_tests::video_file(n)).parent_path().string();
    click("#accounts li.page[data-id='" + page_id + "'] .page-name");
    ASSERT_TRUE(wait_js("!document.getElementById('ed-body').hidden"));
    click("#kind-reel");
    click("#ed-enabled");
    fill("#ed-folder", folder);
    fill("#ed-per_day", "2");
    EXPECT_EQ(text("#ed-per_day-label"), "Reels per run") << "publishing at once counts per run";
    fill("#ed-gap", "1");
    EXPECT_TRUE(wait_js("!document.getElementById('ed-dirty').hidden"))
        << "unsaved changes are marked";
    screenshots("editor");
    click("#ed-save");
    ASSERT_TRUE(wait_js("document.getElementById('ed-dirty').hidden"));

    // 3. After a reload the page keeps its settings.
    reload();
    ASSERT_TRUE(wait_js("document.querySelectorAll('#accounts li.page').length === 12"));
    click("#accounts li.page[data-id='" + page_id + "'] .page-name");
    ASSERT_TRUE(wait_js("!document.getElementById('ed-body').hidden"));
    EXPECT_TRUE(js("document.getElementById('ed-enabled').checked").get<bool>());
    EXPECT_EQ(js("document.getElementById('ed-folder').value"), folder);
    EXPECT_EQ(js("document.getElementById('ed-per_day').value"), "2");

    // 4. Run once: the status goes from "Running once" to "Idle", the progress line moves.
    js(R"(window.__seen = new Set(); new MutationObserver(() => {
            window.__seen.add(document.getElementById('status').textContent + ' | ' + document.getElementById('progress').textContent);
          }).observe(document.getElementById('header'), {subtree: true, childList: true, characterData: true}); 0)");
    click("#btn-once");
    ASSERT_TRUE(wait_js("document.getElementById('status').textContent === 'Running once'", 10s));
    ASSERT_TRUE(
        wait_js("document.getElementById('progress').textContent.includes('next post on')", 120s))
        << text("#log");
    screenshots("run-in-progress");
    ASSERT_TRUE(wait_js("document.getElementById('status').textContent === 'Idle'", 180s))
        << text("#log");
    EXPECT_EQ(reels_of(page_id), 2) << site().published().dump();
    EXPECT_EQ(text("#progress"), "Last run: 2 posts made");
    const Json seen = js("[...window.__seen]");
    std::string all = seen.dump();
    EXPECT_NE(all.find("Running once | Accounts 0 of 1 done · 1 post made"), std::string::npos)
        << all;
    EXPECT_NE(all.find("next post on"), std::string::npos) << all;
    EXPECT_TRUE(
        wait_js("document.getElementById('log').textContent.includes('🔔 Run finished: 2 posted, 0 "
                "failed')"));

    // 5. Create a page from the account's menu: it is made in the account's browser, then
    // read into the tree.
    click("li.account[data-account='Ayesha_Khan'] summary");
    click("[data-act='create'][data-account='Ayesha_Khan']");
    fill("#create-names", "Lahore Bakes\n  \n");
    // The category is the user's to choose: offered, changed, and the one the page gets.
    EXPECT_EQ(js("document.getElementById('create-category').value").get<std::string>(),
              "Digital creator");
    fill("#create-category", "Restaurant");
    screenshots("create-pages-category");
    click("#create-go");
    ASSERT_TRUE(
        wait_js("document.getElementById('log').textContent.includes("
                "'■ Create pages done: 1 page(s) across 1 account(s).')",
                120s))
        << text("#log");
    EXPECT_TRUE(
        wait_js("[...document.querySelectorAll('#accounts .page-name')].some((b) => "
                "b.textContent === 'Lahore Bakes')"))
        << text("#accounts");
    EXPECT_TRUE(
        wait_js("document.getElementById('log').textContent.includes("
                "'category set: Restaurant')"))
        << text("#log");
    ASSERT_EQ(site().created_pages().size(), 1u);
    EXPECT_EQ(site().created_pages()[0]["category"], "Restaurant");
    EXPECT_EQ(page_errors(), std::vector<std::string>{});
}
