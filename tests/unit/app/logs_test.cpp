#include "app/logs.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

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
    app::log_error("no exception here");
    std::string text = read_file(dir / "errors.log");
    EXPECT_TRUE(text.starts_with("\r\n===== ")) << text.substr(0, 40);
    EXPECT_NE(text.find(" | machine "), std::string::npos);
    EXPECT_NE(text.find("context: worker crashed\r\ninfo: account_id=a1\r\n"), std::string::npos);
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
    write_file(dir / "errors.log", big);
    app::log_error("after");
    std::string text = read_file(dir / "errors.log");
    size_t chars = 0;
    for (unsigned char c : text) chars += (c >> 6) != 0x2;
    EXPECT_EQ(chars, app::ERROR_LOG_KEEP_CHARS);
    EXPECT_NE(text.find("context: after"), std::string::npos);
    EXPECT_EQ(text.find('\xff'), std::string::npos);
}

TEST(AppLog, LinesCarryDateAndTimeAndCrLf) {
    TempDir dir;
    app::set_data_dir(dir.path());
    app::append_app_log("▶ hello");
    std::string text = read_file(dir / "app.log");
    ASSERT_EQ(text.size(), std::string("[YYYY-MM-DD HH:MM:SS] ▶ hello\r\n").size());
    EXPECT_EQ(text[0], '[');
    EXPECT_EQ(text.substr(20), "] ▶ hello\r\n");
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
