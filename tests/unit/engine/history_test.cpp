#include "engine/history.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/clock.hpp"
#include "app/json.hpp"
#include "support/test_support.hpp"

using app::Json;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

const std::string HEADER =
    "datetime,account,page,kind,file,scheduled_for,caption,status,reason\r\n";
const Json PAGE = {{"name", "My Page"}, {"account_name", "Ali"}, {"page_id", "1"}};

app::FakeClock clock_at(int h, int mi, int s) {
    return app::FakeClock(app::from_local({2026, 3, 5, h, mi, s}));
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

TEST(History, FirstRowCreatesTheFileWithItsHeader) {
    TempDir dir;
    auto clock = clock_at(9, 8, 7);
    engine::History history(dir / "post_history.csv", clock);
    history._record_history(PAGE, "reel", "/clips/ep2.mp4", "First line\n\n#a #b",
                            app::LocalDateTime{2026, 3, 5, 14, 7, 0});
    EXPECT_EQ(read_file(dir / "post_history.csv"),
              HEADER +
                  "2026-03-05 09:08:07,Ali,My Page,reel,ep2.mp4,2026-03-05 14:07,First line  #a "
                  "#b,success,\r\n");
}

TEST(History, FieldsAreCleanedCutAndQuoted) {
    TempDir dir;
    auto clock = clock_at(23, 59, 0);
    engine::History history(dir / "h.csv", clock);
    history._record_history(Json::object(), "text", "(text post)", "Hello, \"world\"", std::nullopt,
                            "failed", "Page\nunpublished");
    history._record_history(PAGE, "video", "", repeat("é", 300), std::nullopt, "failed",
                            repeat("r", 500));
    history._record_history(PAGE, "image", "/p/a.jpg", "line\r\nbreak", std::nullopt);

    const auto rows = engine::parse_csv(read_file(dir / "h.csv"));
    ASSERT_EQ(rows.size(), 4u);
    const std::string first_row =
        "2026-03-05 23:59:00,,,text,(text post),immediate,\"Hello, \"\"world\"\"\",failed,Page "
        "unpublished\r\n";
    EXPECT_EQ(read_file(dir / "h.csv").substr(HEADER.size(), first_row.size()), first_row);
    EXPECT_EQ(rows[1], (std::vector<std::string>{"2026-03-05 23:59:00", "", "", "text",
                                                 "(text post)", "immediate", "Hello, \"world\"",
                                                 "failed", "Page unpublished"}));
    EXPECT_EQ(rows[2][4], "");
    EXPECT_EQ(rows[2][6], repeat("é", 120)) << "cut by characters, not bytes";
    EXPECT_EQ(rows[2][8], repeat("r", 160));
    EXPECT_EQ(rows[3][6], "line\r break") << "a CR stays and makes the field quoted";
    EXPECT_EQ(rows[3][7], "success");
    EXPECT_EQ(rows[3][8], "");
}

TEST(History, SevenColumnFileIsUpgradedOnceBeforeTheNextRow) {
    TempDir dir;
    const auto file = dir / "post_history.csv";
    const std::string old_rows =
        "datetime,account,page,kind,file,scheduled_for,caption\r\n"
        "2025-01-01 10:00:00,Ali,P,reel,a.mp4,immediate,\"one, two\"\r\n"
        "\r\n"
        "2025-01-02 10:00:00,Ali,P,video,b.mp4\r\n"
        "2025-01-03 10:00:00,Ali,P,image,c.jpg,immediate,cap,x,y,z\r\n";
    write_file(file, old_rows);
    auto clock = clock_at(8, 0, 0);
    {
        engine::History history(file, clock);
        history._record_history(PAGE, "story", "/s/d.mp4", "new", std::nullopt);
        const std::string upgraded =
            HEADER + "2025-01-01 10:00:00,Ali,P,reel,a.mp4,immediate,\"one, two\",success,\r\n" +
            "2025-01-02 10:00:00,Ali,P,video,b.mp4,,,success,\r\n" +
            "2025-01-03 10:00:00,Ali,P,image,c.jpg,immediate,cap,x,y\r\n";
        const std::string first_new =
            "2026-03-05 08:00:00,Ali,My Page,story,d.mp4,immediate,new,success,\r\n";
        EXPECT_EQ(read_file(file), upgraded + first_new);
        EXPECT_FALSE(std::filesystem::exists(dir / "post_history.csv.tmp"));

        // Within one run the upgrade is not tried again, whatever the file looks like.
        write_file(file, old_rows);
        history._record_history(PAGE, "story", "/s/e.mp4", "again", std::nullopt);
        EXPECT_EQ(
            read_file(file),
            old_rows + "2026-03-05 08:00:00,Ali,My Page,story,e.mp4,immediate,again,success,\r\n");
    }
    // A file whose header already names the status is never rewritten.
    const std::string current = HEADER + "2025-01-01 10:00:00,Ali,P,reel,a.mp4,immediate,cap\r\n";
    write_file(file, current);
    engine::History next_run(file, clock);
    next_run._migrate_history_header();
    EXPECT_EQ(read_file(file), current);
}

TEST(History, MissingFileNeedsNoUpgradeAndEmptyFileGetsTheHeader) {
    TempDir dir;
    auto clock = clock_at(8, 0, 0);
    engine::History history(dir / "h.csv", clock);
    history._migrate_history_header();
    EXPECT_FALSE(std::filesystem::exists(dir / "h.csv"));

    write_file(dir / "empty.csv", "");
    engine::History on_empty(dir / "empty.csv", clock);
    on_empty._record_history(PAGE, "reel", "/a.mp4", "c", std::nullopt);
    EXPECT_TRUE(read_file(dir / "empty.csv").starts_with(HEADER));
}

TEST(History, ParallelWritersNeverInterleaveRows) {
    TempDir dir;
    auto clock = clock_at(8, 0, 0);
    engine::History history(dir / "h.csv", clock);
    const std::string caption = repeat("long caption, ", 8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i)
                history._record_history(PAGE, "reel", "/c/t" + std::to_string(t) + ".mp4", caption,
                                        std::nullopt);
        });
    for (auto& th : threads) th.join();
    const auto rows = engine::parse_csv(read_file(dir / "h.csv"));
    ASSERT_EQ(rows.size(), 1u + 6 * 40);
    for (std::size_t i = 1; i < rows.size(); ++i) ASSERT_EQ(rows[i].size(), 9u) << "row " << i;
}

TEST(History, CsvReaderFollowsTheQuotingRules) {
    const auto rows = engine::parse_csv("a,\"b,\"\"c\"\"\",\r\n\r\n\"multi\r\nline\",x\ny\rz");
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{
                        {"a", "b,\"c\"", ""}, {}, {"multi\r\nline", "x"}, {"y"}, {"z"}}));
    EXPECT_EQ(engine::csv_row({"plain", "with,comma", "q\"", "lf\n", ""}),
              "plain,\"with,comma\",\"q\"\"\",\"lf\n\",\r\n");
}
