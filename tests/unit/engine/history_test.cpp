/*
 * Pins down the CSV post history byte by byte, from both sides. The History tests write rows
 * through engine::History with a fixed clock and compare the raw file, including the one-time
 * upgrade of an older seven-column file and rows written from several threads. The HistoryRead
 * tests write the text themselves and check what read_history_rows and failed_stems_on make of it,
 * with a plain whole-file parse as the reference for reading from the end. Every test works in its
 * own TempDir, so no history carries over between them.
 */
#include "engine/history.hpp"

#include <gtest/gtest.h>

#include <set>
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

// The nine columns in file order, with the CRLF that ends each written row. Tests use its size to
// step over the header, so the line end has to stay part of it.
const std::string HEADER =
    "datetime,account,page,kind,file,scheduled_for,caption,status,reason\r\n";
// account_name fills the account column and name the page column; page_id shows up in no expected
// row.
const Json PAGE = {{"name", "My Page"}, {"account_name", "Ali"}, {"page_id", "1"}};

// The day is fixed at 2026-03-05, so expected rows can spell out their datetime in full.
app::FakeClock clock_at(int h, int mi, int s) {
    return app::FakeClock(app::from_local({2026, 3, 5, h, mi, s}));
}

// n counts copies of s, not bytes: repeat("é", 300) is 300 characters but 600 bytes in UTF-8.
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
    // Each input here is changed on its way into the row: the path is reduced to ep2.mp4, each of
    // the two newlines becomes one space (hence the double space before #a), and the scheduled
    // time loses its seconds. With status and reason left out, the row ends in "success" and an
    // empty reason.
    history._record_history(PAGE, "reel", "/clips/ep2.mp4", "First line\n\n#a #b",
                            app::LocalDateTime{2026, 3, 5, 14, 7, 0});
    EXPECT_EQ(read_file(dir / "post_history.csv"),
              HEADER +
                  "2026-03-05 09:08:07,Ali,My Page,reel,ep2.mp4,2026-03-05 14:07,First line  #a "
                  "#b,success,\r\n");
    if (testing_support::FILE_MODES) {
        EXPECT_EQ(std::filesystem::status(dir / "post_history.csv").permissions(),
                  std::filesystem::perms(0600))
            << "only its user may read the history";
    }
}

TEST(History, FieldsAreCleanedCutAndQuoted) {
    TempDir dir;
    auto clock = clock_at(23, 59, 0);
    engine::History history(dir / "h.csv", clock);
    // An empty page object gives empty account and page fields instead of failing, and no
    // scheduled time is written as "immediate". The comma and quotes in the caption force quoting
    // with doubled quotes, while the newline in the reason turns into a space.
    history._record_history(Json::object(), "text", "(text post)", "Hello, \"world\"", std::nullopt,
                            "failed", "Page\nunpublished");
    // Both texts are longer than their limits: the caption is cut to 120 characters and the reason
    // to 160. Cutting the caption at 120 bytes would leave only 60 of the two-byte é.
    history._record_history(PAGE, "video", "", repeat("é", 300), std::nullopt, "failed",
                            repeat("r", 500));
    history._record_history(PAGE, "image", "/p/a.jpg", "line\r\nbreak", std::nullopt);

    const auto rows = engine::parse_csv(read_file(dir / "h.csv"));
    // The header plus three rows; an assertion that stops the test, because the lines below index
    // into rows.
    ASSERT_EQ(rows.size(), 4u);
    const std::string first_row =
        "2026-03-05 23:59:00,,,text,(text post),immediate,\"Hello, \"\"world\"\"\",failed,Page "
        "unpublished\r\n";
    // Compared as raw bytes as well as parsed, since parsing would hide how the field was quoted.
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
    // One old row for each case of the upgrade: a full one gets "success" and an empty reason, the
    // blank line is dropped, the five-field row is first padded to seven, and the ten-field row is
    // cut to nine, so its x and y land under status and reason and z is lost.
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
        // No temporary file may stay beside the history once the upgrade is done.
        EXPECT_FALSE(std::filesystem::exists(dir / "post_history.csv.tmp"));
        if (testing_support::FILE_MODES) {
            EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms(0600));
        }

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
    // A new object is needed here: the one above has already used its single upgrade attempt, so
    // it would leave the file alone for that reason and prove nothing about the header check.
    engine::History next_run(file, clock);
    // Called directly, so that no row is appended and the whole file can be compared.
    next_run._migrate_history_header();
    EXPECT_EQ(read_file(file), current);
}

TEST(History, MissingFileNeedsNoUpgradeAndEmptyFileGetsTheHeader) {
    TempDir dir;
    auto clock = clock_at(8, 0, 0);
    engine::History history(dir / "h.csv", clock);
    // The upgrade alone must not create the file; that is left to the first recorded row.
    history._migrate_history_header();
    EXPECT_FALSE(std::filesystem::exists(dir / "h.csv"));

    // The file exists but holds nothing, so the header has to depend on the content and not on
    // whether the file is there.
    write_file(dir / "empty.csv", "");
    engine::History on_empty(dir / "empty.csv", clock);
    on_empty._record_history(PAGE, "reel", "/a.mp4", "c", std::nullopt);
    EXPECT_TRUE(read_file(dir / "empty.csv").starts_with(HEADER));
}

