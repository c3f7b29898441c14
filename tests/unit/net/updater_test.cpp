// The self-updater over loopback HTTP: versions, Drive references and the confirmation
// form, resumption, the build checks and the Linux swap.
#include "net/updater.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/path_text.hpp"
#include "support/test_support.hpp"
#include "unit/net/release_key.hpp"
#include "unit/net/update_server.hpp"

using namespace std::chrono_literals;
using app::Json;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t MiB = 1024 * 1024;

// Directory iteration has no defined order, so comparing the result with a whole list is sound
// only while at most one name is expected, as in the signature test.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& f : fs::directory_iterator(folder))
        names.push_back(platform::path_text(f.path().filename()));
    return names;
}

// Each test gets a fresh fixture, so request lists, log lines and recorded sleeps start empty.
// `web` is declared first because its constructor starts both servers and sets
// QUINT_DRIVE_DOWNLOAD_URL; it is also destroyed last, after the members that follow it.
struct Downloads : ::testing::Test {
    // Fetches `ref` through net::_open and joins the pieces the callback receives. Each piece is a
    // view, so it is appended to `body` at once rather than kept.
    std::string get(const std::string& ref) {
        std::string body;
        net::_open(
            ref, nullptr, [&](std::string_view p) { body.append(p); }, 10s);
        return body;
    }
    // Deps for a program at `exe` that trusts the test's release key.
    net::UpdaterDeps deps_for(const fs::path& exe) {
        // The result points at the fixture's clock and must not outlive the test. package_of
        // answers "no package", so the package manager check stays out of the way, and
        // start_detached is left for a test to fill in before it expects an update to be applied.
        net::UpdaterDeps d;
        d.clock = &clock;
        d.executable = exe;
        d.public_key = key.public_point();
        d.package_of = [](const fs::path&) { return std::nullopt; };
        return d;
    }
    // The manifest's claim for `content` as version 1.48, signed with `by`.
    net::ReleaseClaim signed_claim(const std::string& content, const net_test::ReleaseKey& by,
                                   const std::string& version = "1.48") {
        // The hash is taken from a file, so the content goes to a scratch file first; each call
        // overwrites the one before. It sits directly in `dir`, which matters to tests that list a
        // folder.
        write_file(dir / "sha-input", content);
        const std::string statement = net::release_statement(
            version, content.size(), net::file_sha256(dir / "sha-input"), false);
        // The claim says 1.48 whatever `version` was signed. With `version` "1.46" the signature
        // covers a 1.46 statement while the claim names 1.48, which is how a test builds a
        // mismatch. The size is not set here; a test that needs one assigns it afterwards.
        return {"1.48", by.sign_hex(statement)};
    }
    net_test::UpdateServers web;
    TempDir dir;
    net_test::ReleaseKey key;
    app::FakeClock clock;
    std::vector<std::string> logged;
    // Stores a copy of each line, since the view need not stay valid after the call. The lambda
    // holds `this`, so it works only as long as the fixture lives.
    app::LogFn log = [this](std::string_view l) { logged.emplace_back(l); };
};

}  // namespace

TEST_F(Downloads, ANewerVersionIsAnyGreaterVersionKey) {
    struct Case {
        const char* manifest;
        bool newer;
    };
    // Parts compare as whole numbers, so "1.5" is older than "1.47" because 5 < 47. A longer key
    // beats its own prefix: (1,47,0) is greater than (1,47). A part that is not a number counts as
    // 0, which turns "x1.48" into (0,48), below (1,47). The version may be a JSON number or a
    // string, and a manifest without one offers no update.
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
    // One stray letter makes the whole part 0: "47b" does not become 47, and the parts around it
    // keep their values.
    EXPECT_EQ(net::_ver_tuple("1.47b.2"), (std::vector<long long>{1, 0, 2}));
    web.manifest = "<html>not json</html>";
    // An answer that is not JSON and an error status are reported by different exception types.
    // The plain server has no route for /missing.json, so the second request gets a 404.
    EXPECT_THROW(net::check(web.manifest_url(), "1.47"), net::UpdateError);
    EXPECT_THROW(net::check(web.plain.base() + "/missing.json", "1.47"), net::HttpStatusError);
}

