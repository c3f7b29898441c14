// A click on a run's desktop notice opens the window on History: the notice is shown with
// the click as its action (through a stand-in notify-send that "clicks"), the click starts
// the real program's `--view history`, which reaches the process that owns the data folder,
// and that process's window is brought forward and told to show History at its next poll.
// Without an owner, `--view` opens the window itself on the view.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/paths.hpp"
#include "bridge/api.hpp"
#include "bridge/show_view.hpp"
#include "shell/cli.hpp"
#include "shell/owner.hpp"
#include "shell/view_cli.hpp"
#include "support/test_support.hpp"
#ifndef _WIN32
#include "support/fake_notify_send.hpp"
#endif

using app::Json;
using testing_support::EnvGuard;
using testing_support::TempDir;
using testing_support::write_file;
using namespace std::chrono_literals;

namespace {

// Polls like the window until a poll asks for a view; gives that view ("" when none came).
std::string view_asked(bridge::Api& api, std::chrono::seconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < end) {
        Json p = api.poll();
        if (p.contains("show_view")) return p["show_view"].get<std::string>();
        std::this_thread::sleep_for(100ms);
    }
    return "";
}

}  // namespace

// The stand-in notify-send is a shell script.
#ifndef _WIN32
TEST(NoticeClick, ClickingARunsNoticeBringsTheWindowForwardOnHistory) {
    TempDir dir;
    // The program the click starts finds this data folder as this process does.
    EnvGuard env{"XDG_DATA_HOME", (dir / "share").string()};
    env.set("XDG_CONFIG_HOME", (dir / "xdg").string());
    const auto data = dir / "share" / "Quintvale";
    write_file(data / "config.json", Json{{"desktop_notify", true}}.dump());
    std::atomic<int> raised{0};
    bridge::ApiOptions o;
    o.data_dir = data;
    o.auto_analytics_loop = false;
    o.show_history_command = {std::string(QUINT_BINARY_DIR) + "/quintvale", "--view", "history"};
    o.raise_window = [&] {
        ++raised;
        return true;
    };
    bridge::Api api(std::move(o));
    auto owner = shell::DataFolderOwner::try_take(data);
    ASSERT_TRUE(owner);
    owner->serve(api);
    testing_support::FakeNotifySend notifier("default");

    EXPECT_EQ(api.call("test_notice", Json::array()).value["ok"], true);
    const auto args = notifier.args();
    ASSERT_FALSE(args.empty()) << "no desktop notice was shown";
    EXPECT_NE(std::find(args.begin(), args.end(), "default=Open History"), args.end());
    EXPECT_EQ(view_asked(api, 20s), "history");
    EXPECT_EQ(raised, 1);
    EXPECT_FALSE(api.poll().contains("show_view")) << "the view is asked for once";
    api.notices().wait_idle(10s);
    owner->stop_serving();
}
#endif

TEST(NoticeClick, TheViewIsCheckedAndAWindowlessOwnerIsWaitedFor) {
    TempDir dir;
    app::set_data_dir(dir.path());
    EXPECT_EQ(shell::run_cli({"--view", "../history"}), 1);
    EXPECT_EQ(shell::run_cli({"--view"}), 1);
    EXPECT_EQ(shell::start_view(), "");
    // No process owns the folder: this one opens the window, on History.
    EXPECT_EQ(shell::run_cli({"--view", "history"}), -1);
    EXPECT_EQ(shell::start_view(), "history");

    std::atomic<bool> has_window{false};
    bridge::ApiOptions o;
    o.data_dir = dir.path();
    o.auto_analytics_loop = false;
    o.raise_window = [&] { return has_window.load(); };
    bridge::Api api(std::move(o));
    EXPECT_EQ(api.call("show_view", Json::array({"nowhere"})).value["ok"], false);
    // No window yet: the one that opens next shows the view, and the caller is told.
    EXPECT_EQ(api.call("show_view", Json::array({"history"})).value,
              (Json{{"ok", true}, {"window", false}}));
    EXPECT_EQ(api.poll()["show_view"], "history");

    // This Api owns the folder, without a window (a run from the command line): the click
    // is handed to it, and again until its window is there.
    auto owner = shell::DataFolderOwner::try_take(dir.path());
    ASSERT_TRUE(owner);
    owner->serve(api);
    std::atomic<int> rc{-2};
    std::thread click([&] { rc = shell::run_cli({"--view", "settings"}); });
    EXPECT_EQ(view_asked(api, 20s), "settings");
    EXPECT_EQ(rc, -2) << "a window-less owner is waited for";
    has_window = true;
    click.join();
    EXPECT_EQ(rc, 0);
    owner->stop_serving();
}
