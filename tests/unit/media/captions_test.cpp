#include "media/captions.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/json.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using app::Json;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

std::string path_str(const fs::path& p) {
    return p.string();
}

using testing_support::Logged;

}  // namespace

TEST(Titles, FirstNonBlankLineIsPeekedThenConsumed) {
    TempDir dir;
    const fs::path titles = dir / "titles.txt";
    // The second line holds just spaces and counts as blank. "First " comes back without its
    // trailing space and carriage return.
    write_file(titles, "\n  \nFirst \r\nSecond\n");
    EXPECT_EQ(media::first_title(path_str(titles)), "First");
    EXPECT_EQ(media::first_title(path_str(titles)), "First") << "peeking leaves the file alone";

    Logged log;
    media::consume_title(path_str(titles), log.fn());
    EXPECT_EQ(read_file(titles), "\n  \nSecond\n") << "the other lines keep their own line ends";
    EXPECT_EQ(media::first_title(path_str(titles)), "Second");
    media::consume_title(path_str(titles), log.fn());
    // With both titles gone the blank lines remain, and the next peek gives an empty title.
    EXPECT_EQ(read_file(titles), "\n  \n");
    EXPECT_EQ(media::first_title(path_str(titles)), "");
    // The log function hears of failures alone; two successful rewrites add no line.
    EXPECT_TRUE(log.lines.empty());
    // The rewrite goes through this temporary file, which must not stay behind.
    EXPECT_FALSE(fs::exists(dir / "titles.txt.tmp"));

    write_file(titles, "One\r\n\r\nTwo\r\nThree");
    media::consume_title(path_str(titles), log.fn());
    // Just "One" and its own line end go. The blank line after it stays, and the last line does
    // not gain a line end.
    EXPECT_EQ(read_file(titles), "\r\nTwo\r\nThree");
}

TEST(Titles, UsedUpOrMissingFilesStayAsTheyAre) {
    TempDir dir;
    const fs::path blank = dir / "blank.txt";
    write_file(blank, "  \r\n\r\n\t");
    // An empty log function is accepted.
    media::consume_title(path_str(blank), {});
    EXPECT_EQ(read_file(blank), "  \r\n\r\n\t") << "nothing to take, nothing rewritten";

    media::consume_title(path_str(dir / "missing.txt"), {});
    // An empty path means no titles file, and a missing file is not created by consuming from it.
    media::consume_title("", {});
    EXPECT_FALSE(fs::exists(dir / "missing.txt"));
    EXPECT_EQ(media::first_title(path_str(dir / "missing.txt")), "");
    EXPECT_EQ(media::first_title(""), "");
}

// A lone E9, C3 before 28, and FF are not valid UTF-8. They must pass through reading and
// rewriting unchanged, since a decoding step would replace or reject them and damage the user's
// other titles.
TEST(Titles, BytesThatAreNotUtf8AreKept) {
    TempDir dir;
    const fs::path titles = dir / "titles.txt";
    write_file(titles, "caf\xE9 one\n\xC3\x28 two \xFF\nthree\n");
    EXPECT_EQ(media::first_title(path_str(titles)), "caf\xE9 one");
    media::consume_title(path_str(titles), {});
    EXPECT_EQ(read_file(titles), "\xC3\x28 two \xFF\nthree\n");
}

TEST(Titles, FailedRewriteIsLoggedAndKeepsTheFile) {
    TempDir dir;
    const fs::path titles = dir / "titles.txt";
    write_file(titles, "First\nSecond\n");
    // A directory of that name makes opening the temporary file fail. The original is then left
    // whole, so its first title will be offered again.
    fs::create_directory(dir / "titles.txt.tmp");  // the temporary file cannot be written
    Logged log;
    media::consume_title(path_str(titles), log.fn());
    EXPECT_EQ(read_file(titles), "First\nSecond\n");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(log.lines[0].starts_with("  (titles file update failed: ")) << log.lines[0];
}

