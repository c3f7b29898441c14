#include <windows.h>
// after windows.h
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "net/update_batch.hpp"
#include "platform/path_text.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"
#include "win_test_support.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A user folder in Urdu letters with an emoji (a character outside the BMP), and one with
// the characters cmd gives a meaning to.
const std::wstring URDU_EMOJI =
    L"\u0639\u0627\u0626\u0634\u06C1 \U0001F680 \u0641\u0648\u0644\u0688\u0631";
const std::wstring PERCENT_AMP = L"100% ready & set";

// A copy of the stand-in program with a four-byte mark appended (Windows ignores bytes
// after the image), which it reports when it runs.
void place_stand_in(const fs::path& to, const std::string& mark) {
    std::string exe = wintest::read_bytes(platform::executable_dir() / "stand_in.exe");
    ASSERT_FALSE(exe.empty());
    wintest::write_bytes(to, exe + mark);
}

// The helper as the installer puts it beside the program.
void place_helper(const fs::path& dir) {
    fs::copy_file(platform::executable_dir() / net::UPDATE_HELPER, dir / net::UPDATE_HELPER);
}

// Waits for a file to appear and returns its bytes ("" on time-out).
std::string await_file(const fs::path& p, std::chrono::milliseconds budget) {
    auto deadline = std::chrono::steady_clock::now() + budget;
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(p)) return wintest::read_bytes(p);
        std::this_thread::sleep_for(50ms);
    }
    return "";
}

}  // namespace

// The running program (a child that lingers, holding the program's file open like a
// running executable): the helper waits for its process, then swaps in the new build and
// starts it, in folders whose names cmd could not read from a batch file.
TEST(UpdateHelper, AnExecutableBuildIsSwappedInOnceTheProgramExitedAndStarts) {
    for (const std::wstring& folder : {URDU_EMOJI, PERCENT_AMP}) {
        SCOPED_TRACE(platform::path_text(folder));
        wintest::TempDir tmp(folder);
        const fs::path cur = tmp.path() / "q.exe", fresh = tmp.path() / "_update_new.exe";
        place_stand_in(cur, "OLD_");
        place_stand_in(fresh, "NEW_");
        place_helper(tmp.path());
        const std::string new_bytes = wintest::read_bytes(fresh);

        HANDLE held = CreateFileW(cur.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        auto program =
            platform::spawn_with_pipes(platform::executable_dir() / "pipe_child.exe", {"--linger"});
        net::start_update_helper(fresh, cur, false, program.pid);

        std::this_thread::sleep_for(1500ms);
        EXPECT_TRUE(fs::exists(fresh)) << "the helper waits while the program runs";
        EXPECT_FALSE(fs::exists(tmp.path() / "q.ran"));
        platform::kill_group(program.pid);
        platform::reap(program.pid);
        for (int fd : {program.command_fd, program.reply_fd, program.output_fd})
            platform::close_fd(fd);
        CloseHandle(held);

        EXPECT_EQ(await_file(tmp.path() / "q.ran", 20s), "NEW_\n") << "the new build ran";
        EXPECT_FALSE(fs::exists(fresh));
        EXPECT_EQ(wintest::read_bytes(cur), new_bytes);
        EXPECT_TRUE(fs::exists(tmp.path() / net::UPDATE_HELPER_COPY));
    }
}

// A setup build runs silently with the program's folder after "/D=" exactly as it is
// spelled, is deleted, and the program starts again.
TEST(UpdateHelper, ASetupBuildRunsSilentlyIntoTheProgramsFolderThenTheProgramStarts) {
    wintest::TempDir tmp(URDU_EMOJI);
    const fs::path cur = tmp.path() / "q.exe", fresh = tmp.path() / "_update_setup.exe";
    place_stand_in(cur, "PROG");
    place_stand_in(fresh, "SETP");
    place_helper(tmp.path());

    net::start_update_helper(fresh, cur, true, 0);
    EXPECT_EQ(await_file(tmp.path() / "q.ran", 20s), "PROG\n");
    // The stand-in splits its command line at blanks; the setup program reads it whole.
    std::string folder = "/D=" + platform::path_text(tmp.path());
    for (char& c : folder)
        if (c == ' ') c = '\n';
    EXPECT_EQ(wintest::read_bytes(tmp.path() / "_update_setup.ran"), "SETP\n/S\n" + folder + "\n");
    EXPECT_FALSE(fs::exists(fresh)) << "the setup build is deleted once it has run";
}

// Without the helper the update is refused before the program closes.
TEST(UpdateHelper, AMissingHelperRefusesTheUpdate) {
    wintest::TempDir tmp(URDU_EMOJI);
    const fs::path cur = tmp.path() / "q.exe", fresh = tmp.path() / "_update_new.exe";
    place_stand_in(cur, "OLD_");
    place_stand_in(fresh, "NEW_");
    EXPECT_THROW(net::start_update_helper(fresh, cur, false, 0), std::runtime_error);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_FALSE(fs::exists(tmp.path() / "q.ran"));
}
