#include "app/logs.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/config.hpp"
#include "app/paths.hpp"
#include "support/test_support.hpp"

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

TEST(ErrorLog, EntryHasHeaderContextInfoAndTheExceptionLast) {
    TempDir dir;
    app::set_data_dir(dir.path());
    try {
        throw std::runtime_error("disk on fire");
    } catch (...) {
        app::log_error("worker crashed", std::current_exception(), "account_id=a1");
    }
    // A second entry is needed for the check below that the exception text is directly followed by
    // the next header.
    app::log_error("no exception here");
    std::string text = read_file(dir / "errors.log");
    EXPECT_TRUE(text.starts_with("\r\n===== ")) << text.substr(0, 40);
    EXPECT_NE(text.find(" | machine "), std::string::npos);
    EXPECT_NE(text.find("context: worker crashed\r\ninfo: account_id=a1\r\n"), std::string::npos);
    // The first CRLF ends the exception line and the second opens the next entry, which leaves one
    // blank line between entries.
    EXPECT_NE(text.find("std::runtime_error: disk on fire\r\n\r\n====="), std::string::npos);
    EXPECT_NE(text.find("context: no exception here\r\n"), std::string::npos);
    EXPECT_EQ(text.find("info: \r\n"), std::string::npos) << "no info line for empty extra text";
}

TEST(ErrorLog, OverTwoMillionBytesKeepsTheLastMillionCharacters) {
    TempDir dir;
    app::set_data_dir(dir.path());
    // Multi-byte characters and one stray byte: the cut counts characters, not bytes.
    std::string big(1'000'000, 'a');
    big += '\xff';
    while (big.size() <= 2'000'000) big += "é";
    // The file holds 1,000,000 + 1 + 500,000 × 2 = 2,000,001 bytes, one over the limit, but only
    // 1,500,001 characters.
    write_file(dir / "errors.log", big);
    app::log_error("after");
    std::string text = read_file(dir / "errors.log");
    size_t chars = 0;
    // UTF-8 continuation bytes have the top bits 10, so counting all other bytes counts
    // characters.
    for (unsigned char c : text) chars += (c >> 6) != 0x2;
    EXPECT_EQ(chars, app::ERROR_LOG_KEEP_CHARS);
    EXPECT_NE(text.find("context: after"), std::string::npos);
    // The stray byte sits just before the 500,000 "é", inside the kept tail. Its absence therefore
    // means it was replaced or dropped, not merely cut off with the old text.
    EXPECT_EQ(text.find('\xff'), std::string::npos);
}

TEST(AppLog, LinesCarryDateAndTimeAndCrLf) {
    TempDir dir;
    app::set_data_dir(dir.path());
    app::append_app_log("▶ hello");
    std::string text = read_file(dir / "app.log");
    ASSERT_EQ(text.size(), std::string("[YYYY-MM-DD HH:MM:SS] ▶ hello\r\n").size());
    EXPECT_EQ(text[0], '[');
    // The bracket, the date, a space and the time fill bytes 0 to 19, so the closing bracket is at
    // 20.
    EXPECT_EQ(text.substr(20), "] ▶ hello\r\n");
}

TEST(AppLog, PastFiveMebibytesItMovesAsideAndThreeOlderCopiesAreKept) {
    TempDir dir;
    app::set_data_dir(dir.path());
    const std::string big(app::APP_LOG_MAX_BYTES, 'x');
    write_file(dir / "app.log", big);
    write_file(dir / "app.log.1", "one");
    write_file(dir / "app.log.2", "two");
    write_file(dir / "app.log.3", "three");
    app::append_app_log("the line that passes the size");
    EXPECT_FALSE(std::filesystem::exists(dir / "app.log"));
    const std::string rotated = read_file(dir / "app.log.1");
    EXPECT_TRUE(rotated.starts_with(big) &&
                rotated.ends_with("] the line that passes the size\r\n"));
    EXPECT_EQ(read_file(dir / "app.log.2"), "one");
    EXPECT_EQ(read_file(dir / "app.log.3"), "two");
    EXPECT_FALSE(std::filesystem::exists(dir / "app.log.4")) << "the oldest copy is dropped";
    app::append_app_log("next");
    EXPECT_TRUE(read_file(dir / "app.log").ends_with("] next\r\n"));
    EXPECT_EQ(read_file(dir / "app.log.2"), "one") << "below the size nothing moves";
}