TEST(Captions, BaseTextAndHashtagsByMode) {
    TempDir dir;
    write_file(dir / "titles.txt", "\n  \nFirst\nSecond\n");
    write_file(dir / "blank_titles.txt", "\n   \n");
    write_file(dir / "tags.txt", "\n  #only  \n\n");
    write_file(dir / "blank_tags.txt", " \n\n");
    write_file(dir / "empty.txt", "");
    write_file(dir / "words.txt", "  from the text file \n");
    const std::string titles = path_str(dir / "titles.txt");
    const std::string ep2 = path_str(dir / "ep2.mp4");

    struct Case {
        const char* what;
        Json page;
        const char* kind;
        std::string path;
        std::string expected;
    };
    const Case cases[] = {
        {"file name with custom hashtags",
         {{"reel_caption_mode", "title"},
          {"reel_hashtag_mode", "custom"},
          {"reel_hashtag_text", "  #a #b  "}},
         "reel",
         ep2,
         "ep2\n\n#a #b"},
        {"only the last extension goes", {}, "video", path_str(dir / "ep2.final.mp4"), "ep2.final"},
        {"titles file",
         {{"reel_caption_mode", "titlesfile"}, {"reel_titles_file", titles}},
         "reel",
         ep2,
         "First"},
        {"used-up titles file falls back to the name",
         {{"reel_caption_mode", "titlesfile"},
          {"reel_titles_file", path_str(dir / "blank_titles.txt")}},
         "reel",
         ep2,
         "ep2"},
        {"missing titles file falls back to the name",
         {{"reel_caption_mode", "titlesfile"}, {"reel_titles_file", path_str(dir / "nope.txt")}},
         "reel",
         ep2,
         "ep2"},
        {"page-wide mode when the kind's is empty",
         {{"reel_caption_mode", ""}, {"caption_mode", "titlesfile"}, {"reel_titles_file", titles}},
         "reel",
         ep2,
         "First"},
        {"none with hashtags from a file",
         {{"image_caption_mode", "none"},
          {"image_hashtag_mode", "file"},
          {"image_hashtag_file", path_str(dir / "tags.txt")}},
         "image",
         path_str(dir / "pic.jpg"),
         "#only"},
        {"blank hashtag file gives the base alone",
         {{"reel_hashtag_mode", "file"}, {"reel_hashtag_file", path_str(dir / "blank_tags.txt")}},
         "reel",
         ep2,
         "ep2"},
        {"missing hashtag file",
         {{"reel_hashtag_mode", "file"}, {"reel_hashtag_file", path_str(dir / "nope.txt")}},
         "reel",
         ep2,
         "ep2"},
        {"fixed gives no base", {{"reel_caption_mode", "fixed"}}, "reel", ep2, ""},
        {"textfile reads the same-name text, trimmed",
         {{"story_caption_mode", "textfile"}},
         "story",
         path_str(dir / "words.mp4"),
         "from the text file"},
        {"textfile that is empty gives an empty base",
         {{"story_caption_mode", "textfile"}},
         "story",
         path_str(dir / "empty.mp4"),
         ""},
        {"textfile that is missing gives the name",
         {{"story_caption_mode", "textfile"}},
         "story",
         path_str(dir / "clip.mp4"),
         "clip"},
        {"unknown hashtag mode",
         {{"reel_hashtag_mode", "weird"}, {"reel_hashtag_text", "#x"}},
         "reel",
         ep2,
         "ep2"},
        {"text post takes the titles file",
         {{"text_titles_file", titles}, {"text_caption_mode", "title"}},
         "text",
         "",
         "First"},
        {"text post with hashtags",
         {{"text_titles_file", titles},
          {"text_hashtag_mode", "custom"},
          {"text_hashtag_text", "#t"}},
         "text",
         "",
         "First\n\n#t"},
        {"text post without titles",
         {{"text_titles_file", path_str(dir / "blank_titles.txt")}},
         "text",
         "",
         ""},
    };
    std::mt19937_64 rng(7);
    for (const auto& c : cases)
        EXPECT_EQ(media::build_caption(c.page, c.kind, c.path, rng), c.expected) << c.what;
    EXPECT_EQ(read_file(dir / "titles.txt"), "\n  \nFirst\nSecond\n") << "building never consumes";
}

TEST(Captions, HashtagLineIsChosenAtRandomEachTime) {
    TempDir dir;
    write_file(dir / "tags.txt", "#one\n  #two\n\n#three  \n");
    const Json page = {{"video_hashtag_mode", "file"},
                       {"video_hashtag_file", path_str(dir / "tags.txt")}};

    std::mt19937_64 rng(42), same(42);
    std::set<std::string> seen;
    for (int i = 0; i < 60; ++i) {
        const std::string tags = media::resolve_hashtags(page, "video", rng);
        EXPECT_EQ(tags, media::resolve_hashtags(page, "video", same))
            << "a seed repeats the choices";
        seen.insert(tags);
    }
    EXPECT_EQ(seen, (std::set<std::string>{"#one", "#two", "#three"}));
    EXPECT_EQ(read_file(dir / "tags.txt"), "#one\n  #two\n\n#three  \n");
    EXPECT_EQ(media::resolve_hashtags(Json::object(), "video"), "");
}

