// A desktop notification's click, through a stand-in notify-send: the click (on the
// notification or its button) starts the command, a dismissed one does not, an old
// notify-send without actions still shows the notification, and no text of the title,
// the body or the command is ever read by the shell that waits for the click.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop.hpp"
#include "support/fake_notify_send.hpp"
#include "support/test_support.hpp"

using testing_support::FakeNotifySend;
using testing_support::read_file;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

bool appears(const fs::path& file, std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (!fs::exists(file) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fs::exists(file);
}

}  // namespace

TEST(DesktopNotifyClick, TheClickStartsTheCommandAndNothingElse) {
    const std::string title = "-x Quintvale — $(touch PWNED) `touch PWNED` \"q' ; exit";
    const std::string text = "Practice Page: reel.mp4 $HOME\nsecond line";
    struct Case {
        const char* name;
        std::string choice;
        bool actions;
        bool starts;
    } cases[] = {
        {"a click on the notification", "default", true, true},
        {"a click on its button", "open", true, true},
        {"dismissed", "", true, false},
        {"another action", "other", true, false},
        {"notify-send without actions", "default", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        FakeNotifySend notifier(c.choice, c.actions);
        const fs::path out = work / "started";
        const std::string arg = "history $(touch PWNED) 'x'";
        ASSERT_TRUE(platform::desktop_notify(
            title, text,
            {"Open History",
             {"sh", "-c",
              "cd \"$2\" && printf '%s' \"$1\" > started.part && mv started.part started", "sh",
              arg, work.path().string()}}));
        const auto args = notifier.args();
        ASSERT_FALSE(args.empty()) << "notify-send was not called";
        // The title and the text come after "--", each one argument, unchanged (the text's
        // line end makes it two lines of the args file).
        std::vector<std::string> tail(args.end() - 4, args.end());
        EXPECT_EQ(tail, (std::vector<std::string>{"--", title, "Practice Page: reel.mp4 $HOME",
                                                  "second line"}));
        const bool asks = std::find(args.begin(), args.end(), "default=Open History") != args.end();
        EXPECT_EQ(asks, c.actions) << "the actions are asked for where notify-send takes them";
        if (c.starts) {
            ASSERT_TRUE(appears(out));
            EXPECT_EQ(read_file(out), arg);
        } else {
            // The shell that waited ends right after notify-send; give it that moment.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_FALSE(fs::exists(out));
        }
        EXPECT_FALSE(fs::exists(work / "PWNED"));
        EXPECT_FALSE(fs::exists(notifier.dir / "PWNED"));
        EXPECT_FALSE(fs::exists("PWNED"));
    }
}

TEST(DesktopNotifyClick, UnderASystemdServiceTheWaiterGetsAScopeOfItsOwn) {
    TempDir work;
    FakeNotifySend notifier("open");
    // A stand-in systemd-run beside the stand-in notify-send: notes its options, then runs
    // the command after "--".
    const auto runner = notifier.dir / "systemd-run";
    testing_support::write_file(runner, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" +
                                            (work / "scope").string() +
                                            "'\nwhile [ \"$1\" != -- ]; do shift; done\nshift\n"
                                            "exec \"$@\"\n");
    chmod(runner.c_str(), 0700);
    testing_support::EnvGuard unit{"INVOCATION_ID", "0123abcd"};
    ASSERT_TRUE(platform::desktop_notify(
        "t", "x",
        {"Open History", {"sh", "-c", "touch \"$1\"", "sh", (work / "clicked").string()}}));
    ASSERT_TRUE(appears(work / "clicked"));
    const std::string scope = read_file(work / "scope");
    EXPECT_EQ(scope.substr(0, scope.find("--\n")), "--user\n--scope\n--quiet\n--collect\n");
}

TEST(DesktopNotifyClick, WithoutAClickTheNotificationIsShownAlone) {
    FakeNotifySend notifier("default");
    ASSERT_TRUE(platform::desktop_notify("Quintvale", "3 posted"));
    EXPECT_EQ(notifier.args(),
              (std::vector<std::string>{"--app-name=Quintvale", "--", "Quintvale", "3 posted"}));
}

TEST(BalloonScript, AClickStartsTheCommandQuotedAsWindowsReadsIt) {
    const std::string s = platform::balloon_script(
        "Quintvale — it's done", "1 posted",
        {"C:\\Program Files\\Quint'vale\\quintvale.exe", "--view", "history", "two words"});
    EXPECT_NE(s.find("add_BalloonTipClicked({ $global:go = $true })"), std::string::npos) << s;
    EXPECT_NE(s.find("Start-Process -FilePath 'C:\\Program Files\\Quint''vale\\quintvale.exe' "
                     "-ArgumentList '--view history \"two words\"'"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("AddSeconds(" + std::to_string(platform::BALLOON_CLICK_WAIT_S) + ")"),
              std::string::npos);
    EXPECT_EQ(s.find("Start-Sleep -Seconds 9"), std::string::npos);
    // The tooltip is cut before 63 bytes, never inside a character.
    const std::string long_title(59, 'x');
    EXPECT_NE(platform::balloon_script(long_title + "—more", "t", {"q.exe"})
                  .find("$n.Text = '" + long_title + "';"),
              std::string::npos);
}
#endif
