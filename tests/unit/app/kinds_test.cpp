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

// What the window reads of the kinds: every kind once with its labels and what its folder
// holds, and the editor's settings with the very defaults the host fills in. A setting that
// takes a whole number says so (the editor sends it as a number); "per_day" defaults to 1.
TEST(PostKinds, TheWindowsKindTableIsTheHostsOwn) {
    const app::Json& table = app::kinds_state();
    ASSERT_EQ(table["kinds"].size(), app::POST_KINDS.size());
    const std::pair<const char*, const char*> media[] = {{"reel", "video"},
                                                         {"video", "video"},
                                                         {"story", "video_or_image"},
                                                         {"image", "image"},
                                                         {"text", "none"}};
    for (std::size_t i = 0; i < app::POST_KINDS.size(); ++i) {
        const app::Json& row = table["kinds"][i];
        EXPECT_EQ(row["name"], media[i].first);
        EXPECT_EQ(row["media"], media[i].second) << media[i].first;
        EXPECT_EQ(row["title"], app::KIND_META()[media[i].first]["title"]);
        EXPECT_EQ(row["first_comment"], i != 2) << "only a story takes no first comment";
        EXPECT_EQ(app::kind_extensions(app::POST_KINDS[i]).empty(), i == 4);
    }
    ASSERT_EQ(table["settings"].size(), app::KIND_DEFAULTS().size());
    std::size_t i = 0;
    std::vector<std::string> whole;
    for (const auto& [name, def] : app::KIND_DEFAULTS().items()) {
        const app::Json& s = table["settings"][i++];
        EXPECT_EQ(s["name"], name);
        EXPECT_EQ(s["default"], def) << name;
        if (s["whole_number"] == true) whole.push_back(name);
    }
    EXPECT_EQ(whole, (std::vector<std::string>{"per_day", "gap", "sched_gap", "evergreen_days"}));
    EXPECT_EQ(app::KIND_DEFAULTS()["per_day"], 1);
    EXPECT_EQ(app::validate_kind_setting("reel", "per_day", "lots"),
              "reel per_day takes a whole number, not \"lots\".");
}

// Refusals that list the kinds with a folder are made from the table.
TEST(PostKinds, MediaKindsAreListedAndParsedFromTheTable) {
    EXPECT_EQ(app::media_kinds_listed(false, "or"), "reel, video, story or image");
    EXPECT_EQ(app::media_kinds_listed(true, "and"), "reels, videos, stories and photos");
    EXPECT_EQ(app::parse_media_kind("story"), PostKind::story);
    for (const char* no : {"text", "", "Reel", "carousel"})
        EXPECT_EQ(app::parse_media_kind(no), std::nullopt) << no;
}
