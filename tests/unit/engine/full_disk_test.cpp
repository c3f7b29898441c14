// A full disk: a small tmpfs mounted for the test (skipped where mounting is not allowed).
// The configuration save, a history row and an in-flight mark each either go to the disk
// whole or leave what was there as it was, and say "no space left".
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <fstream>

#include "app/config.hpp"
#include "engine/history.hpp"
#include "engine/in_flight.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::write_file;

namespace {

class FullDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
            GTEST_SKIP() << "a tmpfs cannot be mounted here";
        mounted = true;
    }
    void TearDown() override {
        if (mounted) ::umount2(dir.path().c_str(), MNT_DETACH);
    }
    // Fills what is left of the disk.
    void fill() {
        std::ofstream out(dir / "filler", std::ios::binary);
        const std::string block(1024, 'x');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) out.flush();
    }

    testing_support::TempDir dir;
    bool mounted = false;
};

}  // namespace

TEST_F(FullDisk, NothingIsTornAndEveryFailureSaysNoSpaceLeft) {
    const fs::path config = dir / "config.json";
    app::save_config(app::Json{{"pages", app::Json::array()}}, config);
    const std::string saved = read_file(config);
    const fs::path history_file = dir / "post_history.csv";
    engine::History history(history_file);
    const app::Json pg = {{"account_name", "Acc"}, {"name", "P"}};
    // A file 100 bytes short of a whole block: the next row starts there and runs out.
    std::string rows = std::string(engine::HISTORY_HEADER) + "\r\n";
    const std::string start = "2026-03-09 09:00:00,Acc,P,reel,a.mp4,immediate,";
    const std::string end = ",success,\r\n";
    rows += start + std::string(4096 - 100 - rows.size() - start.size() - end.size(), 'c') + end;
    write_file(history_file, rows);
    fill();

    app::Json big = {{"pages", app::Json::array()}, {"note", std::string(8000, 'n')}};
    try {
        app::save_config(big, config);
        FAIL() << "saved on a full disk";
    } catch (const app::ConfigError& e) {
        EXPECT_NE(std::string(e.what()).find("no space left"), std::string::npos) << e.what();
    }
    EXPECT_EQ(read_file(config), saved);
    EXPECT_FALSE(fs::exists(dir / "config.json.tmp"));

    history._record_history(pg, "reel", "b.mp4", std::string(6000, 'c'), std::nullopt);
    EXPECT_EQ(read_file(history_file), rows) << "no part of the row stays";

    std::string why;
    engine::InFlightMark m{"100",
                           "P",
                           "Acc",
                           "reel",
                           "/m/a.mp4",
                           "a.mp4",
                           std::string(8000, 'c'),
                           "immediate",
                           "2026-03-09 09:45:00",
                           "",
                           ""};
    EXPECT_FALSE(engine::InFlight(dir / "in_flight").write(m, why));
    EXPECT_NE(why.find("no space left"), std::string::npos) << why;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir / "in_flight", ec))
        ADD_FAILURE() << "left behind: " << e.path();
}

TEST_F(FullDisk, ARowTheDiskRefusedIsWrittenWithTheNextOnceThereIsRoom) {
    const fs::path history_file = dir / "post_history.csv";
    engine::History history(history_file);
    const app::Json pg = {{"account_name", "Acc"}, {"name", "P"}};
    // A file 100 bytes short of a whole block: the next row runs out of room.
    std::string before = std::string(engine::HISTORY_HEADER) + "\r\n";
    const std::string start = "2026-03-09 09:00:00,Acc,P,reel,a.mp4,immediate,";
    const std::string end = ",success,\r\n";
    before +=
        start + std::string(4096 - 100 - before.size() - start.size() - end.size(), 'c') + end;
    write_file(history_file, before);
    fill();
    history._record_history(pg, "reel", "b.mp4", std::string(6000, 'c'), std::nullopt);
    EXPECT_EQ(read_file(history_file), before) << "nothing torn";
    EXPECT_EQ(history.unwritten_rows(), 1u);

    fs::remove(dir / "filler");
    history._record_history(pg, "reel", "c.mp4", "third", std::nullopt);
    EXPECT_EQ(history.unwritten_rows(), 0u);
    const std::string after = read_file(history_file);
    const auto b = after.find(",b.mp4,"), c = after.find(",c.mp4,");
    ASSERT_NE(b, std::string::npos) << "the refused row is not lost";
    ASSERT_NE(c, std::string::npos);
    EXPECT_LT(b, c) << "rows stay in time order";
}
