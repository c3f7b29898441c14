#include <gtest/gtest.h>

#include <string>

#include "engine/engine.hpp"

using browser::PostCause;
using browser::PostOutcome;

namespace {

const char* name_of(PostCause c) {
    switch (c) {
        case PostCause::none:
            return "none";
        case PostCause::unconfirmed:
            return "unconfirmed";
        case PostCause::refused:
            return "refused";
        case PostCause::bad_file:
            return "bad_file";
        case PostCause::account:
            return "account";
        case PostCause::page:
            return "page";
    }
    return "?";
}

}  // namespace

// A cause the publisher names stands whatever its reason says; a failure it could not name,
// and an error the page showed, are told apart by the reason's words, first row first.
TEST(FailureCause, KnownCausesStandAndOnlyUnnamedFailuresAreReadByTheirWords) {
    struct Case {
        PostCause given;
        const char* reason;
        PostCause expected;
    };
    const Case cases[] = {
        // Read by their words (any case), in the order account, page, bad file.
        {PostCause::none, "CHECKPOINT required", PostCause::account},
        {PostCause::none, "you were logged out", PostCause::account},
        {PostCause::none, "This page is unpublished", PostCause::page},
        {PostCause::none, "Share/Publish button not found (or stayed disabled).", PostCause::page},
        {PostCause::none, "Unsupported video format", PostCause::bad_file},
        {PostCause::none, "error: No such file or directory", PostCause::bad_file},
        {PostCause::none, "suspended until you log in again: logout", PostCause::account},
        {PostCause::none, "network hiccup", PostCause::none},
        {PostCause::none, "", PostCause::none},
        // The page's own error is read the same way, with the flow's line before it.
        {PostCause::refused, "Publish click (the page said: Your Page is restricted)",
         PostCause::page},
        {PostCause::refused, "Publish click (the page said: Please login again)",
         PostCause::account},
        {PostCause::refused, "Publish click (the page said: Something went wrong)",
         PostCause::none},
        // Known causes are never read again, whatever the words (a path, a caption).
        {PostCause::bad_file, "invalid file: /media/suspended pages/logout.mp4",
         PostCause::bad_file},
        {PostCause::unconfirmed, "reel NOT confirmed (checkpoint? restricted?)",
         PostCause::unconfirmed},
        {PostCause::account, "timeout", PostCause::account},
        {PostCause::page, "corrupt video file", PostCause::page},
        {PostCause::unconfirmed, "network hiccup", PostCause::unconfirmed},
    };
    for (const auto& c : cases) {
        const PostCause got = engine::failure_cause(PostOutcome::failed(c.given, c.reason));
        EXPECT_EQ(got, c.expected)
            << name_of(c.given) << " \"" << c.reason << "\" gave " << name_of(got);
    }
}

TEST(RunModes, EachModeKeepsItsStatusTextAndParsesBack) {
    const std::pair<engine::RunMode, const char*> cases[] = {
        {engine::RunMode::play, "Running"},
        {engine::RunMode::run_once, "Running once"},
        {engine::RunMode::active, "Active (scrolling)"},
    };
    for (const auto& [mode, text] : cases) {
        EXPECT_EQ(engine::run_mode_text(mode), text);
        EXPECT_EQ(engine::parse_run_mode(text), mode) << text;
    }
    for (const char* other : {"", "running", "Run once", "Active", "Idle", "Stopped"})
        EXPECT_EQ(engine::parse_run_mode(other), std::nullopt) << '"' << other << '"';
}
