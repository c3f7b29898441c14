// The update commands over a loopback manifest: what is logged, what the window can show,
// and that an update never takes the posting slot from a running task.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <latch>

#include "bridge/api.hpp"
#include "shell/owner.hpp"
#include "support/test_support.hpp"
#include "unit/net/release_key.hpp"
#include "unit/net/update_server.hpp"

using app::Json;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// The hash function takes a path, so the content goes through a scratch file that each call
// overwrites.
std::string sha_of(const TempDir& dir, const std::string& content) {
    write_file(dir / "sha-input", content);
    return net::file_sha256(dir / "sha-input");
}

// Runs the real update commands against local servers, with a test key, a fake clock and counters
// in place of the helper process and of closing the program. A test publishes a manifest, calls
// run() and then checks the log lines, the status, the executable and the counters.
class Updates : public ::testing::Test {
  protected:
    void SetUp() override {
        // Set before the Api is built, so that it does not pick up the settings of whoever runs
        // the tests. The address is also looked up at a later check: tests change it after this
        // point and expect the new one to be used.
        setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1);
        setenv("QUINT_UPDATE_URL", web.manifest_url().c_str(), 1);
        write_file(dir / "data" / "config.json", R"({"pages": [], "language": "ur"})");
        write_file(dir / "bin" / "quintvale", "old build");
        bridge::ApiOptions o;
        o.data_dir = dir / "data";
        o.updater.clock = &clock;
        o.updater.executable = dir / "bin" / "quintvale";
        o.updater.start_detached = [this](const std::vector<std::string>&) { ++helpers; };
        o.updater.public_key = key.public_point();
        // Compares at the time of the call, so a test can set packaged after SetUp. While packaged
        // is empty, the executable belongs to no package.
        o.updater.package_of = [this](const std::filesystem::path& f) {
            return f == packaged ? std::optional<std::string>("quintvale") : std::nullopt;
        };
        o.close_for_update = [this] { ++closed; };
        api = std::make_unique<bridge::Api>(std::move(o));
    }
    void TearDown() override {
        // A task still running could use the environment and the members captured above, so it has
        // to end before they are taken away.
        api->wait_idle();
        unsetenv("QUINT_UPDATE_URL");
        unsetenv("XDG_CONFIG_HOME");
    }
    // Runs one check to its end and returns the lines it logged. The call only reports that the
    // task has started, so wait_idle must come before poll. Each poll gives the lines since the
    // one before, which lets a test call run() twice and see the second run alone.
    std::vector<std::string> run(bool silent) {
        const Json started = api->call("check_updates", Json::array({silent})).value;
        EXPECT_EQ(started, (Json{{"ok", true}}));
        api->wait_idle();
        std::vector<std::string> out;
        const Json polled = api->poll();
        // Drops the first 11 characters of each line so that the rest can be compared with fixed
        // text. A shorter line would make substr throw.
        for (const auto& l : polled["lines"]) out.push_back(l.get<std::string>().substr(11));
        return out;
    }
    void publish(const std::string& content, const Json& extra) {
        web.content = content;
        Json m = {{"version", "1.48"}, {"url", web.build_url()}, {"notes", "Faster reels."}};
        // Keys in extra are added to the manifest or replace those above, so a test decides which
        // digest and signature are published.
        m.update(extra);
        web.manifest = m.dump();
    }

    // The digest and signature of `content` published as version 1.48.
    Json signed_as_148(const std::string& content) {
        // The signature covers the version, the size and the digest together, so this must be
        // given the same content as publish(), and the version must stay equal to the one written
        // there.
        const std::string sha = sha_of(dir, content);
        return {{"sha256", sha},
                {"signature",
                 key.sign_hex(net::release_statement("1.48", content.size(), sha, false))}};
    }

    net_test::UpdateServers web;
    net_test::ReleaseKey key;
    TempDir dir;
    std::filesystem::path packaged;  // the file the package manager says it installed
    app::FakeClock clock;
    // Atomic, since a callback may count on the task's thread while the test holds the object on
    // its own.
    std::atomic<int> helpers{0};
    std::atomic<int> closed{0};
    // Declared last and so destroyed first, while the clock, the counters and the servers it works
    // with still exist.
    std::unique_ptr<bridge::Api> api;
};

}  // namespace

