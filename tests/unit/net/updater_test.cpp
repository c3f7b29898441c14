// The self-updater over loopback HTTP: versions, Drive references and the confirmation
// form, resumption, the build checks and the Linux swap.
#include "net/updater.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/test_support.hpp"
#include "unit/net/update_server.hpp"

using namespace std::chrono_literals;
using app::Json;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t MiB = 1024 * 1024;

struct Downloads : ::testing::Test {
    std::string get(const std::string& ref) {
        std::string body;
        net::_open(
            ref, nullptr, [&](std::string_view p) { body.append(p); }, 10s);
        return body;
    }
    net_test::UpdateServers web;
    TempDir dir;
    app::FakeClock clock;
    std::vector<std::string> logged;
    app::LogFn log = [this](std::string_view l) { logged.emplace_back(l); };
};

}  // namespace

TEST_F(Downloads, ANewerVersionIsAnyGreaterVersionKey) {
    struct Case {
        const char* manifest;
        bool newer;
    };
    const Case cases[] = {
        {R"({"version": 1.47})", false},    {R"({"version": "1.47"})", false},
        {R"({"version": "1.47.0"})", true}, {R"({"version": "1.5"})", false},
        {R"({"version": "x1.48"})", false}, {R"({"version": "1.48"})", true},
        {R"({"url": "x"})", false},
    };
    for (const auto& c : cases) {
        web.manifest = c.manifest;
        EXPECT_EQ(net::check(web.manifest_url(), "1.47").has_value(), c.newer) << c.manifest;
    }
    EXPECT_EQ(net::_ver_tuple("1.47b.2"), (std::vector<long long>{1, 0, 2}));
    web.manifest = "<html>not json</html>";
    EXPECT_THROW(net::check(web.manifest_url(), "1.47"), net::UpdateError);
    EXPECT_THROW(net::check(web.plain.base() + "/missing.json", "1.47"), net::HttpStatusError);
}

TEST_F(Downloads, DriveReferencesReachTheDownloadEndpointWithTheirId) {
    web.content = "the build";
    const char* refs[] = {"https://drive.google.com/file/d/Ab_C-1/view?usp=sharing",
                          "https://drive.google.com/open?id=Ab_C-1", "Ab_C-1"};
    for (const char* ref : refs) {
        EXPECT_EQ(net::_file_id(ref), "Ab_C-1") << ref;
        EXPECT_TRUE(net::is_drive_ref(ref)) << ref;
        EXPECT_EQ(get(ref), "the build") << ref;
    }
    EXPECT_EQ(web.drive_queries,
              std::vector<std::string>(3, "confirm=t&export=download&id=Ab_C-1"));
    EXPECT_EQ(net::_file_id("https://x.test/uc?export=download&id=Q9"), "Q9");
    EXPECT_FALSE(net::is_drive_ref(web.build_url()))
        << "another port of the same host is a plain address";
    EXPECT_TRUE(net::is_drive_ref(web.drive.base() + "/uc?id=Q9"));
}

TEST_F(Downloads, DrivesConfirmationFormIsAnsweredWithItsConfirmAndUuid) {
    web.content = "the build";
    web.form_first = true;
    EXPECT_EQ(get("Big_1"), "the build");
    EXPECT_EQ(web.drive_queries,
              (std::vector<std::string>{"confirm=t&export=download&id=Big_1",
                                        "confirm=abc&export=download&id=Big_1&uuid=u-1"}));
}

TEST_F(Downloads, ADroppedTransferResumesFromWhereItStopped) {
    web.content = net_test::build_bytes(32 * MiB);
    web.drop_after = 30 * MiB;
    const auto file = dir / "_update_new.exe";
    const auto [have, full] = net::_download_resumable(web.build_url(), file, log, clock);
    EXPECT_EQ(have, 32 * MiB);
    EXPECT_EQ(full, 32 * MiB);
    EXPECT_EQ(web.ranges, (std::vector<std::string>{"", "bytes=31457280-"}));
    EXPECT_TRUE(read_file(file) == web.content) << "the rest was appended";
    EXPECT_EQ(logged,
              std::vector<std::string>{"  connection slow — resuming from 30MB (try 2/8)…"});
    EXPECT_EQ(clock.sleeps(), std::vector<app::Duration>{1s});
}

TEST_F(Downloads, AServerAnswering200ToARangeRestartsFromZero) {
    web.content = net_test::build_bytes(3 * MiB);
    web.drop_after = MiB;
    web.ignore_range = true;
    const auto file = dir / "_update_new.exe";
    EXPECT_EQ(net::_download_resumable(web.build_url(), file, log, clock).first, 3 * MiB);
    EXPECT_EQ(web.ranges, (std::vector<std::string>{"", "bytes=1048576-"}));
    EXPECT_TRUE(read_file(file) == web.content) << "written from its start, not appended";
}

TEST_F(Downloads, EightFailedAttemptsGiveUpWithTheLastError) {
    web.fail_status = 503;
    try {
        net::_download_resumable(web.build_url(), dir / "f", log, clock);
        FAIL();
    } catch (const net::UpdateError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with(
            "Download failed after 8 tries on a weak connection: HTTP 503"))
            << e.what();
    }
    EXPECT_EQ(clock.sleeps(), (std::vector<app::Duration>{1s, 2s, 3s, 4s, 5s, 6s, 6s}));
    EXPECT_EQ(logged.back(), "  connection slow — resuming from 0MB (try 8/8)…");
}

