/*
 * Checks the order in which media files are queued: names compare piece by piece, text without
 * regard to case and digit runs by their value. One test sorts small lists against an expected
 * order, and the other shows that names with equal keys are not rearranged.
 */
#include "media/natural_order.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Names = std::vector<std::string>;

TEST(NaturalOrder, SortsByTextAndNumberValue) {
    struct Case {
        const char* what;
        Names input, expected;
    };
    // Text before a number is a piece of its own: "a" from a1.mp4 is shorter than "a.mp4", so
    // a1.mp4 comes first.
    const Case cases[] = {
        {"numbers by value, case ignored",
         {"ep10.mp4", "ep2.mp4", "Ep3.mp4"},
         {"ep2.mp4", "Ep3.mp4", "ep10.mp4"}},
        {"leading numbers and prefixes",
         {"a.mp4", "a1.mp4", "10.mp4", "9.mp4", "1.mp4"},
         {"1.mp4", "9.mp4", "10.mp4", "a1.mp4", "a.mp4"}},
        {"numbers longer than any integer type",
         {"x100000000000000000000.mp4", "x99999999999999999999.mp4"},
         {"x99999999999999999999.mp4", "x100000000000000000000.mp4"}},
        {"several digit runs",
         {"s2e10.mp4", "s2e9.mp4", "s10e1.mp4"},
         {"s2e9.mp4", "s2e10.mp4", "s10e1.mp4"}},
        {"a shorter text piece first",
         {"clip b.mp4", "clip.mp4", "clip 2.mp4"},
         {"clip 2.mp4", "clip b.mp4", "clip.mp4"}},
        {"non-ASCII letters lower-cased",
         {"Ärger10.mp4", "ärger2.mp4", "Клип3.mp4", "клип1.mp4"},
         {"ärger2.mp4", "Ärger10.mp4", "клип1.mp4", "Клип3.mp4"}},
        {"Urdu digits count as numbers",
         {"ep10.mp4", "ep\xDB\xB2.mp4"},
         {"ep\xDB\xB2.mp4", "ep10.mp4"}},
        {"invalid UTF-8 kept as bytes", {"b\xFF.mp4", "a\xFF.mp4"}, {"a\xFF.mp4", "b\xFF.mp4"}},
    };
    for (const auto& c : cases) {
        Names names = c.input;
        media::natural_sort(names);
        EXPECT_EQ(names, c.expected) << c.what;
    }
}

TEST(NaturalOrder, EqualKeysKeepTheListingOrder) {
    // Each tie is given in more than one order. A tie-break on the raw bytes would change at least
    // one of them.
    for (Names names :
         {Names{"Clip.mp4", "clip.mp4", "CLIP.mp4"}, Names{"CLIP.mp4", "clip.mp4", "Clip.mp4"},
          Names{"ep010.mp4", "ep10.mp4"}, Names{"ep10.mp4", "ep010.mp4"}}) {
        const Names before = names;
        media::natural_sort(names);
        EXPECT_EQ(names, before);
    }
    EXPECT_EQ(media::_natkey("Clip07.MP4"), media::_natkey("clip7.mp4"));
    // A key that is the beginning of another sorts before it.
    EXPECT_LT(media::_natkey("ep2"), media::_natkey("ep2."));
}