TEST_F(Updates, UpToDateAndFailedChecks) {
    web.manifest = R"({"version": "1.47"})";
    EXPECT_EQ(run(false), (std::vector<std::string>{"⭯ Checking for updates…",
                                                    "  You are up to date (v1.47)."}));
    EXPECT_EQ(api->updates().update_status(),
              Json::parse(R"({"state": "up_to_date", "current": "1.47"})"));
    EXPECT_TRUE(run(true).empty()) << "a silent check with nothing newer logs nothing";

    // The manifest address now leads to nothing, so the check ends in an HTTP error and not in a
    // version to compare.
    setenv("QUINT_UPDATE_URL", (web.plain.base() + "/gone.json").c_str(), 1);
    const auto lines = run(false);
    // ASSERT, because lines[1] is read next.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].starts_with("  update check failed: HTTP 404")) << lines[1];
    EXPECT_EQ(api->updates().update_status()["state"], "failed");
    // A failed check must not leave its own text behind as the current activity.
    EXPECT_EQ(api->log_stream().status()["text"], "Idle");
}

TEST_F(Updates, ANewerGoodBuildIsAppliedAndTheProgramCloses) {
    const std::string build = net_test::build_bytes(1'100'000);
    publish(build, signed_as_148(build));
    EXPECT_EQ(run(false), (std::vector<std::string>{
                              "⭯ Checking for updates…",
                              "  ⬇ Update v1.48 available — downloading + installing…",
                              "Downloading update...", "Downloaded. Restarting to apply...",
                              "  ✅ Installer chal gaya — app abhi band ho rahi hai; update install "
                              "ho ke khud dobara khul jayegi…"}));
    // Compared inside EXPECT_TRUE, so a failure does not print a million bytes.
    EXPECT_TRUE(read_file(dir / "bin" / "quintvale") == build);
    EXPECT_EQ(helpers, 1);
    EXPECT_EQ(closed, 1);
    // The one pause goes to the fake clock, so its 1500 ms can be checked without waiting for
    // them.
    EXPECT_EQ(clock.sleeps(), std::vector<app::Duration>{std::chrono::milliseconds(1500)});
    EXPECT_EQ(
        api->updates().update_status(),
        Json::parse(
            R"({"state": "restarting", "current": "1.47", "version": "1.48", "notes": "Faster reels."})"));
}

TEST_F(Updates, ABuildWithoutADigestIsNeverApplied) {
    const std::string build = net_test::build_bytes(1'100'000);
    Json without_digest = signed_as_148(build);
    // The signature stays valid. A missing digest alone must stop the update, and it is reported
    // as a mismatch.
    without_digest.erase("sha256");
    publish(build, without_digest);
    // Silent only hides the line of a check that finds nothing newer; a failed update is still
    // logged.
    const auto lines = run(true);
    EXPECT_EQ(lines.back(),
              "  update failed: Checksum mismatch — download was corrupted. Update skipped, your "
              "current version is "
              "safe. Please try again.");
    EXPECT_EQ(read_file(dir / "bin" / "quintvale"), "old build");
    EXPECT_EQ(closed, 0);
    const Json s = api->updates().update_status();
    EXPECT_EQ(s["state"], "failed");
    EXPECT_EQ(s["version"], "1.48");
    EXPECT_TRUE(s["message"].get<std::string>().starts_with("update failed: Checksum mismatch"));
}

TEST_F(Updates, AnUpdateNeverTakesTheSlotFromARunningTask) {
    // Keeps the slot busy until count_down, so the refusal does not depend on timing. The task
    // uses the latch by reference: it must be released before wait_idle, which would otherwise
    // never return, and the task must end before the latch goes out of scope.
    std::latch release(1);
    api->posting_slot().spawn([&] { release.wait(); }, "Running");
    EXPECT_EQ(api->call("check_updates", Json::array()).value,
              Json::parse(R"({"ok": false, "reason": "A task is running. Stop it first."})"));
    release.count_down();
    api->wait_idle();
    // Still idle, not failed: the refused command did not begin a check.
    EXPECT_EQ(api->updates().update_status()["state"], "idle");
    EXPECT_EQ(closed, 0);
}

TEST_F(Updates, AnUnsignedBuildIsRefusedWithItsLine) {
    const std::string build = net_test::build_bytes(1'100'000);
    // The digest is right, so only the missing signature can cause the refusal.
    publish(build, {{"sha256", sha_of(dir, build)}});
    EXPECT_EQ(run(false).back(),
              "  update failed: Update refused: the download is not signed by Quintvale "
              "(version.json names no signature). Your current version is unchanged.");
    EXPECT_EQ(read_file(dir / "bin" / "quintvale"), "old build");
    EXPECT_EQ(helpers, 0);
    EXPECT_EQ(closed, 0);
}

