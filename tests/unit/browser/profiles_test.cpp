#include "browser/profiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "app/json.hpp"
#include "app/paths.hpp"
#include "browser/cdp/browser_error.hpp"
#include "browser/cdp/profile_claim.hpp"
#include "browser/cdp/sealed_flags.hpp"
#include "browser/launch.hpp"
#include "support/test_support.hpp"

using app::Json;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

TEST(Profiles, EmptyNameOpensDefaultAndFoldersAreCreated) {
    TempDir tmp;
    app::set_data_dir(tmp.path());
    auto dir = browser::_profile_dir("");
    EXPECT_EQ(dir, tmp.path() / "profiles" / "default");
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_EQ(browser::_profile_dir("1000123"), tmp.path() / "profiles" / "1000123");
    // The window's own profile is made the same way.
    const auto window_profile = browser::_profile_dir("_app");
    EXPECT_EQ(window_profile, tmp.path() / "profiles" / "_app");
    for (const auto& d : {dir.parent_path(), dir, window_profile})
        if (testing_support::FILE_MODES) {
            EXPECT_EQ(std::filesystem::status(d).permissions(), std::filesystem::perms(0700)) << d;
        }
}

TEST(Profiles, ANameCannotLeaveTheProfilesFolder) {
    TempDir tmp;
    app::set_data_dir(tmp.path());
    for (const char* bad : {"..", ".", "../x", "a/b", "a\\b", "/etc"})
        EXPECT_THROW(browser::_profile_dir(bad), cdp::BrowserError) << bad;
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "x"));
    EXPECT_NO_THROW(browser::_profile_dir("My_Page__1"));
}

TEST(Profiles, SeedPrefsKeepsOtherSettingsAndReplacesBrokenJson) {
    TempDir tmp;
    auto prefs = tmp / "Default" / "Preferences";
    std::filesystem::create_directories(prefs.parent_path());

    write_file(
        prefs,
        R"({"browser":{"theme":"dark"},"profile":{"name":"Me","password_manager_enabled":true}})");
    browser::_seed_prefs(tmp.path());
    Json p = Json::parse(read_file(prefs));
    EXPECT_EQ(p["browser"]["theme"], "dark");
    EXPECT_EQ(p["profile"]["name"], "Me");
    EXPECT_EQ(p["profile"]["password_manager_enabled"], false);
    EXPECT_EQ(p["profile"]["password_manager_leak_detection"], false);
    EXPECT_EQ(p["credentials_enable_service"], false);
    EXPECT_EQ(p["credentials_enable_autosignin"], false);

    write_file(prefs, "{not json");
    browser::_seed_prefs(tmp.path());
    p = Json::parse(read_file(prefs));
    EXPECT_EQ(p.size(), 3u);  // the two top-level keys and "profile"
    EXPECT_EQ(p["profile"].size(), 2u);

    // A profile with no "Default" folder yet gets one; a missing "profile" object is made.
    TempDir fresh;
    browser::_seed_prefs(fresh.path());
    EXPECT_EQ(Json::parse(read_file(fresh / "Default" /
                                    "Preferences"))["profile"]["password_manager_enabled"],
              false);
}