TEST_F(Downloads, DriveReferencesReachTheDownloadEndpointWithTheirId) {
    web.content = "the build";
    // The same id in three forms: a path segment after /file/d/, an `id` query parameter, and the
    // bare id with no address around it.
    const char* refs[] = {"https://drive.google.com/file/d/Ab_C-1/view?usp=sharing",
                          "https://drive.google.com/open?id=Ab_C-1", "Ab_C-1"};
    for (const char* ref : refs) {
        EXPECT_EQ(net::_file_id(ref), "Ab_C-1") << ref;
        EXPECT_TRUE(net::is_drive_ref(ref)) << ref;
        EXPECT_EQ(get(ref), "the build") << ref;
    }
    // The handler rebuilds the query from the library's sorted parameter map, so the keys appear
    // in alphabetical order whatever order the client sent. Three entries for three references
    // also show that a direct answer costs one request each.
    EXPECT_EQ(web.drive_queries,
              std::vector<std::string>(3, "confirm=t&export=download&id=Ab_C-1"));
    // The id is read from the `id` parameter whatever the host is; deciding whether an address
    // belongs to Drive is left to is_drive_ref.
    EXPECT_EQ(net::_file_id("https://x.test/uc?export=download&id=Q9"), "Q9");
    EXPECT_FALSE(net::is_drive_ref(web.build_url()))
        << "another port of the same host is a plain address";
    // This address counts as Drive's because the fixture pointed QUINT_DRIVE_DOWNLOAD_URL at this
    // server, port included.
    EXPECT_TRUE(net::is_drive_ref(web.drive.base() + "/uc?id=Q9"));
}

TEST_F(Downloads, DrivesConfirmationFormIsAnsweredWithItsConfirmAndUuid) {
    web.content = "the build";
    // With this set, a request carrying confirm=t gets the HTML form instead of the build. The
    // form holds two `confirm` fields, "old" and then "abc", and the second query below must carry
    // "abc": the later duplicate wins. Its uuid is sent along, and the id is kept from the first
    // request.
    web.form_first = true;
    EXPECT_EQ(get("Big_1"), "the build");
    EXPECT_EQ(web.drive_queries,
              (std::vector<std::string>{"confirm=t&export=download&id=Big_1",
                                        "confirm=abc&export=download&id=Big_1&uuid=u-1"}));
}

TEST_F(Downloads, ADroppedTransferResumesFromWhereItStopped) {
    web.content = net_test::build_bytes(32 * MiB);
    // The first answer breaks off after 30 MiB, and serve() then resets drop_after to -1, so the
    // second answer runs to its end.
    web.drop_after = 30 * MiB;
    const auto file = dir / "_update_new.exe";
    const auto [have, full] = net::_download_resumable(web.build_url(), file, log, clock);
    EXPECT_EQ(have, 32 * MiB);
    EXPECT_EQ(full, 32 * MiB);
    // An empty entry means the request had no Range header. The second asks from byte 30 * 1048576
    // = 31457280, the first one not yet on disk.
    EXPECT_EQ(web.ranges, (std::vector<std::string>{"", "bytes=31457280-"}));
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both multi-megabyte binary strings
    // on a failure.
    EXPECT_TRUE(read_file(file) == web.content) << "the rest was appended";
    EXPECT_EQ(logged,
              std::vector<std::string>{"  connection slow — resuming from 30MB (try 2/8)…"});
    EXPECT_EQ(clock.sleeps(), std::vector<app::Duration>{1s});
}

