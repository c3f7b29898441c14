#include "engine/history_statuses.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/calendar.hpp"
#include "engine/history.hpp"
#include "engine/slot_book.hpp"
#include "support/test_support.hpp"

using engine::history_key;
using testing_support::TempDir;
using testing_support::write_file;

namespace statuses_test {

const std::string HEADER =
    "datetime,account,page,kind,file,scheduled_for,caption,status,reason\r\n";

std::string row(const std::string& page, const std::string& file, const std::string& status,
                const std::string& caption = "c") {
    return engine::csv_row(
        {"2026-03-08 10:00:00", "Acc", page, "reel", file, "immediate", caption, status, ""});
}

void append(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary | std::ios::app) << text;
}

}  // namespace statuses_test

TEST(FileStatuses, KeepsOnlyTheFilesAskedAboutWithTheNewestRowOfEach) {
    TempDir dir;
    const auto h = dir / "h.csv";
    // Quoted fields with commas, doubled quotes and line breaks inside; a bare field with a
    // quote (unreadable); a quote left open where the next row starts (unreadable); blank
    // lines.
    write_file(h,
               statuses_test::HEADER + statuses_test::row("Alpha", "r1.mp4", "failed") +
                   statuses_test::row("Alpha", "r1.mp4", "success") +
                   statuses_test::row("Alpha, the page", "r2.mp4", "failed", "say \"hi\"\nthere") +
                   "2026-03-08 10:00:00,Acc,Alpha,reel,r3.mp4,imm\"ediate,c,success,\r\n" + "\r\n" +
                   statuses_test::row("Alpha", "r4.mp4", "failed") +
                   "2026-03-08 10:00:00,Acc,Alpha,reel,r4.mp4,immediate,\"open,success,\r\n" +
                   statuses_test::row("Beta", "r1.mp4", "failed") +
                   statuses_test::row("Alpha", "\"odd\" name.mp4", "success") +
                   statuses_test::row("Alpha", "r5.mp4", "success"));
    engine::FileStatuses s;
    s.wanted = {history_key("Alpha", "reel", "r1.mp4"),
                history_key("Alpha, the page", "reel", "r2.mp4"),
                history_key("Alpha", "reel", "r3.mp4"),
                history_key("Alpha", "reel", "r4.mp4"),
                history_key("Alpha", "reel", "\"odd\" name.mp4"),
                history_key("Alpha", "reel", "never.mp4")};
    engine::update_file_statuses(s, h);
    const std::map<std::string, std::string> want = {
        {history_key("Alpha", "reel", "r1.mp4"), "success"},
        {history_key("Alpha, the page", "reel", "r2.mp4"), "failed"},
        {history_key("Alpha", "reel", "r4.mp4"), "failed"},
        {history_key("Alpha", "reel", "\"odd\" name.mp4"), "success"}};
    EXPECT_EQ(s.status, want);

    // Rows appended since: only they are read; a row still being written waits.
    const auto read_before = s.read_to;
    statuses_test::append(h, statuses_test::row("Alpha", "r1.mp4", "failed") +
                                 "2026-03-08 11:00:00,Acc,Alpha,reel,r5");
    engine::update_file_statuses(s, h);
    EXPECT_EQ(s.status[history_key("Alpha", "reel", "r1.mp4")], "failed");
    EXPECT_EQ(s.read_to, read_before + statuses_test::row("Alpha", "r1.mp4", "failed").size());
    statuses_test::append(h, ".mp4,immediate,c,failed,\r\n");
    s.wanted.insert(history_key("Alpha", "reel", "r5.mp4"));  // asked after the reading
    engine::update_file_statuses(s, h);
    EXPECT_EQ(s.status[history_key("Alpha", "reel", "r5.mp4")], "failed");

    // A rewritten file is read again from its start; a missing one has no statuses.
    write_file(h, statuses_test::HEADER + statuses_test::row("Alpha", "r4.mp4", "success"));
    engine::update_file_statuses(s, h);
    EXPECT_EQ(
        s.status,
        (std::map<std::string, std::string>{{history_key("Alpha", "reel", "r4.mp4"), "success"}}));
    std::filesystem::remove(h);
    engine::update_file_statuses(s, h);
    EXPECT_TRUE(s.status.empty());
}

TEST(FileStatuses, RowsAcrossTheReadingBufferAreReadWhole) {
    // Several MiB, with long quoted captions, so that rows and quoted line breaks fall on
    // every position of the boundaries between the reader's buffers.
    TempDir dir;
    const auto h = dir / "big.csv";
    std::string text = statuses_test::HEADER;
    engine::FileStatuses s;
    for (int i = 0; i < 80000; ++i) {
        const std::string caption = std::string(static_cast<std::size_t>(i % 97), 'x') +
                                    (i % 3 ? "\"quoted\", and\nmore" : "");
        text += statuses_test::row("P" + std::to_string(i % 7), "f" + std::to_string(i) + ".mp4",
                                   i % 5 ? "success" : "failed", caption);
        if (i % 13 == 0)
            s.wanted.insert(
                history_key("P" + std::to_string(i % 7), "reel", "f" + std::to_string(i) + ".mp4"));
    }
    write_file(h, text);
    ASSERT_GT(text.size(), 8u << 20);
    engine::update_file_statuses(s, h);
    // Without unreadable rows, the same as the whole-file reading of every row.
    auto all = engine::last_status_by_file(h);
    ASSERT_EQ(s.status.size(), s.wanted.size());
    for (const auto& key : s.wanted) EXPECT_EQ(s.status[key], all[key]) << key;
}

TEST(BookedSince, StreamsRowsAcrossBuffersFromTheDayOnAndTakesAnUnendedLastRow) {
    // Rows before and after the day, scheduled ones at their slot, long quoted captions over
    // several of the reader's buffers, and a last row still without its line end.
    TempDir dir;
    const auto h = dir / "booked.csv";
    std::string text = statuses_test::HEADER;
    std::vector<std::pair<std::string, bool>> expected;  // file, scheduled
    const int n = 30000;
    for (int i = 0; i < n; ++i) {
        const bool early = i % 4 == 0, scheduled = i % 3 == 0;
        const std::string file = "f" + std::to_string(i) + ".mp4";
        const std::string written = early ? "2026-03-01 10:00:00" : "2026-03-09 10:00:00";
        // A scheduled row stands at its slot: on the day even when written before it.
        const std::string slot = scheduled ? "2026-03-10 08:00:00" : "immediate";
        std::string line = engine::csv_row(
            {written, "Acc", "P", "reel", file, slot,
             std::string(static_cast<std::size_t>(i % 90), 'x') + "\"q\",\nz", "success", ""});
        if (i == n - 1) line.resize(line.size() - 2);
        text += line;
        if (!early || scheduled) expected.emplace_back(file, scheduled);
    }
    write_file(h, text);
    ASSERT_GT(text.size(), 3u << 20);
    const auto got = engine::booked_since(h, app::LocalDateTime{2026, 3, 5, 12, 0, 0});
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].file, expected[i].first);
        EXPECT_EQ(got[i].scheduled, expected[i].second);
    }
    EXPECT_EQ(got.back().file, "f" + std::to_string(n - 1) + ".mp4");
    EXPECT_EQ(got.back().status, "success");
    EXPECT_EQ(got.front().page, "P");
}