TEST(History, ParallelWritersNeverInterleaveRows) {
    TempDir dir;
    auto clock = clock_at(8, 0, 0);
    engine::History history(dir / "h.csv", clock);
    // 14 characters times 8 is 112, just under the cut at 120. The commas make the field quoted,
    // so a row torn by another thread would show up as a wrong row or field count.
    const std::string caption = repeat("long caption, ", 8);
    std::vector<std::thread> threads;
    // The threads share one History. t is captured by value because the loop changes it while
    // earlier threads still run; the rest is captured by reference and outlives them thanks to the
    // joins below.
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

namespace {

// The reference: the whole file parsed at once, header first, blank rows dropped, newest
// first, as maps with null for short rows.
Json full_read(const std::string& text, std::size_t limit) {
    auto rows = engine::parse_csv(text);
    Json out = Json::array();
    const auto header = rows.front();
    std::vector<std::vector<std::string>> data;
    for (std::size_t i = 1; i < rows.size(); ++i)
        if (!rows[i].empty()) data.push_back(rows[i]);
    for (std::size_t k = 0; k < limit && k < data.size(); ++k) {
        // Counts back from the last row: with five data rows, k = 0 takes index 4 and k = 1 index
        // 3.
        const auto& r = data[data.size() - 1 - k];
        Json m = Json::object();
        for (std::size_t c = 0; c < header.size(); ++c)
            m[header[c]] = c < r.size() ? Json(r[c]) : Json(nullptr);
        out.push_back(m);
    }
    return out;
}

}  // namespace

TEST(HistoryRead, LastRowsNewestFirstWithNullForShortRows) {
    TempDir dir;
    const auto file = dir / "post_history.csv";
    EXPECT_EQ(engine::read_history_rows(file, 200), Json::array()) << "missing file";
    write_file(file, "");
    EXPECT_EQ(engine::read_history_rows(file, 200), Json::array()) << "empty file";
    std::string text = HEADER;
    for (int i = 1; i <= 5; ++i)
        text += "2026-03-05 09:0" + std::to_string(i) + ":00,A,P,reel,c" + std::to_string(i) +
                ".mp4,immediate,cap,success,\r\n";
    // Three fields only, and the newest row, so it comes first in the result and pushes c3.mp4 out
    // of a limit of 3.
    text += "2026-03-05 10:00:00,A,P\r\n";
    write_file(file, text);
    auto rows = engine::read_history_rows(file, 3);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["page"], "P");
    EXPECT_TRUE(rows[0]["kind"].is_null()) << "a short row has null for its missing columns";
    EXPECT_EQ(rows[1]["file"], "c5.mp4");
    EXPECT_EQ(rows[2]["file"], "c4.mp4");
    EXPECT_EQ(engine::read_history_rows(file, 0), Json::array());
    // Five full rows and the short one; a limit beyond the end is no error.
    EXPECT_EQ(engine::read_history_rows(file, 99).size(), 6u);

    write_file(file,
               "datetime,account,page,kind,file,scheduled_for,caption\r\nd,a,p,reel,x.mp4,"
               "immediate,c\r\n");
    EXPECT_EQ(engine::read_history_rows(file, 5),
              Json::parse(R"([{"datetime":"d","account":"a","page":"p","kind":"reel","file":"x.mp4",
                               "scheduled_for":"immediate","caption":"c"}])"))
        << "an older file gives maps with its seven names";
}

TEST(HistoryRead, ReadingFromTheEndGivesTheRowsOfAFullRead) {
    // Quoted fields with commas, quotes, CR and LF inside, blank lines and short rows, over
    // several read-back chunks, so that row starts inside quotes must be told apart.
    TempDir dir;
    const auto file = dir / "post_history.csv";
    std::string text = HEADER;
    // Each turn adds exactly one row that is not blank, 6000 in all. Multiples of 7 carry LF, CRLF
    // and a lone CR inside quotes; other multiples of 11 add a blank line and a two-field row
    // ended by a bare LF.
    for (int i = 0; i < 6000; ++i) {
        const std::string n = std::to_string(i);
        if (i % 7 == 0)
            text += "2026-03-05 09:00:00,A,\"P,\n" + n + "\",reel,f" + n +
                    ".mp4,immediate,\"say \"\"hi\"\"\r\nthere\",failed,\"r\r" + n + "\"\r\n";
        else if (i % 11 == 0)
            text += "\r\n2026-03-05,A\n";
        else
            text +=
                "2026-03-05 09:00:00,A,P,video,f" + n + ".mp4,immediate,cap " + n + ",success,\r\n";
    }
    write_file(file, text);
    // From a single row at the very end up to 7000, more than the 6000 there are, so the backward
    // read also has to stop properly at the header.
    for (std::size_t limit : {1u, 2u, 200u, 1500u, 7000u})
        EXPECT_EQ(engine::read_history_rows(file, static_cast<long long>(limit)),
                  full_read(text, limit))
            << "limit " << limit;
}

