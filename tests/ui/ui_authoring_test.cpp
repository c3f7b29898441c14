// Authoring in the real window: a Page's own time zone and the evergreen and first-comment
// fields in the editor, the calendar with two Pages in two zones, and a caption with
// variants in the queue.
#include <filesystem>
#include <fstream>

#include "sandbox/sample_media.hpp"
#include "support/test_support.hpp"
#include "ui_support.hpp"

using app::Json;

namespace {

// Drives one window through the path of a Page's authoring settings: from the stored configuration
// into the editor, back through a save, then out to the queue and the calendar. The fixture builds
// the Page settings and takes pictures of the editor's lower end; the test does the clicking and
// checking. The steps share the window and its saved state, so their order matters: the zone saved
// last in the editor is the one the calendar is checked against.
class Authoring : public ui_tests::WindowTest {
  protected:
    // The editor scrolled to its last fields, saved at both window sizes.
    void screenshots_at_bottom(const std::string& name) {
        const auto dir = std::filesystem::path(QUINT_BINARY_DIR) / "ui-screenshots";
        for (auto [w, h] : {std::pair{1360, 860}, std::pair{1024, 640}}) {
            tab->session().call(
                "Emulation.setDeviceMetricsOverride",
                {{"width", w}, {"height", h}, {"deviceScaleFactor", 1}, {"mobile", false}});
            // The scroll runs in one animation frame and the promise resolves in the next, so the
            // scrolled view has been painted before the picture is taken.
            js("new Promise((r) => requestAnimationFrame(() => { "
               "document.getElementById('ed-first_comment').scrollIntoView({block: 'end'}); "
               "requestAnimationFrame(r); }))");
            // Gives names such as authoring-editor-evergreen-1360x860.png. An ofstream creates no
            // folders, so the target folder must exist by now; binary mode keeps the PNG bytes
            // unchanged on Windows.
            std::ofstream(dir / (name + "-" + std::to_string(w) + "x" + std::to_string(h) + ".png"),
                          std::ios::binary)
                << tab->screenshot();
        }
        // Without this the last size, 1024x640, would stay in force for the queue and calendar
        // steps.
        tab->session().call("Emulation.clearDeviceMetricsOverride", Json::object());
    }
    // Sets no time zone; a test adds one to the returned object where the Page needs its own.
    Json page(const std::string& id, const std::string& name, const std::filesystem::path& folder) {
        return {{"page_id", id},
                {"name", name},
                {"token", "browser"},
                {"account_id", "acct0"},
                {"account_name", "Account 0"},
                {"reel_enabled", true},
                {"reel_folder", folder.string()},
                {"reel_per_day", 2},
                {"reel_mode", "schedule"},
                {"reel_sched_time", "10:00"},
                {"reel_hashtag_mode", "custom"},
                {"reel_hashtag_text", "{#daily|#everyday|#fresh} #{group:brand}"}};
    }
};

}  // namespace