TEST_F(Updates, APackagedCopySaysThatThePackageManagerUpdatesIt) {
    // The same path as the updater's executable, which makes package_of name a package for it. The
    // build published below is signed and complete, so nothing else holds the update back.
    packaged = dir / "bin" / "quintvale";
    const std::string build = net_test::build_bytes(1'100'000);
    publish(build, signed_as_148(build));
    const auto lines = run(false);
    EXPECT_EQ(lines.back(),
              "  Update v1.48 available — this copy was installed from the Debian package "
              "quintvale, so updates come through the package manager (apt), not from here.");
    EXPECT_TRUE(web.ranges.empty()) << "nothing downloaded";
    EXPECT_EQ(read_file(dir / "bin" / "quintvale"), "old build");
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(api->updates().update_status()["state"], "managed");
}

// What a script calling check_updates sees once the task has ended: the command's final
// answer (the one the command line prints) and its exit status.
TEST_F(Updates, RefusedAndFailedUpdatesAnswerOkFalseAndExitOne) {
    const std::string build = net_test::build_bytes(1'100'000);
    // Correct digest and signature, so the address removed further down is the only thing wrong.
    Json no_url = signed_as_148(build);
    struct Case {
        const char* what;
        std::function<void()> setup;
        std::string reason_start;  // empty: ok true
    };
    // The setups work on the shared fixture, and the loop resets nothing but the manifest address.
    // The packaged case has to stay last, because packaged remains set and a case after it would
    // run as a packaged copy.
    const Case cases[] = {
        {"up to date", [&] { web.manifest = R"({"version": "1.47"})"; }, ""},
        {"manifest unreachable",
         [&] { setenv("QUINT_UPDATE_URL", (web.plain.base() + "/gone.json").c_str(), 1); },
         "update check failed: HTTP 404"},
        {"no url",
         [&] {
             publish(build, no_url);
             // publish() puts in a url each time and update() cannot remove a key, so it is erased
             // from the finished manifest.
             Json m = Json::parse(web.manifest);
             m.erase("url");
             web.manifest = m.dump();
         },
         "update failed: Update refused: version.json names no download address (url)."},
        {"unsigned",
         [&] {
             publish(build, {{"sha256", sha_of(dir, build)}});
         },
         "update failed: Update refused: the download is not signed by Quintvale"},
        {"checksum",
         [&] {
             // Digest and signature are both wrong, and the expected reason is the checksum: the
             // digest is judged first.
             publish(build, {{"sha256", std::string(64, 'a')}, {"signature", "00"}});
         },
         "update failed: Checksum mismatch"},
        {"packaged",
         [&] {
             packaged = dir / "bin" / "quintvale";
             publish(build, signed_as_148(build));
         },
         "Version 1.48 is available — this copy was installed from the Debian package"},
    };
    for (const auto& c : cases) {
        // Undoes the address set by the unreachable case before the next setup runs.
        setenv("QUINT_UPDATE_URL", web.manifest_url().c_str(), 1);
        c.setup();
        run(true);
        // Success is the default, replaced only if the task left an outcome of its own.
        bridge::CallResult result{Json{{"ok", true}}, false};
        if (auto outcome = api->posting_slot().take_outcome()) result.value = *outcome;
        if (c.reason_start.empty()) {
            EXPECT_EQ(result.value["ok"], true) << c.what << ": " << result.value.dump();
            EXPECT_EQ(shell::exit_status(result, false), 0) << c.what;
        } else {
            EXPECT_EQ(result.value["ok"], false) << c.what;
            EXPECT_TRUE(result.value.value("reason", "").starts_with(c.reason_start))
                << c.what << ": " << result.value.dump();
            EXPECT_EQ(shell::exit_status(result, false), 1) << c.what;
        }
    }
    EXPECT_EQ(read_file(dir / "bin" / "quintvale"), "old build");
    EXPECT_EQ(closed, 0);
    // Neither the refused nor the failed updates may leave a download beside the program.
    for (const char* left : {"_update_new.exe", "_update_setup.exe"})
        EXPECT_FALSE(std::filesystem::exists(dir / "bin" / left)) << left;
}
