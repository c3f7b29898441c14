#include "app/csv.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Rows = std::vector<std::vector<std::string>>;

TEST(Csv, ReaderFollowsTheQuotingRules) {
    const auto rows = app::parse_csv("a,\"b,\"\"c\"\"\",\r\n\r\n\"multi\r\nline\",x\ny\rz");
    EXPECT_EQ(rows, (Rows{{"a", "b,\"c\"", ""}, {}, {"multi\r\nline", "x"}, {"y"}, {"z"}}));
    EXPECT_EQ(app::csv_row({"plain", "with,comma", "q\"", "lf\n", ""}),
              "plain,\"with,comma\",\"q\"\"\",\"lf\n\",\r\n");
}

// A quote left open swallows the rows after it, unless the caller says where a row of its
// own starts: then only the damaged row is lost. Quotes out of place are reported too.
TEST(Csv, ADamagedRowIsReportedAndTheScanGoesOn) {
    const std::string text = "A,\"open\r\nB,two\r\nC,x\"y\r\nD,four\r\n";
    const auto starts_upper = [](std::string_view t, std::size_t at) {
        return at < t.size() && t[at] >= 'A' && t[at] <= 'Z';
    };
    struct Case {
        bool row_starts;
        Rows rows;
        int bad;
    };
    for (const Case& c :
         {Case{true, {{"B", "two"}, {"D", "four"}}, 2}, Case{false, {{"D", "four"}}, 1}}) {
        Rows rows;
        int bad = 0;
        app::scan_csv(
            text, [&](std::vector<std::string>& row) { rows.push_back(row); }, [&] { ++bad; },
            c.row_starts ? app::RowStart(starts_upper) : app::RowStart());
        EXPECT_EQ(rows, c.rows) << "row_starts " << c.row_starts;
        EXPECT_EQ(bad, c.bad) << "row_starts " << c.row_starts;
    }
}