TEST(Profiles, CleanupMatchesThePathFollowedByABlankOnly) {
    const std::filesystem::path dir = "/data/Quintvale/profiles/acc1";
    struct Case {
        const char* cmd;
        bool want;
    };
    const Case cases[] = {
        {"/usr/lib/chromium/chromium --user-data-dir=/data/Quintvale/profiles/acc1 "
         "--remote-debugging-pipe",
         true},
        {"/usr/lib/chromium/chromium --type=renderer --user-data-dir=/data/Quintvale/profiles/acc1 "
         "--x",
         true},
        {"/usr/lib/chromium/chromium --user-data-dir=/data/Quintvale/profiles/acc10 --x", false},
        {"/usr/lib/chromium/chromium --user-data-dir=/data/Quintvale/profiles/acc1", false},
        {"chrome \"--user-data-dir=/data/Quintvale/profiles/acc1\" --x", false},
        {"/usr/bin/chromium --user-data-dir=/home/me/.config/chromium --x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(browser::holds_profile(c.cmd, dir), c.want) << c.cmd;
}

TEST(Profiles, OldProfilesFolderIsCopiedOnceAndLeftInPlace) {
    TempDir tmp;
    auto old_dir = tmp / "app" / "profiles";
    write_file(old_dir / "acc1" / "Default" / "Preferences", "{}");
    auto new_dir = tmp / "data" / "profiles";
    browser::copy_old_profiles(old_dir, new_dir);
    EXPECT_EQ(read_file(new_dir / "acc1" / "Default" / "Preferences"), "{}");
    EXPECT_TRUE(std::filesystem::exists(old_dir / "acc1"));

    // Once the new folder exists nothing is copied again.
    write_file(old_dir / "acc2" / "x", "1");
    browser::copy_old_profiles(old_dir, new_dir);
    EXPECT_FALSE(std::filesystem::exists(new_dir / "acc2"));
    // The same folder on both sides is not copied onto itself.
    browser::copy_old_profiles(old_dir, old_dir);
    EXPECT_TRUE(std::filesystem::exists(old_dir / "acc2" / "x"));
}

TEST(Launch, FlagListGetsMuteAudioOnceAndRenderingFlagsOnlyUnderRdp) {
    std::vector<std::string> caller = {"--window-position=40,40", "--mute-audio"};
    auto flags = browser::launch_flags(caller, false);
    EXPECT_EQ(flags, caller);
    EXPECT_EQ(caller.size(), 2u);  // the caller's list is not changed

    flags = browser::launch_flags({"--x", "--disable-gpu"}, true);
    EXPECT_EQ(flags,
              (std::vector<std::string>{"--x", "--disable-gpu", "--mute-audio",
                                        "--disable-gpu-compositing", "--use-angle=swiftshader"}));
    EXPECT_FALSE(browser::_is_rdp());
}

TEST(Launch, FlagSetsInOrder) {
    const std::vector<std::string> tail = {
        "--disable-blink-features=AutomationControlled", "--disable-backgrounding-occluded-windows",
        "--disable-renderer-backgrounding", "--disable-background-timer-throttling",
        "--disable-features=CalculateNativeWinOcclusion"};
    auto with = [&](std::vector<std::string> head) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    EXPECT_EQ(browser::OFFSCREEN(),
              with({"--window-position=-32000,-32000", "--window-size=1280,900"}));
    EXPECT_EQ(browser::VISIBLE(), with({"--window-position=40,40", "--window-size=1200,840"}));
    EXPECT_EQ(browser::BARE(),
              std::vector<std::string>{"--disable-blink-features=AutomationControlled"});
}

TEST(Launch, OffScreenWindowAloneGetsTheUnseenFlagsAfterTheOthers) {
    auto flags = browser::launch_flags(browser::OFFSCREEN(), false);
    std::vector<std::string> want = browser::OFFSCREEN();
    want.push_back("--mute-audio");
    want.insert(want.end(), browser::UNSEEN().begin(), browser::UNSEEN().end());
    EXPECT_EQ(flags, want);
    for (const auto& set : {browser::VISIBLE(), browser::BARE()}) {
        auto seen = browser::launch_flags(set, false);
        for (const auto& f : browser::UNSEEN())
            EXPECT_EQ(std::count(seen.begin(), seen.end(), f), 0) << f;
    }
}

TEST(Launch, FeatureListsAreJoinedIntoOneSwitchBecauseChromeReadsOnlyTheLast) {
    auto flags = cdp::Browser::merge_feature_lists(
        {"--x", "--disable-features=CalculateNativeWinOcclusion", "--enable-features=A",
         "--disable-features=Translate,CalculateNativeWinOcclusion", "--y", "--disable-features=B,",
         "--enable-features=C"});
    EXPECT_EQ(flags, (std::vector<std::string>{
                         "--x", "--disable-features=CalculateNativeWinOcclusion,Translate,B",
                         "--enable-features=A,C", "--y"}));
}

TEST(Launch, SealedChromeResolvesOnlyLoopbackAndKeepsItsServicesOff) {
    testing_support::EnvGuard env("QUINT_SEALED", "1");
    const auto flags = cdp::Browser::merge_feature_lists(cdp::Browser::standard_flags());
    auto has = [&](const std::string& f) { return std::count(flags.begin(), flags.end(), f); };
    EXPECT_EQ(has("--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1, "
                  "EXCLUDE [::1]"),
              1);
    for (const char* f : {"--no-first-run", "--test-type", "--disable-background-networking",
                          "--disable-component-update", "--disable-client-side-phishing-detection",
                          "--safebrowsing-disable-auto-update", "--disable-domain-reliability",
                          "--metrics-recording-only", "--disable-sync", "--disable-default-apps"})
        EXPECT_EQ(has(f), 1) << f;
    // The features go in one switch, with those of the off-screen window.
    auto launched = browser::launch_flags(browser::OFFSCREEN(), false);
    launched.insert(launched.begin(), flags.begin(), flags.end());
    launched = cdp::Browser::merge_feature_lists(launched);
    const auto features = std::find_if(launched.begin(), launched.end(), [](const std::string& f) {
        return f.starts_with("--disable-features=");
    });
    ASSERT_NE(features, launched.end());
    for (const char* name :
         {"Translate", "NetworkTimeServiceQuerying", "DnsOverHttps", "OptimizationHintsFetching",
          "MediaRouter", "CalculateNativeWinOcclusion"})
        EXPECT_NE(features->find(name), std::string::npos) << name;
    EXPECT_EQ(
        std::count_if(launched.begin(), launched.end(),
                      [](const std::string& f) { return f.starts_with("--disable-features="); }),
        1);

    // The error page of a name that did not resolve would ask DNS servers past the rules.
    TempDir profile;
    write_file(profile / "Default" / "Preferences",
               R"({"keep":1,"alternate_error_pages":{"x":2}})");
    cdp::seal_profile(profile.path());
    EXPECT_EQ(Json::parse(read_file(profile / "Default" / "Preferences")),
              Json::parse(R"({"keep":1,"alternate_error_pages":{"x":2,"enabled":false}})"));

    env.set("QUINT_SEALED", "0");
    for (const auto& f : cdp::Browser::standard_flags())
        EXPECT_EQ(f.find("--host-resolver-rules"), std::string::npos) << f;
    TempDir open_profile;
    cdp::seal_profile(open_profile.path());
    EXPECT_FALSE(std::filesystem::exists(open_profile / "Default" / "Preferences"));
}

TEST(ProfileClaim, AClaimWaitsForAHolderThatHandsItsFolderOverAndFailsOnOneThatDoesNot) {
    TempDir tmp;
    const auto dir = tmp.path() / "acct";
    {
        auto held = std::make_unique<cdp::ProfileClaim>(dir);
        EXPECT_THROW(cdp::ProfileClaim second(dir), cdp::BrowserError)
            << "a holder that made no offer keeps its folder";
    }
    auto held = std::make_unique<cdp::ProfileClaim>(dir);
    std::atomic<int> asked{0};
    cdp::ProfileClaim::offer_hand_over(dir, [&] { ++asked; });
    EXPECT_FALSE(cdp::ProfileClaim::is_requested(dir));
    std::atomic<bool> claimed{false};
    std::thread asker([&] {
        cdp::ProfileClaim mine(dir);
        claimed = true;
    });
    // The holder sees the request at its next step, and closes.
    while (!cdp::ProfileClaim::is_requested(dir))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(asked.load(), 1);
    EXPECT_FALSE(claimed.load());
    held.reset();
    asker.join();
    EXPECT_TRUE(claimed.load());
    EXPECT_FALSE(cdp::ProfileClaim::is_claimed(dir));
}
