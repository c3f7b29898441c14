// The account's Chrome killed in the middle of a reel post, at the real pace (QUINT_SPEED
// 1): the post ends with BrowserGone within two seconds, so Stop, the account's time cap
// and the next account are not held up, and no Chrome of the profile is left.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "browser/profiles.hpp"
#include "browser/publish/poster.hpp"
#include "browser/timing.hpp"
#include "platform/process.hpp"
#include "poster_support.hpp"

using namespace std::chrono_literals;
using poster_tests::LogLines;
using poster_tests::site;

namespace {

constexpr const char* USER = "100004";
constexpr const char* PROFILE = "killed_acc";

// The browser process itself of the profile (not one of its helpers).
long main_chrome_of(const std::string& profile_name) {
    const std::string dir = "--user-data-dir=" + browser::_profile_dir(profile_name).string();
    for (const auto& p : platform::list_processes())
        if (p.command_line.find(dir) != std::string::npos &&
            p.command_line.find("--type=") == std::string::npos)
            return p.pid;
    return -1;
}

}  // namespace

TEST(KilledBrowser, APostEndsWithinTwoSecondsOfTheKillAtTheRealPace) {
    setenv("QUINT_SPEED", "1", 1);
    site();
    ASSERT_EQ(browser::SPEED(), 1.0) << "this test runs at the real pace";
    site().set("upload_stall", "1");  // the upload hangs: the kill lands inside the post
    LogLines log;
    std::chrono::steady_clock::time_point killed_at{}, ended{};
    bool gone = false;
    {
        browser::Poster poster(PROFILE, log.fn(), true);
        poster.open();
        poster_tests::login(poster, USER);
        browser::PostRequest r;
        r.page_id = poster_tests::first_page_of(USER);
        r.kind = app::PostKind::reel;
        r.video_path = poster_tests::video_file("killed.mp4");
        r.caption = "never posted";
        std::thread killer([&] {
            const auto give_up = std::chrono::steady_clock::now() + 60s;
            while (!log.has("video set (file chooser).") &&
                   std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(20ms);
            std::this_thread::sleep_for(300ms);
            const long pid = main_chrome_of(PROFILE);
            killed_at = std::chrono::steady_clock::now();
            if (pid > 0) kill(static_cast<pid_t>(pid), SIGKILL);
        });
        try {
            poster.post(r);
        } catch (const browser::BrowserGone&) {
            gone = true;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "ended with another error: " << e.what();
        }
        ended = std::chrono::steady_clock::now();
        killer.join();
    }
    site().set("upload_stall", "0");
    EXPECT_TRUE(log.has("video set (file chooser).")) << log.text();
    EXPECT_TRUE(gone) << log.text();
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(ended - killed_at);
    EXPECT_LT(waited, 2s) << "the post went on for " << waited.count() << " ms after the kill\n"
                          << log.text();
    EXPECT_TRUE(poster_tests::no_chrome_left(PROFILE));
}
