// A desktop notice's click in the real window: what the click starts (`quintvale --view
// history`, run here through the data folder's socket as the program's own window serves
// it) brings the window forward, and the window switches from the editor to History.

#include <thread>

#include "app/paths.hpp"
#include "engine/history.hpp"
#include "shell/cli.hpp"
#include "shell/owner.hpp"
#include "ui_support.hpp"

using app::Json;

namespace {

class NoticeClickView : public ui_tests::WindowTest {};

}  // namespace

TEST_F(NoticeClickView, TheClickShowsHistory) {
    open_window({{"pages", Json::array()}, {"accounts", Json::array()}, {"desktop_notify", false}});
    append_history_row(std::string(engine::HISTORY_HEADER));
    append_history_row(history_now() +
                       ",Ayesha,Practice Page,reel,clip2.mp4,immediate,clip2,failed,"
                       "\"The composer did not open\"");
    ASSERT_FALSE(js("document.getElementById('view-editor').hidden").get<bool>());
    ASSERT_TRUE(js("document.getElementById('view-history').hidden").get<bool>());
    auto owner = shell::DataFolderOwner::try_take(app::DATA_DIR());
    ASSERT_TRUE(owner);
    owner->serve(*api);

    int rc = -2;
    std::thread click([&] { rc = shell::run_cli({"--view", "history"}); });
    click.join();
    EXPECT_EQ(rc, 0) << "the open window took the click";
    ASSERT_TRUE(wait_js("!document.getElementById('view-history').hidden"));
    EXPECT_EQ(js("document.getElementById('tab-history').getAttribute('aria-selected')"), "true");
    EXPECT_TRUE(js("document.getElementById('view-editor').hidden").get<bool>());
    ASSERT_TRUE(wait_js("document.getElementById('view-history').innerText.includes('clip2.mp4')"));
    screenshots("notice-click-history");
    owner->stop_serving();
    EXPECT_TRUE(page_errors().empty());
}