TEST_F(Downloads, AServerAnswering200ToARangeRestartsFromZero) {
    web.content = net_test::build_bytes(3 * MiB);
    web.drop_after = MiB;
    // The server now answers the resume request with status 200 and the body from byte 0.
    // Appending that to the 1 MiB already saved would give a 4 MiB file, so the downloader has to
    // go by the status and start the file again.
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
    // The wait grows by a second per failed try and stops growing at 6s. Eight tries have seven
    // gaps, so nothing is slept after the last failure.
    EXPECT_EQ(clock.sleeps(), (std::vector<app::Duration>{1s, 2s, 3s, 4s, 5s, 6s, 6s}));
    // The line is logged before a retry, so the last one announces try 8. It says 0MB because an
    // error answer adds nothing to the file.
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
    // Each case gets past the checks before the one it names. 900000 bytes with the right first
    // bytes fail on size alone; the HTML page is over 1 MiB and fails on its first bytes, as does
    // a build starting with "MZ" on Linux. These three carry no checksum yet report another error,
    // so the checksum is looked at after size and format. The last two show that a missing
    // checksum is refused just like a wrong one.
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
    net::UpdaterDeps deps = deps_for(exe);
    int started = 0;
    deps.start_detached = [&](const std::vector<std::string>&) { ++started; };
    for (const auto& c : cases) {
        web.content = c.content;
        try {
            // The claim is signed for exactly the content served, so a bad signature cannot be
            // what stops a case.
            net::download_and_apply(web.build_url(), log, c.sha, false,
                                    signed_claim(c.content, key), deps);
            ADD_FAILURE() << "applied: " << c.message;
        } catch (const net::UpdateError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        // The download is written beside the executable under this name, so that is where a
        // leftover would show.
        EXPECT_FALSE(fs::exists(dir / "_update_new.exe")) << c.message;
    }
    EXPECT_EQ(read_file(exe), "old build");
    EXPECT_EQ(started, 0);
    try {
        // The fourth argument marks an installer build, which this platform cannot apply. The
        // claim is empty too, yet the error speaks of the installer, so that refusal comes before
        // the signature is asked for.
        net::download_and_apply(web.build_url(), log, std::nullopt, true, {}, deps);
        FAIL();
    } catch (const net::UpdateError& e) {
        EXPECT_NE(std::string(e.what()).find("Windows installer"), std::string::npos) << e.what();
    }
}

TEST_F(Downloads, AGoodBuildReplacesTheExecutableAndARestartHelperStarts) {
    web.content = net_test::build_bytes(MiB + 10);
    // The folder name holds spaces, a command substitution, a semicolon, quotes and a percent
    // variable, so a helper that pasted the path into its script would break on it or run part of
    // it.
    const auto exe = dir / "quint vale $(x) ;'%PATH%'" / "quintvale";
    write_file(exe, "old build");
    net::UpdaterDeps deps = deps_for(exe);
    std::vector<std::string> args;
    deps.start_detached = [&](const std::vector<std::string>& a) { args = a; };
    write_file(dir / "content", web.content);
    std::string sha = net::file_sha256(dir / "content");
    // The manifest's checksum may be in capitals: the update below must still apply although
    // file_sha256's text was changed to upper case.
    for (char& ch : sha) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    net::download_and_apply(web.build_url(), log, sha, false, signed_claim(web.content, key), deps);
    EXPECT_TRUE(read_file(exe) == web.content);
    EXPECT_FALSE(fs::exists(exe.parent_path() / "_update_new.exe"));
    // A freshly written file is not normally executable, so the swap has to give the new build its
    // execute permission or the restart could not run it.
    EXPECT_NE(fs::status(exe).permissions() & fs::perms::owner_exec, fs::perms::none);
    ASSERT_EQ(args.size(), 6u);
    EXPECT_EQ(args[0], "/bin/sh");
    // The updater runs inside this test process, so the id handed to the helper is the test's own.
    EXPECT_EQ(args[4], std::to_string(getpid()));
    EXPECT_EQ(args[5], exe.string())
        << "the path is an argument of its own, never part of the script";
    EXPECT_EQ(logged, (std::vector<std::string>{"Downloading update...",
                                                "Downloaded. Restarting to apply..."}));
}

TEST_F(Downloads, AnUpdateNotSignedByTheReleaseKeyIsRefusedAndNothingIsLeft) {
    const std::string build = net_test::build_bytes(MiB + 10);
    const std::string other = net_test::build_bytes(MiB + 20);
    web.content = build;
    write_file(dir / "content", build);
    // This checksum is right for the served build in every case below, so a refusal comes from the
    // signature or the address and not from the checksum.
    const std::string sha = net::file_sha256(dir / "content");
    const net_test::ReleaseKey stranger;
    const std::string not_signed =
        "Update refused: the download is not signed by Quintvale (version.json names no "
        "signature). Your current version is unchanged.";
    const std::string mismatch =
        "Update refused: the download is not signed by Quintvale (its signature does not match "
        "this build of version 1.48). Your current version is unchanged.";
    struct Case {
        const char* what;
        std::string url;
        net::ReleaseClaim claim;
        std::string message;
        bool fetched;  // the refusal needs the build itself
    };
    // Faults visible in the manifest alone (no signature, unreadable hex, a plain-http address)
    // are refused before the build is requested. The others need the downloaded bytes to check
    // against. The damaged signature is cut to at most 140 digits with "00" added: still readable
    // hex, so it passes the first check and fails at verification.
    const Case cases[] = {
        {"no signature", web.build_url(), {"1.48", std::nullopt}, not_signed, false},
        {"a signature that is not hex",
         web.build_url(),
         {"1.48", "zz"},
         "Update refused: the download is not signed by Quintvale (version.json names no "
         "readable signature). Your current version is unchanged.",
         false},
        {"another key's signature", web.build_url(), signed_claim(build, stranger), mismatch, true},
        {"the signature of another build", web.build_url(), signed_claim(other, key), mismatch,
         true},
        {"an older signed build passed off as 1.48", web.build_url(),
         signed_claim(build, key, "1.46"), mismatch, true},
        {"a damaged signature",
         web.build_url(),
         {"1.48", signed_claim(build, key).signature->substr(0, 140) + "00"},
         mismatch,
         true},
        {"a plain-http address", "http://updates.example/build", signed_claim(build, key),
         "Update refused: the download address must start with https:// "
         "(http://updates.example/build). Your current version is unchanged.",
         false},
    };
    // The program gets a folder of its own because names_in lists everything there; the scratch
    // files "content" and "sha-input" lie one level up.
    const auto exe = dir / "bin" / "quintvale";
    write_file(exe, "old build");
    net::UpdaterDeps deps = deps_for(exe);
    int started = 0;
    deps.start_detached = [&](const std::vector<std::string>&) { ++started; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        web.ranges.clear();
        // A partial download of an earlier try is removed too.
        write_file(exe.parent_path() / "_update_new.exe", "partial");
        try {
            net::download_and_apply(c.url, log, sha, false, c.claim, deps);
            ADD_FAILURE() << "applied";
        } catch (const net::UpdateError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        // serve() records each request for the build, so 1 also proves that a signature mismatch
        // is final and not retried like a weak connection.
        EXPECT_EQ(web.ranges.size(), c.fetched ? 1u : 0u);
        EXPECT_EQ(names_in(exe.parent_path()), std::vector<std::string>{"quintvale"})
            << "nothing beside the executable";
    }
    EXPECT_EQ(read_file(exe), "old build");
    EXPECT_EQ(started, 0);

    // A build made without a release key takes no update at all.
    deps.public_key = "";
    // The address, checksum and signature are all good here, which leaves the empty key as the
    // reason to refuse.
    try {
        net::download_and_apply(web.build_url(), log, sha, false, signed_claim(build, key), deps);
        ADD_FAILURE() << "applied without a key";
    } catch (const net::UpdateError& e) {
        EXPECT_THAT(e.what(),
                    testing::StartsWith("Update refused: this build holds no release key"));
    }
}

// The release tooling and the program agree: a manifest that scripts/sign-release wrote
// with a key it made is applied by a program that trusts that key's public half.
TEST_F(Downloads, AManifestWrittenBySignReleaseIsApplied) {
    const auto tool = fs::path(QUINT_SOURCE_DIR) / "scripts" / "sign-release";
    const auto key_file = dir / "keys" / "release.pem", pub_file = dir / "release-key.hex";
    fs::create_directories(key_file.parent_path());
    // Single quotes keep spaces and `$` literal in the shell that std::system starts. This holds
    // for paths that contain no single quote themselves.
    const auto quoted = [](const fs::path& p) { return "'" + p.string() + "'"; };
    ASSERT_EQ(std::system(("'" + tool.string() + "' --new-key " + quoted(key_file) + " " +
                           quoted(pub_file) + " >/dev/null")
                              .c_str()),
              0);
    web.content = net_test::build_bytes(MiB + 10);
    write_file(dir / "pub" / "quintvale", web.content);
    // The tool writes version.json into the folder of the build it signs, which is where the
    // manifest is read from next. ASSERT stops the test here on a failure, since the later steps
    // need that file.
    ASSERT_EQ(std::system(("'" + tool.string() + "' --version 1.48 --url '" + web.build_url() +
                           "' " + quoted(key_file) + " " + quoted(dir / "pub" / "quintvale") +
                           " >/dev/null 2>&1")
                              .c_str()),
              0);
    const Json manifest = Json::parse(read_file(dir / "pub" / "version.json"));
    EXPECT_EQ(manifest["version"], "1.48");
    EXPECT_EQ(manifest["url"], web.build_url());
    EXPECT_EQ(manifest["installer"], false);

    std::string hex;
    // Skips the leading "#" lines of the key file; the loop has no body because the condition does
    // the reading. It ends with the first other line in `hex`.
    for (std::istringstream in(read_file(pub_file)); std::getline(in, hex) && hex.starts_with("#");)
        ;
    std::string point;
    // Turns each pair of hex digits into one byte: "0aff" gives 10 and then 255. The `i + 1` bound
    // ignores a single digit left at the end.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        point += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    const auto exe = dir / "bin" / "quintvale";
    write_file(exe, "old build");
    net::UpdaterDeps deps = deps_for(exe);
    deps.public_key = point;
    deps.start_detached = [](const std::vector<std::string>&) {};
    // Address, checksum, version and signature are taken from the manifest as written, so a
    // difference between the statement the tool signs and the one the program rebuilds makes this
    // call throw.
    net::download_and_apply(manifest["url"], log, manifest["sha256"].get<std::string>(), false,
                            {manifest["version"], manifest["signature"].get<std::string>()}, deps);
    EXPECT_TRUE(read_file(exe) == web.content);
}

TEST_F(Downloads, ABrokenOrOversizeDownloadStopsAndLeavesNothing) {
    const std::string build = net_test::build_bytes(4 * MiB);
    const auto exe = dir / "quintvale";
    write_file(exe, "old build");
    net::UpdaterDeps deps = deps_for(exe);
    int started = 0;
    deps.start_detached = [&](const std::vector<std::string>&) { ++started; };
    write_file(dir / "content", build);
    const std::string sha = net::file_sha256(dir / "content");
    struct Case {
        const char* what;
        std::optional<std::uint64_t> size;  // what version.json says
        long long drop_after;               // every answer breaks off there (-1: never)
        std::string message_start;
        std::size_t requests;  // how many times the build was asked for
    };
    // A build past the stated 3 MiB is given up during the first request. In the second case an
    // answer yields at most 256 KiB, so even with resuming, eight tries reach at most 2 MiB of 4
    // MiB. In the third the server finishes normally but 1 MiB short of the stated 5 MiB (4194304
    // of 5242880 bytes); that is final, so there is one request.
    const Case cases[] = {
        {"larger than version.json's size", 3 * MiB, -1,
         "Download larger than the 3145728 bytes expected.", 1},
        {"cut short on every attempt", 4 * MiB, 256 * 1024,
         "Download failed after 8 tries on a weak connection", 8},
        {"smaller than version.json's size", 5 * MiB, -1, "Download incomplete (4194304 of 5242880",
         1},
    };
    for (const auto& c : cases) {
        web.content = build;
        web.drop_after = c.drop_after;
        // Without this, serve() would clear drop_after after the first answer and the second try
        // would complete the file.
        web.drop_always = c.drop_after >= 0;
        web.ranges.clear();
        net::ReleaseClaim claim = signed_claim(build, key);
        // Set after signing, so the signature still covers the true 4 MiB and the size that
        // differs is the claim's own.
        claim.size = c.size;
        try {
            net::download_and_apply(web.build_url(), log, sha, false, claim, deps);
            ADD_FAILURE() << "applied: " << c.what;
        } catch (const net::UpdateError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(c.message_start))
                << c.what << ": " << e.what();
        }
        EXPECT_EQ(web.ranges.size(), c.requests) << c.what;
        EXPECT_FALSE(fs::exists(dir / "_update_new.exe")) << c.what << ": nothing is left";
    }
    EXPECT_EQ(read_file(exe), "old build");
    EXPECT_EQ(started, 0);
}

TEST_F(Downloads, AManifestWithoutUrlIsRefusedWithoutAskingDrive) {
    const auto exe = dir / "quintvale";
    write_file(exe, "old build");
    // Blank text counts as no address, the same as an empty one. A bare word is a valid Drive
    // reference elsewhere, so the checks below look at Drive's query list as well as at the plain
    // requests.
    for (const char* url : {"", "   "}) {
        try {
            net::download_and_apply(url, log, std::string(64, 'a'), false, signed_claim("x", key),
                                    deps_for(exe));
            ADD_FAILURE() << "accepted";
        } catch (const net::UpdateError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Update refused: version.json names no download address (url). Your current "
                      "version is unchanged.");
        }
    }
    EXPECT_TRUE(web.drive_queries.empty()) << "Drive was never asked";
    EXPECT_TRUE(web.ranges.empty());
    EXPECT_TRUE(clock.sleeps().empty()) << "no weak-connection retries";
}