TEST(CaptionVariants, EachBracePairTakesOneChoiceAndOddBracesStayAsTyped) {
    struct Case {
        const char* text;
        std::set<std::string> allowed;  // every text the spin may give
    };
    const std::vector<Case> cases = {
        {"{a|b|c}!", {"a!", "b!", "c!"}},
        {"x {hi|{hey|yo} there} y", {"x hi y", "x hey there y", "x yo there y"}},
        {"{only}", {"{only}"}},             // no choice: kept with its braces
        {"{ {a|b} }", {"{ a }", "{ b }"}},  // still spun inside kept braces
        {"smile :{ ok", {"smile :{ ok"}},   // a lone opening brace
        {"done} {a|b", {"done} {a|b"}},     // a lone closing and an unclosed one
        {"{|x}", {"", "x"}},                // an empty choice is a choice
        {"plain text", {"plain text"}},
    };
    for (const auto& c : cases) {
        std::set<std::string> seen;
        for (std::uint64_t seed = 0; seed < 64; ++seed) {
            const std::string out = media::spin_variants(c.text, seed);
            EXPECT_TRUE(c.allowed.count(out)) << c.text << " gave " << out;
            seen.insert(out);
            EXPECT_EQ(media::spin_variants(c.text, seed), out) << "the same seed, the same text";
        }
        EXPECT_EQ(seen, c.allowed) << c.text << ": over many seeds every choice comes up";
    }
}

TEST(CaptionVariants, TheSeedIsThePageKindAndFileSoThePreviewMatchesThePost) {
    const Json pg = {{"page_id", "100"},
                     {"reel_caption_mode", "title"},
                     {"reel_hashtag_mode", "custom"},
                     {"reel_hashtag_text", "{#one|#two|#three|#four} #{group:travel}"}};
    const Json groups = {{"travel", "#{trip|road} #go"}};
    std::set<std::string> captions;
    for (int i = 0; i < 40; ++i) {
        const std::string file = "/m/clip" + std::to_string(i) + ".mp4";
        const std::string a = media::build_caption(pg, "reel", file, 0, groups);
        EXPECT_EQ(media::build_caption(pg, "reel", file, 0, groups), a)
            << "built twice (preview, then post): the same choice";
        EXPECT_EQ(a.find('{'), std::string::npos) << a;
        EXPECT_NE(a.find(" #go"), std::string::npos) << "the group's text is put in: " << a;
        captions.insert(a.substr(a.find("\n\n") + 2));
    }
    EXPECT_GT(captions.size(), 4u) << "different files take different choices";
    Json other = pg;
    other["page_id"] = "200";
    std::set<std::string> per_page;
    for (const auto& p : {pg, other})
        for (int i = 0; i < 8; ++i)
            per_page.insert(
                media::build_caption(p, "reel", "/m/c" + std::to_string(i) + ".mp4", 0, groups));
    EXPECT_GT(per_page.size(), 8u) << "another page picks its own choices for the same files";
}

TEST(CaptionVariants, HashtagGroupsAreReplacedAndUnknownGroupsLeaveNothing) {
    const Json groups = {{"food", "#pizza #pasta"}, {"empty", ""}};
    EXPECT_EQ(media::expand_hashtag_groups("#{group:food} #x", groups), "#pizza #pasta #x");
    EXPECT_EQ(media::expand_hashtag_groups("#{group: food }", groups), "#pizza #pasta");
    EXPECT_EQ(media::expand_hashtag_groups("#a #{group:nope} #b", groups), "#a  #b");
    EXPECT_EQ(media::expand_hashtag_groups("#{group:food", groups), "#{group:food")
        << "an unclosed token stays as typed";
    EXPECT_EQ(media::expand_hashtag_groups("#{group:food}", nullptr), "");
    // A page's text with a title that holds variants: the base is spun, blanks trimmed.
    TempDir dir;
    write_file(dir / "t.txt", "{Hello|Hi} there\n");
    const Json pg = {{"page_id", "1"},
                     {"image_caption_mode", "titlesfile"},
                     {"image_titles_file", (dir / "t.txt").string()},
                     {"image_hashtag_mode", "custom"},
                     {"image_hashtag_text", "#{group:empty}"}};
    const std::string c = media::build_caption(pg, "image", "/m/a.jpg", 0, groups);
    EXPECT_TRUE(c == "Hello there" || c == "Hi there") << c;
}
