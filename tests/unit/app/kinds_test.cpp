#include "app/kinds.hpp"

#include <gtest/gtest.h>

#include <string>

using app::PostKind;

// The names are the keys of every page record ("reel_folder") and the history's kind
// column: each kind keeps its name, and only those five names are kinds.
TEST(PostKinds, EachKindKeepsItsStoredNameAndParsesBack) {
    const std::pair<PostKind, const char*> cases[] = {
        {PostKind::reel, "reel"},   {PostKind::video, "video"}, {PostKind::story, "story"},
        {PostKind::image, "image"}, {PostKind::text, "text"},
    };
    for (const auto& [kind, text] : cases) {
        EXPECT_EQ(app::kind_text(kind), text);
        EXPECT_EQ(app::parse_kind(text), kind) << text;
        EXPECT_EQ(app::kind_key(kind, "folder"), std::string(text) + "_folder");
    }
    for (const char* other : {"", "Reel", "reels", " reel", "carousel", "text "})
        EXPECT_EQ(app::parse_kind(other), std::nullopt) << '"' << other << '"';
}

TEST(PostKinds, PostingOrderIsTheSameForNamesAndKinds) {
    ASSERT_EQ(app::KINDS.size(), app::POST_KINDS.size());
    for (std::size_t i = 0; i < app::KINDS.size(); ++i)
        EXPECT_EQ(app::KINDS[i], app::kind_text(app::POST_KINDS[i])) << i;
    EXPECT_EQ(std::string(app::KINDS.front()), "reel");
    EXPECT_EQ(std::string(app::KINDS.back()), "text");
    EXPECT_EQ(app::MEDIA_KINDS.size(), 4u);
    for (auto k : app::MEDIA_KINDS) EXPECT_NE(k, "text");
}
