#include <windows.h>
// after windows.h
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "net/update_batch.hpp"
#include "platform/platform.hpp"
#include "platform/process.hpp"
#include "win_test_support.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::wstring FOLDER = L"100% ready & set";

// A copy of the stand-in program with a four-byte mark appended (Windows ignores bytes
// after the image), which it reports when it runs.
void place_stand_in(const fs::path& to, const std::string& mark) {
    std::string exe = wintest::read_bytes(platform::executable_dir() / "stand_in.exe");
    ASSERT_FALSE(exe.empty());
    wintest::write_bytes(to, exe + mark);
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

bool await_gone(const fs::path& p, std::chrono::milliseconds budget) {
    auto deadline = std::chrono::steady_clock::now() + budget;
    while (fs::exists(p) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    return !fs::exists(p);
}

void write_batch(const fs::path& bat, const std::string& text) {
    wintest::write_bytes(bat, text);
    ASSERT_EQ(wintest::read_bytes(bat), text);
}

}  // namespace

TEST(UpdateBatch, TextsForAFolderWithPercentAndAmpersand) {
    const std::string dir = R"(C:\Users\Ann\100% ready & set\)";
    EXPECT_EQ(net::installer_batch(dir + "_update_setup.exe", dir + "q.exe"),
              "@echo off\r\n"
              "ping 127.0.0.1 -n 3 >nul\r\n"
              "\"C:\\Users\\Ann\\100%% ready & set\\_update_setup.exe\" /S "
              "/D=C:\\Users\\Ann\\100%% ready ^& set\r\n"
              "del \"C:\\Users\\Ann\\100%% ready & set\\_update_setup.exe\" >nul 2>&1\r\n"
              "start \"\" \"C:\\Users\\Ann\\100%% ready & set\\q.exe\"\r\n"
              "del \"%~f0\"\r\n");
    EXPECT_EQ(net::exe_batch(dir + "_update_new.exe", dir + "q.exe"),
              "@echo off\r\n"
              "set N=0\r\n"
              ":wait\r\n"
              "move /Y \"C:\\Users\\Ann\\100%% ready & set\\_update_new.exe\" "
              "\"C:\\Users\\Ann\\100%% ready & set\\q.exe\" >nul 2>&1\r\n"
              "if errorlevel 1 (\r\n"
              "  set /a N+=1\r\n"
              "  if %N% lss 30 ( ping 127.0.0.1 -n 2 >nul & goto wait )\r\n"
              ")\r\n"
              "powershell -NoProfile -Command \"Unblock-File -LiteralPath "
              "'C:\\Users\\Ann\\100%% ready & set\\q.exe'\" >nul 2>&1\r\n"
              "start \"\" \"C:\\Users\\Ann\\100%% ready & set\\q.exe\"\r\n"
              "del \"%~f0\"\r\n");
}

// The executable batch in such a folder waits while the old program holds its file,
// then swaps in the new build and starts it. Wine's cmd expands "%~f0" wrongly when the
// path holds "%" (Windows does not), so the batch file's self-deletion is checked in a
// folder without one.
TEST(UpdateBatch, ExeBatchWaitsSwapsAndStartsTheNewBuild) {
    for (const std::wstring& folder : {FOLDER, std::wstring(L"ready & set")}) {
        SCOPED_TRACE(platform::path_text(folder));
        const bool hold = folder == FOLDER;
        wintest::TempDir tmp(folder);
        const fs::path cur = tmp.path() / "q.exe", fresh = tmp.path() / "_update_new.exe";
        const fs::path bat = tmp.path() / "_update.bat";
        place_stand_in(cur, "OLD_");
        place_stand_in(fresh, "NEW_");
        const std::string new_bytes = wintest::read_bytes(fresh);
        write_batch(bat, net::exe_batch(platform::path_text(fresh), platform::path_text(cur)));

        // The running program: its file cannot be replaced while it is open.
        HANDLE held = INVALID_HANDLE_VALUE;
        if (hold) {
            held = CreateFileW(cur.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        }
        platform::start_batch_detached(bat);
        if (hold) {
            std::this_thread::sleep_for(1500ms);
            EXPECT_TRUE(fs::exists(fresh)) << "the batch file waits while the old build is held";
            EXPECT_FALSE(fs::exists(tmp.path() / "q.ran"));
            CloseHandle(held);
        }

        EXPECT_EQ(await_file(tmp.path() / "q.ran", 20s), "NEW_\n") << "the new build ran";
        EXPECT_FALSE(fs::exists(fresh));
        EXPECT_EQ(wintest::read_bytes(cur), new_bytes);
        if (!hold) {
            EXPECT_TRUE(await_gone(bat, 5s)) << "the batch file deletes itself";
        }
    }
}

// The installer batch runs the setup build silently into the program's folder and waits
// for it, deletes it and starts the program.
TEST(UpdateBatch, InstallerBatchRunsSetupSilentlyThenStartsTheProgram) {
    wintest::TempDir tmp(FOLDER);
    const fs::path cur = tmp.path() / "q.exe", fresh = tmp.path() / "_update_setup.exe";
    const fs::path bat = tmp.path() / "_update.bat";
    place_stand_in(cur, "PROG");
    place_stand_in(fresh, "SETP");
    write_batch(bat, net::installer_batch(platform::path_text(fresh), platform::path_text(cur)));

    platform::start_batch_detached(bat);
    EXPECT_EQ(await_file(tmp.path() / "q.ran", 20s), "PROG\n");
    // The setup program gets its silent switch and the folder after "/D=" as it is (the
    // stand-in splits its command line at blanks; the setup program reads it whole).
    std::string folder = "/D=" + platform::path_text(tmp.path());
    for (char& c : folder)
        if (c == ' ') c = '\n';
    EXPECT_EQ(wintest::read_bytes(tmp.path() / "_update_setup.ran"), "SETP\n/S\n" + folder + "\n");
    EXPECT_FALSE(fs::exists(fresh)) << "the setup build is deleted once it has run";
}