TEST(HistoryRead, UnreadableRowsAreLeftOutAndCountedTheOthersListed) {
    // Among good rows: bytes that are not UTF-8, a quote never closed (it would swallow
    // every later row), a quote inside a bare field and text after a closing quote.
    TempDir dir;
    const auto file = dir / "post_history.csv";
    // Builds a well-formed nine-field row; the damaged ones are written out by hand between them.
    auto row = [](const std::string& time, const std::string& file_name,
                  const std::string& status) {
        return "2026-03-05 " + time + ",A,P,reel," + file_name + ",immediate,c," + status +
               ",r\r\n";
    };
    const std::string text =
        HEADER + row("09:00:00", "one.mp4", "failed") +
        "2026-03-05 09:01:00,A,P\xff,reel,bad.mp4,immediate,c,failed,r\r\n" +
        row("09:02:00", "two.mp4", "success") +
        "2026-03-05 09:03:00,A,\"P,reel,open.mp4,immediate,c,failed,r\r\n" +
        row("09:04:00", "three.mp4", "failed") +
        "2026-03-05 09:05:00,A,P\"x,reel,mid.mp4,immediate,c,failed,r\r\n" +
        "2026-03-05 09:06:00,A,\"P\"x,reel,after.mp4,immediate,c,failed,r\r\n" +
        row("09:07:00", "four.mp4", "success");
    write_file(file, text);
    auto files = [](const Json& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r["file"].get<std::string>());
        return out;
    };
    // Starts at a value no call should give, which shows that the count is set even when nothing
    // was added to it; the later calls reuse it to show that it starts afresh each time.
    std::size_t unreadable = 99;
    auto rows = engine::read_history_rows(file, 200, &unreadable);
    EXPECT_EQ(files(rows),
              (std::vector<std::string>{"four.mp4", "three.mp4", "two.mp4", "one.mp4"}));
    EXPECT_EQ(unreadable, 4u);
    rows = engine::read_history_rows(file, 1, &unreadable);
    EXPECT_EQ(files(rows), std::vector<std::string>{"four.mp4"});
    EXPECT_EQ(unreadable, 0u) << "the damaged rows are older than the one listed";
    // The four damaged rows also say "failed" on this day, yet their stems must stay out of the
    // set while the rows are still counted.
    EXPECT_EQ(engine::failed_stems_on(file, "2026-03-05", &unreadable),
              (std::set<std::string>{"one", "three"}));
    EXPECT_EQ(unreadable, 4u);

    // A file ending inside a quote, and the same damage read back from the end of a long
    // file, where the rows are found without reading it whole.
    write_file(file, text + "2026-03-05 09:08:00,A,\"P");
    // The unfinished row at the end must not hide the four good ones before it.
    EXPECT_EQ(engine::read_history_rows(file, 200).size(), 4u);
    std::string longer = HEADER;
    for (int i = 0; i < 3000; ++i)
        longer += row("08:00:00", "old" + std::to_string(i) + ".mp4", "success");
    // Without its header, which would otherwise stand as a data row in the middle of the file.
    longer += text.substr(HEADER.size());
    write_file(file, longer);
    // Reaching one.mp4, the fourth good row from the end, means passing all four damaged rows, so
    // the count is again 4.
    rows = engine::read_history_rows(file, 4, &unreadable);
    EXPECT_EQ(files(rows),
              (std::vector<std::string>{"four.mp4", "three.mp4", "two.mp4", "one.mp4"}));
    EXPECT_EQ(unreadable, 4u);
    // After the four come old2999 and old2998, so the sixth row is old2998.
    EXPECT_EQ(engine::read_history_rows(file, 6).back()["file"], "old2998.mp4");
}

TEST(HistoryRead, FailedStemsOfADay) {
    TempDir dir;
    const auto file = dir / "post_history.csv";
    EXPECT_TRUE(engine::failed_stems_on(file, "2026-03-05").empty());
    write_file(file, HEADER +
                         "2026-03-05 09:00:00,A,P,reel,clip.mp4,immediate,c,failed,r\r\n"
                         "2026-03-05 09:01:00,A,P,reel,ok.mp4,immediate,c,success,\r\n"
                         "2026-03-04 23:59:00,A,P,reel,old.mp4,immediate,c,failed,r\r\n"
                         "2026-03-05 10:00:00,A,P,text,,immediate,c,failed,r\r\n"
                         "2026-03-05 11:00:00,A,P,reel,a.b.mov,immediate,c,failed,r\r\n");
    // Left out are the success, the failure of the day before and the failed text post, which has
    // no file name. Only the last extension is dropped, so a.b.mov gives "a.b".
    EXPECT_EQ(engine::failed_stems_on(file, "2026-03-05"), (std::set<std::string>{"clip", "a.b"}));
}
