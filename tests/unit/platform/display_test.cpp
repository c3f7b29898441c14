/*
 * Claims a display under controlled environment variables and checks three outcomes: a session's
 * display is used as it is, a missing Xvfb gives a one-line error, and a private virtual display
 * lives as long as its claims. The tests set the variables through an EnvGuard before claiming,
 * because those values decide the outcome. The last one takes DISPLAY and XAUTHORITY from the
 * claim's env and tries them with a real X client.
 */
#include "platform/display.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/error.hpp"
#include "platform/process.hpp"
#include "support/test_support.hpp"

using testing_support::EnvGuard;
using testing_support::TempDir;

namespace {

// Matching the name together with "=" keeps "DISPLAY" from matching an entry such as
// "DISPLAYFD=3". A missing name and an empty value both give "".
std::string value_of(const std::vector<std::string>& env, const std::string& name) {
    for (const auto& e : env)
        if (e.starts_with(name + "=")) return e.substr(name.size() + 1);
    return "";
}

// True when an X client started with these DISPLAY and XAUTHORITY values reaches the server.
bool client_connects(const std::string& display, const std::string& authority) {
    std::string cmd = "DISPLAY='" + display + "' XAUTHORITY='" + authority +
                      "' xdotool getdisplaygeometry >/dev/null 2>&1";
    // The result is a wait status, so a client killed by a signal counts as not connected. A
    // missing xdotool also gives false, which is why the caller skips without it.
    int st = std::system(cmd.c_str());
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

}  // namespace

TEST(Display, TheSessionsOwnDisplayNeedsNothingAdded) {
    for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        EnvGuard env;
        env.set("DISPLAY", std::nullopt);
        env.set("WAYLAND_DISPLAY", std::nullopt);
        env.set(var, std::string(var[0] == 'D' ? ":0" : "wayland-0"));
        env.set("PATH", std::string("/nonexistent"));  // no Xvfb could be started anyway
        EXPECT_TRUE(platform::claim_display()->env().empty()) << var;
    }
}

TEST(Display, WithoutADisplayOrXvfbOneLineSaysWhatToInstall) {
    EnvGuard env;
    // Set but empty, unlike the unset variable beside it: an empty DISPLAY has to count as no
    // display.
    env.set("DISPLAY", std::string(""));
    env.set("WAYLAND_DISPLAY", std::nullopt);
    env.set("PATH", std::string("/nonexistent"));
    try {
        platform::claim_display();
        FAIL() << "a display was claimed without Xvfb";
    } catch (const platform::PlatformError& e) {
        std::string what = e.what();
        EXPECT_NE(what.find("apt-get install xvfb"), std::string::npos) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
}

TEST(Display, APrivateVirtualDisplayIsSharedByItsClaimsAndStopsWithTheLast) {
    if (!platform::find_on_path("Xvfb") || !platform::find_on_path("xdotool"))
        GTEST_SKIP() << "Xvfb and xdotool are needed";
    TempDir tmp;
    EnvGuard env;
    env.set("DISPLAY", std::nullopt);
    env.set("WAYLAND_DISPLAY", std::nullopt);
    env.set("XDG_RUNTIME_DIR", tmp.path().string());

    auto first = platform::claim_display();
    auto second = platform::claim_display();
    EXPECT_EQ(first, second) << "one virtual display for every browser at a time";
    // Both values are copied out of the claim because the checks after the last reset still need
    // them.
    std::string display = value_of(first->env(), "DISPLAY");
    std::string authority = value_of(first->env(), "XAUTHORITY");
    ASSERT_TRUE(display.starts_with(":")) << display;
    ASSERT_TRUE(authority.starts_with(tmp.path().string())) << authority;
    struct stat st {};
    ASSERT_EQ(stat(std::filesystem::path(authority).parent_path().c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: only the owner may list or
    // enter the folder that holds the key.
    EXPECT_EQ(st.st_mode & 0777, 0700);

    EXPECT_TRUE(client_connects(display, authority));
    EXPECT_FALSE(client_connects(display, "/dev/null")) << "a client without the key is refused";

    first.reset();
    EXPECT_TRUE(client_connects(display, authority)) << "still claimed";
    second.reset();
    EXPECT_FALSE(client_connects(display, authority)) << "the last claim stopped it";
    EXPECT_FALSE(std::filesystem::exists(authority));
}