TEST(DataDir, FallsBackToTheExecutableFolder) {
    TempDir dir;
    // An unwritable root makes the data folder fall back beside the executable.
    setenv("LOCALAPPDATA", "/proc/quintvale-no-such-root", 1);
    auto resolved = app::resolve_data_dir();
    EXPECT_EQ(resolved.parent_path(), app::APP_DIR());
    setenv("LOCALAPPDATA", dir.path().c_str(), 1);
    EXPECT_EQ(app::resolve_data_dir(), dir.path() / "Quintvale");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "Quintvale"));
    unsetenv("LOCALAPPDATA");
}

TEST(ErrorLog, AHugeArgumentIsCutAndOlderEntriesStay) {
    TempDir dir;
    app::set_data_dir(dir.path());
    app::log_error("older entry");
    const std::string huge(1'000'000, 'x');
    // "é" is two bytes: the cut never splits one.
    const std::string wide = std::string(4095, 'a') + "é" + std::string(10, 'b');
    try {
        throw std::runtime_error("bad page " + huge);
    } catch (...) {
        // Uncut, the three texts would add over 2,000,000 bytes and push the older entry out of
        // the log.
        app::log_error("save_page " + huge, std::current_exception(), wide);
    }
    const std::string text = read_file(dir / "errors.log");
    EXPECT_LT(text.size(), 20'000u);
    EXPECT_NE(text.find("context: older entry\r\n"), std::string::npos);
    EXPECT_NE(text.find("context: save_page xxx"), std::string::npos);
    EXPECT_NE(text.find("x … [cut: 1000010 bytes in all]\r\n"), std::string::npos);
    // A cut at 4096 bytes would fall inside "é", so it moves back to 4095. The total is 4095 + 2 +
    // 10 = 4107.
    EXPECT_NE(text.find("info: " + std::string(4095, 'a') + " … [cut: 4107 bytes in all]\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("std::runtime_error: bad page xxx"), std::string::npos);
    // The type name counts towards the cut: "std::runtime_error: " is 20 bytes, "bad page " is 9,
    // and the x's are 1,000,000.
    EXPECT_NE(text.find(" … [cut: 1000029 bytes in all]"), std::string::npos);
    EXPECT_EQ(app::cut_for_error_log("short"), "short");
}

TEST(DataDir, OnlyItsUserMayReadTheFolderAndItsFiles) {
    namespace fs = std::filesystem;
    TempDir dir;
    const auto data = dir / "Quintvale";
    // Left readable by others (an older version, a copy): tightened at start.
    fs::create_directories(data / "profiles");
    write_file(data / "config.json", "{}");
    write_file(data / "owner.lock", "");
    fs::permissions(data, fs::perms(0755));
    fs::permissions(data / "profiles", fs::perms(0755));
    fs::permissions(data / "config.json", fs::perms(0644));
    fs::permissions(data / "owner.lock", fs::perms(0666));
    setenv("LOCALAPPDATA", dir.path().c_str(), 1);
    EXPECT_EQ(app::resolve_data_dir(), data);
    unsetenv("LOCALAPPDATA");
    auto mode = [](const fs::path& p) { return static_cast<int>(fs::status(p).permissions()); };
    EXPECT_EQ(mode(data), 0700);
    EXPECT_EQ(mode(data / "profiles"), 0700);
    EXPECT_EQ(mode(data / "config.json"), 0600);
    EXPECT_EQ(mode(data / "owner.lock"), 0600);

    // Files made later are the user's alone from the start.
    const auto fresh = dir / "fresh";
    app::set_data_dir(fresh);
    // Checked before anything is logged, so set_data_dir itself must have created the folder with
    // this mode.
    EXPECT_EQ(mode(fresh), 0700);
    app::append_app_log("line");
    app::log_error("entry");
    app::save_config(app::Json::object(), fresh / "config.json");
    for (const char* name : {"app.log", "errors.log", "config.json"})
        EXPECT_EQ(mode(fresh / name), 0600) << name;
}
