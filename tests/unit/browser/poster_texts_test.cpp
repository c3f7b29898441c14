#include <gtest/gtest.h>

#include "browser/page_proof.hpp"
#include "browser/poster_iface.hpp"

using browser::AccountHealth;
using browser::PageState;

// These texts are stored in `account_status`, written in failure lists and upper-cased in
// the log ("account VERIFY"): each keeps its text, and other text is no value.
TEST(PosterTexts, AccountHealthKeepsItsStoredTextAndParsesBack) {
    const std::pair<AccountHealth, const char*> cases[] = {
        {AccountHealth::ok, "ok"},         {AccountHealth::verify, "verify"},
        {AccountHealth::block, "block"},   {AccountHealth::disabled, "disabled"},
        {AccountHealth::logout, "logout"}, {AccountHealth::unknown, "unknown"},
    };
    for (const auto& [health, text] : cases) {
        EXPECT_EQ(browser::health_text(health), text);
        EXPECT_EQ(browser::parse_health(text), health) << text;
    }
    // "error" is what the account tree's own check stores when it failed: no session health.
    for (const char* other : {"", "error", "OK", "logged out", "verify "})
        EXPECT_EQ(browser::parse_health(other), std::nullopt) << '"' << other << '"';
}

TEST(PosterTexts, PageStateKeepsItsTextAndParsesBack) {
    const std::pair<PageState, const char*> cases[] = {
        {PageState::ok, "ok"},
        {PageState::suspended, "suspended"},
        {PageState::restricted, "restricted"},
        {PageState::unknown, "unknown"},
    };
    for (const auto& [state, text] : cases) {
        EXPECT_EQ(browser::page_state_text(state), text);
        EXPECT_EQ(browser::parse_page_state(text), state) << text;
    }
    for (const char* other : {"", "Suspended", "unpublished", "restrict"})
        EXPECT_EQ(browser::parse_page_state(other), std::nullopt) << '"' << other << '"';
}

TEST(PageProofTexts, CaptionsAreComparedTrimmedWithBlanksFoldedOnTheirFirst80Characters) {
    EXPECT_EQ(browser::caption_key("  Hello \n\n #tag\t"), "Hello #tag");
    EXPECT_EQ(browser::caption_key("a\u00a0\u00a0b"), "a b");
    const std::string long_caption(100, 'x');
    EXPECT_EQ(browser::caption_key(long_caption), std::string(80, 'x'));
    struct Case {
        std::string item;
        std::string caption;
        bool shown;
    };
    const Case cases[] = {
        {"Practice Page\n2026-03-09 09:45\nHello  #tag\nLike · Comment", "Hello\n\n#tag", true},
        {"Practice Page Hello #tags", "Hello #tag", true},  // the first characters are enough
        {"Practice Page Hello", "Hello #tag", false},
        {"Practice Page", "", false},  // an empty caption is never shown
        {"Page " + std::string(80, 'x') + "… See more", long_caption, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(browser::shows_caption(c.item, c.caption), c.shown) << c.item;
}

TEST(PageProofTexts, AStoryRowShowsItsFileNameAsAWholeCell) {
    struct Case {
        std::string item;
        std::string file;
        bool shown;
    };
    const Case cases[] = {
        {"story-0001.png\t2027-01-03 05:12\tActive", "story-0001.png", true},
        {"  my\u00a0 story.png \n2027-01-03 05:12", "my story.png", true},
        {"story-0010.png\t2027-01-03 05:12", "story-0001.png", false},
        {"ba.png\t2027-01-03 05:12", "a.png", false},  // part of another name
        {"\t\t", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(browser::shows_file(c.item, c.file), c.shown) << c.item;
}

TEST(PageProofTexts, AStoryRowReadsLikeAFileNameOnlyWithAnExtension) {
    const std::pair<std::string, bool> cases[] = {
        {"clip 3.mp4\t2027-01-03 05:12\tActive", true},
        {"2027-01-03 05:12\nphoto.JPEG", true},
        {"\t2027-01-03 05:12\tActive", false},  // a thumbnail, a time, a state
        {"Mr. Smith", false},                   // a dot, then words
        {"v1.0.beautiful", false},              // more than five after the dot
        {".png", false},                        // nothing before the dot
    };
    for (const auto& [item, named] : cases)
        EXPECT_EQ(browser::shows_a_file_name(item), named) << item;
}