TEST_F(Downloads, ARedirectToAnotherHostIsFollowedOnlyToHttps) {
    web.content = net_test::build_bytes(MiB + 10);
    // The port is what follows the last colon of the base address; it is needed to name the same
    // server by another host name.
    const std::string port = web.plain.base().substr(web.plain.base().rfind(':') + 1);
    struct Case {
        std::string to;
        std::string error_start;  // empty: followed to the end
        std::size_t build_requests;
    };
    // Hosts are compared by name, so "localhost" is another host than the one in the server's base
    // address although both reach this machine. Plain http to it is therefore refused as a
    // redirect target, even though is_allowed_download_url accepts such an address given directly.
    const Case cases[] = {
        {web.build_url(), "", 1},  // the same host
        {"http://localhost:" + port + "/build",
         "Update refused: " + web.moved_url() + " redirected to http://localhost:" + port +
             "/build, another host without https.",
         0},
        {"http://updates.example/build",
         "Update refused: " + web.moved_url() +
             " redirected to http://updates.example/build, another host without https.",
         0},
        // Allowed: nothing answers https there, so the transfer then fails for that reason.
        {"https://localhost:" + port + "/build", "Download failed after 8 tries", 0},
    };
    for (const auto& c : cases) {
        web.redirect_to = c.to;
        web.ranges.clear();
        logged.clear();
        const auto file = dir / "f";
        std::string error;
        try {
            net::_download_resumable(web.moved_url(), file, log, clock);
        } catch (const net::UpdateError& e) {
            error = e.what();
        }
        // Every string starts with an empty one, so the first half alone would let any error pass
        // in the case that expects none; the second half requires `error` to be empty exactly when
        // error_start is.
        EXPECT_TRUE(error.starts_with(c.error_start) && (c.error_start.empty() == error.empty()))
            << c.to << ": " << error;
        // Only "/build" records its requests, so the call to "/moved" itself is not counted.
        EXPECT_EQ(web.ranges.size(), c.build_requests) << c.to;
        // A refused redirect throws instead of being followed, so the log line is expected just
        // for the two targets that are allowed. The https case goes on to log its retries, which
        // is why the first line is the one compared.
        if (c.error_start.empty() || c.to.starts_with("https")) {
            ASSERT_FALSE(logged.empty()) << c.to;
            EXPECT_EQ(logged.front(), "  redirected to " + c.to) << c.to << " is logged";
        }
        // Lets the next case start without this one's file. fs::remove simply returns false when a
        // refused case left none.
        fs::remove(file);
    }
}