TEST_F(Authoring, ZonesEvergreenVariantsInTheEditorQueueAndCalendar) {
    testing_support::TempDir dir;
    for (auto sub : {"a", "b"}) std::filesystem::create_directories(dir / sub);
    sandbox::make_clip(dir / "a" / "clip1.mp4");
    sandbox::make_clip(dir / "a" / "clip2.mp4");
    sandbox::make_clip(dir / "b" / "clip1.mp4");
    Json karachi = page("100000", "Karachi Kitchen", dir / "a");
    karachi["timezone"] = "Asia/Karachi";
    karachi["reel_evergreen_days"] = 30;
    karachi["reel_first_comment"] = "{Thanks|Shukriya} for watching!";
    Json here = page("100001", "Home Page", dir / "b");
    open_window({{"pages", {karachi, here}},
                 {"accounts", {{{"id", "acct0"}, {"name", "Account 0"}}}},
                 {"hashtag_groups", {{"brand", "#karachikitchen #food"}}},
                 {"theme", "dark"}});

    // The editor: the Page's zone from a searchable list, evergreen and the first comment.
    click("li.page[data-id='100000'] .page-name");
    ASSERT_TRUE(wait_js("!document.getElementById('ed-body').hidden"));
    ASSERT_TRUE(wait_js("document.getElementById('ed-timezone').value === 'Asia/Karachi'"));
    // A lower bound, because the exact number of zones varies with the installed database.
    ASSERT_TRUE(wait_js("document.querySelectorAll('#ed-zones option').length > 300"))
        << "the zone list comes from the computer's database";
    click("#kind-reel");
    // Stored as the number 30, but an input's value is text, hence the string.
    EXPECT_EQ(js("document.getElementById('ed-evergreen_days').value"), "30");
    EXPECT_EQ(js("document.getElementById('ed-first_comment').value"),
              "{Thanks|Shukriya} for watching!");
    screenshots("authoring-editor-zone");
    screenshots_at_bottom("authoring-editor-evergreen");
    fill("#ed-timezone", "Asia/Tokyo");
    // The button must be enabled before the click, or the click would save nothing.
    ASSERT_TRUE(wait_js("!document.getElementById('ed-save').disabled"));
    click("#ed-save");
    ASSERT_TRUE(
        wait_js("(document.querySelector(\".note[data-for='ed-save']\") || {}).textContent "
                "=== 'Saved.'"))
        << text("body");
    // Asks the program for the Page, so the check covers what was stored and not just what the
    // field shows.
    EXPECT_EQ(api->call("get_page", Json::array({"100000"})).value["timezone"], "Asia/Tokyo");
    fill("#ed-timezone", "Mars/Olympus");
    click("#ed-save");
    ASSERT_TRUE(
        wait_js("(document.querySelector(\".note[data-for='ed-save']\") || "
                "{}).textContent.includes('not a time zone')"));
    // The refusal has replaced the earlier "Saved." note, so the wait below can only be met by
    // this new save.
    fill("#ed-timezone", "Asia/Karachi");
    click("#ed-save");
    ASSERT_TRUE(
        wait_js("(document.querySelector(\".note[data-for='ed-save']\") || {}).textContent "
                "=== 'Saved.'"));

    // The queue: each caption took one choice of each variant, the group put in.
    click("#tab-queue");
    // Two items match the two clips in folder a; the clips of both folders would make three.
    ASSERT_TRUE(wait_js("document.querySelectorAll('#view-queue .q-item').length === 2"))
        << text("#q-list");
    const Json captions =
        js("[...document.querySelectorAll('#view-queue .q-caption')].map((c) => c.textContent)");
    for (const auto& c : captions) {
        const std::string s = c.get<std::string>();
        // One search covers both kinds of placeholder, as a variant and "#{group:brand}" each
        // contain a brace. A finished caption has, for example, "#everyday #karachikitchen #food".
        EXPECT_EQ(s.find('{'), std::string::npos) << s;
        EXPECT_NE(s.find("#karachikitchen #food"), std::string::npos) << s;
    }
    EXPECT_TRUE(
        js("[...document.querySelectorAll('#view-queue .q-time')].some((t) => "
           "t.textContent.includes('Page time'))"))
        << text("#q-list");
    screenshots("authoring-queue-variants");

    // The calendar: the Karachi Page's 10:00 with the computer's time beside it.
    click("#tab-calendar");
    // Either sign shows that the calendar has been filled in; items alone would not do, since the
    // current week may have none.
    ASSERT_TRUE(
        wait_js("document.querySelectorAll('#view-calendar .cal-item').length > 0 || "
                "document.getElementById('cal-count').textContent !== ''"));
    if (!js("document.querySelector('#view-calendar .cal-zone') !== null").get<bool>())
        click("#cal-next");  // the first slot falls in next week
    // Needed on both paths: after a move to the next week the entries have to be drawn again.
    ASSERT_TRUE(wait_js("document.querySelector('#view-calendar .cal-zone') !== null"))
        << text("#cal-body");
    EXPECT_NE(text("#view-calendar .cal-zone").find("Karachi"), std::string::npos);
    screenshots("authoring-calendar-two-zones");
    EXPECT_TRUE(page_errors().empty()) << ::testing::PrintToString(page_errors());
}
