// The site check in the window, against the practice site with the reel composer's Share
// renamed: "Check site" raises the banner naming the step, lists the result per account
// and kind (with the capture's path), a bad site-texts.json shows why it was refused, and
// after a good one teaches the new label "Check again" passes and the banner goes. The
// setting that checks before the day's first run is in Settings.
#include <filesystem>
#include <fstream>

#include "app/paths.hpp"
#include "browser_support.hpp"
#include "poster_support.hpp"
#include "support/test_support.hpp"
#include "ui_support.hpp"

using app::Json;
using namespace std::chrono_literals;
using poster_tests::site;
namespace fs = std::filesystem;

namespace {

class SiteCheckWindow : public ui_tests::WindowTest {};

void write_texts(const std::string& text) {
    std::ofstream(app::DATA_DIR() / "site-texts.json", std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

TEST_F(SiteCheckWindow, TheBannerTheResultsPerKindAndARefusedTextsFile) {
    testing_support::TempDir dir;
    const fs::path titles = dir / "titles.txt";
    std::ofstream(titles) << "A line for the check\n";
    const std::string folder =
        fs::path(poster_tests::video_file("clip 1.mp4")).parent_path().string();
    const std::string page_id = open_practice_reels(folder, 1);
    api->cfg().update([&](Json& c) {
        c["pages"][0]["text_enabled"] = true;
        c["pages"][0]["text_titles_file"] = titles.string();
    });
    fs::remove(app::DATA_DIR() / "site-texts.json");
    fs::remove_all(app::DATA_DIR() / "site-check");
    reload();
    site().set("rename", "reel:Share=Go live");

    ASSERT_TRUE(wait_js("!!document.getElementById('btn-check-site')"));
    EXPECT_TRUE(js("document.getElementById('site-banner').hidden").get<bool>());
    click("#btn-check-site");
    ASSERT_TRUE(
        wait_js("document.getElementById('site-banner-text').textContent.includes("
                "\"'Share' step was not found\")",
                180s))
        << text("#log");
    ASSERT_TRUE(wait_js("document.getElementById('status').textContent === 'Idle'", 60s));
    const std::string banner = text("#site-banner-text");
    EXPECT_EQ(banner.rfind("The site changed: the reel composer's 'Share' step was not found", 0),
              0u)
        << banner;
    EXPECT_NE(banner.find("Go live"), std::string::npos) << "the page's buttons are named";
    // One line per account and kind: the reel failed with its capture, the text post is ok.
    ASSERT_TRUE(wait_js("document.querySelectorAll('#site-check-results li').length === 2"))
        << text("#site-check-results");
    const std::string reel = text("#site-check-results li[data-kind='reel']");
    EXPECT_NE(reel.find("Ayesha · reel: The site changed"), std::string::npos) << reel;
    EXPECT_NE(reel.find("capture: "), std::string::npos) << reel;
    EXPECT_TRUE(js("document.querySelector(\"#site-check-results li[data-kind='reel']\")"
                   ".classList.contains('tone-red')")
                    .get<bool>());
    EXPECT_EQ(text("#site-check-results li[data-kind='text']"), "Ayesha · text: ok");
    EXPECT_TRUE(site().published().empty()) << "the check publishes nothing";
    screenshots("site-check-failed");

    // A bad site-texts.json: its reason is shown, the built-in table is used.
    write_texts(R"({"reel": {"shre": ["Go live"]}})");
    ASSERT_TRUE(wait_js("!document.getElementById('site-texts-note').hidden", 15s));
    const std::string note = text("#site-texts-note");
    EXPECT_NE(note.find("shre"), std::string::npos) << note;
    EXPECT_NE(note.find("site-texts.json"), std::string::npos) << note;
    screenshots("site-texts-refused");

    // The new label taught: the next check passes and the banner goes.
    write_texts(R"({"reel": {"share": ["Go live"]}})");
    ASSERT_TRUE(wait_js("document.getElementById('site-texts-note').hidden", 15s));
    click("#btn-recheck-site");
    ASSERT_TRUE(
        wait_js("document.getElementById('site-banner').hidden && "
                "document.getElementById('status').textContent === 'Idle'",
                180s))
        << text("#log");
    EXPECT_TRUE(js("document.getElementById('site-check-results').hidden").get<bool>());
    EXPECT_TRUE(site().published().empty());

    // The setting that checks before the day's first scheduled run.
    click("#tab-settings");
    ASSERT_TRUE(wait_js("!!document.getElementById('set-check-site-first')"));
    js("document.getElementById('set-check-site-first').scrollIntoView()");
    click("#set-check-site-first");
    ASSERT_TRUE(wait_js("document.getElementById('set-check-site-first').checked"))
        << js("document.activeElement && document.activeElement.id").dump();
    EXPECT_TRUE(browser_tests::wait_until(
        [&] {
            return api->cfg().read(
                [](const Json& c) { return c.value("check_site_first", false); });
        },
        10s));
    screenshots("settings-check-site-first");
    fs::remove(app::DATA_DIR() / "site-texts.json");
    (void)page_id;
    EXPECT_EQ(page_errors(), std::vector<std::string>{});
}
