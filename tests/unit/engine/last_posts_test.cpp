// The newest successful post of each page, read from the history file and brought up to
// date by reading only what a run appended.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/history.hpp"
#include "support/test_support.hpp"

using testing_support::TempDir;
using testing_support::write_file;

namespace {

// The library constant has no line end, so it is added here to form a complete first line.
const std::string HISTORY_HEAD = std::string(engine::HISTORY_HEADER) + "\r\n";

// Makes nine fields with an empty reason, under the account name Ali that file_of() looks up.
std::string row(const std::string& time, const std::string& page, const std::string& file,
                const std::string& status = "success") {
    return time + ",Ali," + page + ",reel," + file + ",immediate,cap," + status + ",\r\n";
}

// The stream is a temporary: it is closed and flushed at the end of the statement, so the next
// read sees the text. Binary mode keeps CRLF as written.
void append(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary | std::ios::app) << text;
}

// Returns an empty string when the page has no known success, so tests can compare without
// checking for presence first.
std::string file_of(const engine::LastPosts& posts, const std::string& page) {
    auto it = posts.by_account_page.find(engine::account_page_key("Ali", page));
    return it == posts.by_account_page.end() ? "" : it->second.file;
}

}  // namespace

TEST(LastPosts, OnlyTheRowsAppendedSinceTheLastReadingAreRead) {
    TempDir dir;
    const auto file = dir / "post_history.csv";
    write_file(file, HISTORY_HEAD + row("2026-03-05 09:00:00", "One", "a.mp4") +
                         row("2026-03-05 09:10:00", "Two", "b.mp4"));
    // The object carries the state of the reading from one update to the next, so both calls must
    // get the same one.
    engine::LastPosts posts;
    engine::update_newest_successes(posts, file);
    EXPECT_EQ(file_of(posts, "One"), "a.mp4");
    EXPECT_EQ(file_of(posts, "Two"), "b.mp4");

    // A row changed in place, then rows appended: only the new rows are read (a history
    // file only grows, so what was read stays true).
    std::string text = testing_support::read_file(file);
    // The new name has the same five characters, so the rows after it do not shift and the file
    // still looks like one that only grew.
    text.replace(text.find("a.mp4"), 5, "z.mp4");
    write_file(file, text);
    append(file, row("2026-03-05 10:00:00", "Two", "c.mp4") +
                     row("2026-03-05 10:05:00", "Two", "d.mp4", "failed"));
    // Page Two gets c.mp4 from the 10:00 row. The later failed row of 10:05 must not replace it.
    engine::update_newest_successes(posts, file);
    EXPECT_EQ(file_of(posts, "One"), "a.mp4") << "the part read before is not read again";
    EXPECT_EQ(file_of(posts, "Two"), "c.mp4") << "the newest success; the failed row is none";
    EXPECT_EQ(file_of(engine::newest_successes(file), "One"), "z.mp4") << "a fresh reading";
}

TEST(LastPosts, ARowStillBeingWrittenIsReadOnceItEnds) {
    TempDir dir;
    const auto file = dir / "post_history.csv";
    const std::string whole = row("2026-03-05 10:00:00", "One", "x.mp4");
    // The first 40 characters end after the i of immediate. The file name is already complete
    // there, but the row has no line end, so it must not count yet.
    write_file(file, HISTORY_HEAD + whole.substr(0, 40));
    engine::LastPosts posts;
    engine::update_newest_successes(posts, file);
    EXPECT_EQ(file_of(posts, "One"), "");
    append(file, whole.substr(40));
    engine::update_newest_successes(posts, file);
    ASSERT_EQ(file_of(posts, "One"), "x.mp4");
    // If reading had resumed in the middle of the row, the columns would be shifted; the right
    // schedule and time show that the row was read from its start.
    EXPECT_EQ(posts.by_page.at("One").scheduled_for, "immediate");
    EXPECT_EQ(posts.by_page.at("One").datetime, "2026-03-05 10:00:00");
}

TEST(LastPosts, ARewrittenFileIsReadWholeAgain) {
    struct Case {
        const char* what;
        std::string before, after, one;
    };
    const std::string old_header = "datetime,account,page,kind,file,scheduled_for,caption\r\n";
    // The upgraded file is longer than before, so a check for a shrunken file alone would miss it.
    // For the removed file, the success remembered earlier must be forgotten.
    const Case cases[] = {
        {"shorter than what was read",
         HISTORY_HEAD + row("2026-03-05 09:00:00", "One", "a.mp4") +
             row("2026-03-05 09:01:00", "One", "b.mp4"),
         HISTORY_HEAD + row("2026-03-05 09:00:00", "One", "c.mp4"), "c.mp4"},
        // The one-time upgrade of the seven-column layout rewrites every row, longer.
        {"upgraded to the nine columns",
         old_header + "2026-03-05 09:00:00,Ali,One,reel,a.mp4,immediate,cap\r\n",
         HISTORY_HEAD + row("2026-03-05 09:00:00", "One", "a.mp4") +
             row("2026-03-05 09:30:00", "One", "e.mp4"),
         "e.mp4"},
        {"removed", HISTORY_HEAD + row("2026-03-05 09:00:00", "One", "a.mp4"), "", ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto file = dir / "post_history.csv";
        write_file(file, c.before);
        engine::LastPosts posts;
        engine::update_newest_successes(posts, file);
        // An empty after text stands for a deleted file, not for a file with no bytes.
        if (c.after.empty())
            std::filesystem::remove(file);
        else
            write_file(file, c.after);
        engine::update_newest_successes(posts, file);
        EXPECT_EQ(file_of(posts, "One"), c.one) << c.what;
    }
}