TEST(DownloadAddress, HttpsOrLoopbackOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"https://quintvale.app/b.exe", true},
        {"HTTPS://x.test/b", true},
        {"http://127.0.0.1:8080/build", true},
        {"http://127.1.2.3/b", false},
        {"http://127.0.0.2/b", false},
        {"http://2130706433/b", false},
        {"http://localhost/b", true},
        {"http://[::1]:9/b", true},
        {"http://quintvale.app/b.exe", false},
        {"http://127.0.0.1.evil.test/b", false},
        {"http://127.0.0.1@evil.test/b", false},
        {"http://127.0.0.256/b", false},
        {"ftp://127.0.0.1/b", false},
        {"file:///tmp/b", false},
        {"127.0.0.1/b", false},
    };
    for (const auto& [url, allowed] : cases)
        EXPECT_EQ(net::is_allowed_download_url(url), allowed) << url;
}

TEST_F(Downloads, AProgramInstalledByThePackageManagerLeavesUpdatesToIt) {
    const auto exe = dir / "usr" / "bin" / "quintvale";
    write_file(exe, "packaged build");
    net::UpdaterDeps deps = deps_for(exe);
    std::string owner = "coreutils";
    // `owner` is captured by reference, so assigning "quintvale" to it further down changes what
    // this same function answers. Any path but the program's own belongs to no package.
    deps.package_of = [&](const fs::path& f) {
        return f == exe ? std::optional<std::string>(owner) : std::nullopt;
    };
    EXPECT_EQ(net::package_manager_note(deps), std::nullopt) << "another package's file";
    owner = "quintvale";
    const auto note = net::package_manager_note(deps);
    ASSERT_TRUE(note.has_value());
    EXPECT_THAT(*note, testing::HasSubstr("package manager"));
    // The system's own answer for a file no package installed.
    net::UpdaterDeps real;
    real.executable = exe;
    EXPECT_EQ(net::package_manager_note(real), std::nullopt);
    web.content = net_test::build_bytes(MiB + 10);
    try {
        // No checksum is given, yet the error expected is the package manager's note, so that
        // check comes first; the empty request list below shows that nothing was downloaded
        // either.
        net::download_and_apply(web.build_url(), log, std::nullopt, false,
                                signed_claim(web.content, key), deps);
        ADD_FAILURE() << "applied";
    } catch (const net::UpdateError& e) {
        EXPECT_EQ(std::string(e.what()), "Update skipped: " + *note);
    }
    EXPECT_TRUE(web.ranges.empty());
    EXPECT_EQ(read_file(exe), "packaged build");
}
