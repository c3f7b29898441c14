// A page's last and next post in the real window: the card beside a page's row in the tree,
// shown while the pointer rests on the row or the row has the keyboard focus.
#include <filesystem>

#include "app/paths.hpp"
#include "engine/history.hpp"
#include "sandbox/sample_media.hpp"
#include "support/test_support.hpp"
#include "ui_support.hpp"

using app::Json;

namespace {

class TreeTimes : public ui_tests::WindowTest {
  protected:
    // Moves the mouse onto the middle of the element, as a user's pointer would.
    void hover(const std::string& css) {
        const Json at =
            js("(() => { const r = document.querySelector(" + Json(css).dump() +
               ").getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()");
        move_mouse(at[0].get<double>(), at[1].get<double>());
    }
    void move_mouse(double x, double y) {
        tab->session().call("Input.dispatchMouseEvent",
                            {{"type", "mouseMoved"}, {"x", x}, {"y", y}});
    }
    bool card_for(const std::string& page_id) {
        return wait_js(
            "!document.getElementById('page-times').hidden && "
            "document.getElementById('page-times').dataset.page === '" +
            page_id + "'");
    }
    std::string last_line() { return text("#page-times .times-last span:last-child"); }
    std::string next_line() { return text("#page-times .times-next span:last-child"); }
};

Json page(const std::string& id, const std::string& name) {
    return {{"page_id", id},
            {"name", name},
            {"token", "browser"},
            {"account_id", "ayesha"},
            {"account_name", "Ayesha"}};
}

}  // namespace

TEST_F(TreeTimes, APageRowShowsItsLastAndNextPostOnHoverAndByKeyboard) {
    testing_support::TempDir dir;
    for (auto sub : {"reels", "videos"}) std::filesystem::create_directories(dir / sub);
    sandbox::make_clip(dir / "reels" / "a_first.mp4");
    sandbox::make_clip(dir / "reels" / "b_second.mp4");
    sandbox::make_clip(dir / "videos" / "v1.mp4", {.width = 1280, .height = 720});
    Json reels = page("200001", "Chai Corner");
    reels.update(
        {{"reel_enabled", true}, {"reel_folder", (dir / "reels").string()}, {"reel_per_day", 2}});
    Json videos = page("200002", "Evening Videos");
    videos.update({{"video_enabled", true},
                   {"video_folder", (dir / "videos").string()},
                   {"video_mode", "schedule"},
                   {"video_sched_time", "21:30"}});
    open_window({{"pages", {reels, page("200003", "Quiet Page"), videos}},
                 {"accounts", {{{"id", "ayesha"}, {"name", "Ayesha"}}}},
                 {"theme", "dark"}});
    // Posted an hour ago (the newest success), then a failed attempt; a file name with
    // markup in it stays text.
    const std::string hour_ago =
        app::format_local(app::to_local(clock.now() - std::chrono::hours(1)), "%Y-%m-%d %H:%M:%S");
    testing_support::write_file(
        app::HISTORY_FILE(),
        std::string(engine::HISTORY_HEADER) + "\r\n" + hour_ago +
            ",Ayesha,Chai Corner,reel,<b>old</b>.mp4,immediate,cap,success,\r\n" + hour_ago +
            ",Ayesha,Chai Corner,reel,later.mp4,immediate,cap,failed,upload failed\r\n");

    hover("li.page[data-id='200001'] .page-name");
    ASSERT_TRUE(card_for("200001")) << text("#log");
    const bool same_day =
        hour_ago.substr(0, 10) == app::format_local(app::to_local(clock.now()), "%Y-%m-%d");
    EXPECT_EQ(last_line(), (same_day ? "Today " : "Yesterday ") + hour_ago.substr(11, 5) +
                               " · Reel · <b>old</b>.mp4");
    EXPECT_EQ(js("document.querySelectorAll('#page-times b').length"), 0);
    EXPECT_EQ(next_line(), "Next run · Reel · a_first.mp4");
    EXPECT_EQ(js("document.querySelector(\"li.page[data-id='200001']\").getAttribute('aria-"
                 "describedby')"),
              "page-times");
    // Beside the row, never over it, and inside the window.
    EXPECT_TRUE(js(R"((() => {
        const c = document.getElementById('page-times').getBoundingClientRect();
        const r = document.querySelector("li.page[data-id='200001']").getBoundingClientRect();
        return c.left >= r.right && c.right <= innerWidth && c.bottom <= innerHeight; })())")
                    .get<bool>());
    screenshots("tree-page-times");

    // The scheduled page: its slot as the queue preview has it.
    hover("li.page[data-id='200002'] .page-name");
    ASSERT_TRUE(card_for("200002"));
    const Json next =
        api->call("page_times", Json::array({Json::array({"200002"})})).value["pages"]["200002"];
    const std::string slot = next["next_post"]["time"].get<std::string>();
    EXPECT_NE(next_line().find(slot.substr(11, 5) + " · Video · v1.mp4"), std::string::npos)
        << next_line();
    EXPECT_TRUE(next_line().starts_with("Today") || next_line().starts_with("Tomorrow"))
        << next_line();
    EXPECT_EQ(last_line(), "Never");

    hover("li.page[data-id='200003'] .page-name");
    ASSERT_TRUE(card_for("200003"));
    EXPECT_EQ(next_line(), "None: no post type ticked with a source");

    // The pointer leaving the tree takes the card away.
    move_mouse(900, 300);
    EXPECT_TRUE(wait_js("document.getElementById('page-times').hidden"));

    // By keyboard: Down from the filter enters the tree at the account, Down again reaches
    // its first page; Escape closes the card.
    tab->css("#tree-filter").press("ArrowDown");
    tab->css("li.account[data-account='ayesha']").press("ArrowDown");
    ASSERT_TRUE(card_for("200001"));
    EXPECT_EQ(next_line(), "Next run · Reel · a_first.mp4");
    tab->css("li.page[data-id='200001']").press("Escape");
    EXPECT_TRUE(wait_js("document.getElementById('page-times').hidden"));

    // With a page open in the editor, the card of a top row stays off the editor's head.
    click("li.page[data-id='200001'] .page-name");
    ASSERT_TRUE(wait_js("!document.getElementById('ed-body').hidden"));
    move_mouse(900, 300);
    hover("li.page[data-id='200001'] .page-name");
    ASSERT_TRUE(card_for("200001"));
    EXPECT_TRUE(js(R"((() => {
        const c = document.getElementById('page-times').getBoundingClientRect();
        const h = document.querySelector('#ed-body .ed-head').getBoundingClientRect();
        return c.top >= h.bottom || c.left >= h.right || c.right <= h.left; })())")
                    .get<bool>());
    screenshots("tree-page-times-editor");
    EXPECT_EQ(page_errors(), std::vector<std::string>{});
}
