#include <gtest/gtest.h>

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