TEST_F(Downloads, ABuildThatFailsACheckIsDeletedAndNothingApplied) {
    const std::string good = net_test::build_bytes(MiB + 10);
    const std::string html =
        "<!DOCTYPE html><html><body>" + std::string(MiB, 'x') + "</body></html>";
    struct Case {
        std::string content;
        std::optional<std::string> sha;
        const char* message;
    };
    const Case cases[] = {
        {net_test::build_bytes(900000), std::nullopt,
         "Download too small (got HTML instead of the exe?). Update skipped."},
        {html, std::nullopt, "Download corrupt (not a valid exe). Update skipped."},
        {net_test::build_bytes(MiB + 10, "MZ"), std::nullopt,
         "Download corrupt (not a valid exe). Update skipped."},
        {good, std::nullopt,
         "Checksum mismatch — download was corrupted. Update skipped, your current version is "
         "safe. Please try again."},
        {good, std::string(64, 'a'),
         "Checksum mismatch — download was corrupted. Update skipped, your current version is "
         "safe. Please try again."},
    };
    const auto exe = dir / "quintvale";
    write_file(exe, "old build");
    net::UpdaterDeps deps;
    deps.clock = &clock;
    deps.executable = exe;
    int started = 0;
    deps.start_detached = [&](const std::vector<std::string>&) { ++started; };
    for (const auto& c : cases) {
        web.content = c.content;
        try {
            net::download_and_apply(web.build_url(), log, c.sha, false, deps);
            ADD_FAILURE() << "applied: " << c.message;
        } catch (const net::UpdateError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_FALSE(fs::exists(dir / "_update_new.exe")) << c.message;
    }
    EXPECT_EQ(read_file(exe), "old build");
    EXPECT_EQ(started, 0);
    try {
        net::download_and_apply(web.build_url(), log, std::nullopt, true, deps);
        FAIL();
    } catch (const net::UpdateError& e) {
        EXPECT_NE(std::string(e.what()).find("Windows installer"), std::string::npos) << e.what();
    }
}

TEST_F(Downloads, AGoodBuildReplacesTheExecutableAndARestartHelperStarts) {
    web.content = net_test::build_bytes(MiB + 10);
    const auto exe = dir / "quint vale $(x) ;'%PATH%'" / "quintvale";
    write_file(exe, "old build");
    const auto sha_file = dir / "content";
    write_file(sha_file, web.content);
    net::UpdaterDeps deps;
    deps.clock = &clock;
    deps.executable = exe;
    std::vector<std::string> args;
    deps.start_detached = [&](const std::vector<std::string>& a) { args = a; };
    std::string sha = net::file_sha256(sha_file);
    for (char& ch : sha) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    net::download_and_apply(web.build_url(), log, sha, false, deps);
    EXPECT_TRUE(read_file(exe) == web.content);
    EXPECT_FALSE(fs::exists(exe.parent_path() / "_update_new.exe"));
    EXPECT_NE(fs::status(exe).permissions() & fs::perms::owner_exec, fs::perms::none);
    ASSERT_EQ(args.size(), 6u);
    EXPECT_EQ(args[0], "/bin/sh");
    EXPECT_EQ(args[4], std::to_string(getpid()));
    EXPECT_EQ(args[5], exe.string())
        << "the path is an argument of its own, never part of the script";
    EXPECT_EQ(logged, (std::vector<std::string>{"Downloading update...",
                                                "Downloaded. Restarting to apply..."}));
}

TEST(UpdateBatch, PathsAreQuotedWithEveryPercentDoubled) {
    EXPECT_EQ(net::installer_batch(R"(C:\Users\A%TEMP%\_update_setup.exe)", R"(C:\Q & V\q.exe)"),
              "@echo off\r\n"
              "ping 127.0.0.1 -n 3 >nul\r\n"
              "\"C:\\Users\\A%%TEMP%%\\_update_setup.exe\" /VERYSILENT /SUPPRESSMSGBOXES "
              "/NORESTART /NOCANCEL\r\n"
              "del \"C:\\Users\\A%%TEMP%%\\_update_setup.exe\" >nul 2>&1\r\n"
              "start \"\" \"C:\\Q & V\\q.exe\"\r\n"
              "del \"%~f0\"\r\n");
    EXPECT_EQ(net::exe_batch(R"(C:\a%b\_update_new.exe)", R"(C:\Bob's %x\q.exe)"),
              "@echo off\r\n"
              "set N=0\r\n"
              ":wait\r\n"
              "move /Y \"C:\\a%%b\\_update_new.exe\" \"C:\\Bob's %%x\\q.exe\" >nul 2>&1\r\n"
              "if errorlevel 1 (\r\n"
              "  set /a N+=1\r\n"
              "  if %N% lss 30 ( ping 127.0.0.1 -n 2 >nul & goto wait )\r\n"
              ")\r\n"
              "powershell -NoProfile -Command \"Unblock-File -LiteralPath 'C:\\Bob''s "
              "%%x\\q.exe'\" >nul 2>&1\r\n"
              "start \"\" \"C:\\Bob's %%x\\q.exe\"\r\n"
              "del \"%~f0\"\r\n");
    // PowerShell reads the typographic quotes as single quotes too: each is doubled.
    EXPECT_THAT(net::exe_batch(R"(C:\a\n.exe)", "C:\\Ann\xE2\x80\x99s \xE2\x80\x98x\\q.exe"),
                testing::HasSubstr("-LiteralPath 'C:\\Ann\xE2\x80\x99\xE2\x80\x99s "
                                   "\xE2\x80\x98\xE2\x80\x98x\\q.exe'\""));
}
