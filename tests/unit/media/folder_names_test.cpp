/*
 * Tests two functions that have to agree with each other. folder_match_key turns a page name and a
 * folder name into keys that are equal when the names match, and safe_folder_name makes one folder
 * name out of a page name or gives nothing. The second test passes each made name back through
 * folder_match_key, so a folder named after a page is also found for it.
 */
#include "media/folder_names.hpp"

#include <gtest/gtest.h>

using media::folder_match_key;
using media::safe_folder_name;

TEST(FolderNames, PageAndFolderMatchWithoutCaseBlanksOrUnholdableCharacters) {
    struct Case {
        const char* page;
        const char* folder;
        bool same;
    };
    const Case cases[] = {
        {"Daily News", "daily news", true},
        {"Daily News", "DailyNews", true},
        {"Daily  News\t", " daily-news", false},  // a hyphen is a character of the name
        {"News: Lahore?", "News Lahore", true},
        {"A/B\\C", "ABC", true},
        {"Quotes \"Best\"", "quotes best", true},
        {"Pipe|Star*", "pipestar", true},
        {"Tail dots...", "Tail dots", true},
        {"Urdu \xD8\xA7\xD8\xB1\xD8\xAF\xD9\x88", "urdu\xD8\xA7\xD8\xB1\xD8\xAF\xD9\x88", true},
        {"No\xC2\xA0"
         "break",
         "nobreak", true},
        {"Cafe One", "Cafe Two", false},
        {"ep1", "ep01", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(folder_match_key(c.page) == folder_match_key(c.folder), c.same)
            << c.page << " / " << c.folder;
    // Blanks and the characters that a folder cannot hold all drop out, so nothing is left. Two
    // names of this sort would have equal keys.
    EXPECT_EQ(folder_match_key("  ?* "), "");
}

TEST(FolderNames, AMadeFolderNameStaysOneEntryAndMatchesItsPage) {
    struct Case {
        const char* page;
        const char* folder;  // nullptr: no folder can be named after it
    };
    const Case cases[] = {
        {"Daily News", "Daily News"},
        {"  News: Lahore?  ", "News Lahore"},
        {"../../etc", "....etc"},
        {"..", nullptr},
        {"/", nullptr},
        {"C:\\Windows", "CWindows"},
        {"con", nullptr},
        {"Nul.txt", nullptr},
        {"COM3", nullptr},
        {"Company", "Company"},
        {"Dots. ", "Dots"},
        {"Tab\there", "Tab here"},
    };
    for (const auto& c : cases) {
        auto made = safe_folder_name(c.page);
        if (!c.folder) {
            EXPECT_FALSE(made) << c.page << " gave " << made.value_or("");
            continue;
        }
        // Ends the test when there is no name, because the lines below dereference it.
        ASSERT_TRUE(made) << c.page;
        EXPECT_EQ(*made, c.folder) << c.page;
        EXPECT_EQ(folder_match_key(*made), folder_match_key(c.page)) << c.page;
    }
}
