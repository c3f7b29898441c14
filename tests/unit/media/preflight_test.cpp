/*
 * Checks media verdicts from two sides. The fixture writes real and misnamed files once, and its
 * tests pass them through probe_media and preflight, so that reading and judging run together. The
 * plain test fills MediaInfo by hand and calls judge directly, which reaches limits such as 11 GiB
 * or 241 minutes without making such files.
 */
#include "media/preflight.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "sandbox/sample_media.hpp"
#include "support/test_support.hpp"

using media::Level;
using sandbox::ClipSpec;
using testing_support::TempDir;

namespace {

// The files of the table, made once: real clips and pictures, and files whose names lie.
class Preflight : public ::testing::Test {
  protected:
    // Runs once for the suite, since googletest builds a new fixture object for each test and
    // encoding the clips again would be slow. The tests share these files and must not change
    // them.
    static void SetUpTestSuite() {
        dir = std::make_unique<TempDir>();
        // The empty spec takes the defaults of ClipSpec. The tests count on those being 540x960, 5
        // s, 24 fps and no audio, so a change of the defaults shows up here.
        sandbox::make_clip(*dir / "good.mp4", {});
        // Long but tiny and at 2 fps: made in a blink, enough for the duration rules.
        sandbox::make_clip(*dir / "long.mp4",
                                   {.width = 64, .height = 112, .seconds = 95, .fps = 2});
        // 3.5 s is just above the 3 s minimum of a reel, so the shape is what draws the finding.
        sandbox::make_clip(*dir / "wide.mp4",
                                   {.width = 1920, .height = 1080, .seconds = 3.5});
        // A phone clip: stored landscape with a 90° rotation tag, shown portrait.
        sandbox::make_clip(*dir / "phone.mp4",
                                   {.width = 960, .height = 540, .seconds = 3.5, .rotation = 90});
        sandbox::make_png(*dir / "pic.png", 640, 480);
        sandbox::make_png(*dir / "big.png", 2400, 1200);
        testing_support::write_file(*dir / "text.mp4", "this is not a video\n");
        testing_support::write_file(*dir / "text.png", "this is not a picture\n");
        // Real content under the wrong extension: these two files can be opened, so a verdict has
        // to come from comparing the content with the name or the kind.
        std::filesystem::copy_file(*dir / "good.mp4", *dir / "clip.png");
        std::filesystem::copy_file(*dir / "pic.png", *dir / "pic.mp4");
    }
    static void TearDownTestSuite() { dir.reset(); }
    static inline std::unique_ptr<TempDir> dir;
};

}  // namespace

TEST_F(Preflight, ReadsTheFactsOfAClipAfterItsRotationTag) {
    auto good = media::probe_media((*dir / "good.mp4").string());
    // Stops here when the file did not open, since the facts below would then mean nothing.
    ASSERT_TRUE(good.opened) << good.open_error;
    EXPECT_EQ(good.video_codec, "h264");
    EXPECT_EQ(good.width, 540);
    EXPECT_EQ(good.height, 960);
    // Duration and frame rate are computed from the container's timing, so they are compared with
    // a small tolerance.
    EXPECT_NEAR(good.duration_s, 5.0, 0.1);
    EXPECT_NEAR(good.fps, 24.0, 0.01);
    EXPECT_FALSE(good.has_audio);
    EXPECT_GT(good.size, 0u);

    auto phone = media::probe_media((*dir / "phone.mp4").string());
    // Accepts 90 and 270, the two quarter turns. A negative angle would fail, as -90 % 180 is -90
    // in C++.
    EXPECT_EQ(phone.rotation % 180, 90);
    // The stored 960x540 must come back with its sides swapped; otherwise the phone clip would be
    // judged as landscape in the reel row of the next test.
    EXPECT_EQ(phone.width, 540);
    EXPECT_EQ(phone.height, 960);
}

TEST_F(Preflight, VerdictsOfRealFilesPerKind) {
    struct Case {
        const char* file;
        const char* kind;
        Level level;
        const char* finding;  // the first finding's text, or "" for none
    };
    // The same file gets different verdicts by kind: 95 s is over the 90 s of a reel and blocks,
    // is over the 60 s of a story and only warns, and is fine for a video. As a reel, long.mp4 is
    // also too small and too slow, so its row further requires that the duration finding comes
    // first.
    const Case cases[] = {
        {"good.mp4", "reel", Level::ok, ""},
        {"good.mp4", "story", Level::ok, ""},
        {"good.mp4", "video", Level::ok, ""},
        {"long.mp4", "reel", Level::blocked, "reel is 95.0 s; reels are 3–90 s"},
        {"long.mp4", "story", Level::warning, "story video is 95.0 s; stories are at most 60 s"},
        {"long.mp4", "video", Level::ok, ""},
        {"wide.mp4", "reel", Level::warning, "reel is 1920x1080 (16:9); reels are 9:16"},
        {"wide.mp4", "video", Level::ok, ""},
        {"phone.mp4", "reel", Level::ok, ""},
        {"pic.png", "image", Level::ok, ""},
        {"pic.png", "story", Level::ok, ""},
        {"big.png", "image", Level::note,
         "image is 2400x1200; at most 2048 px on the long side is recommended"},
        {"text.mp4", "reel", Level::blocked, "file cannot be opened as media ("},
        {"text.mp4", "story", Level::blocked, "file cannot be opened as media ("},
        {"text.png", "image", Level::blocked, "no decodable picture (PNG data is damaged)"},
        {"clip.png", "image", Level::blocked,
         "file is MP4/MOV video, not an image; images are JPEG, PNG, GIF, BMP, TIFF or WebP"},
        {"pic.mp4", "reel", Level::blocked, "file is a PNG image but named .mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " as " + c.kind);
        auto v = media::preflight(c.kind, (*dir / c.file).string());
        // Levels are compared by name so that a failure prints a word instead of a number.
        EXPECT_EQ(media::level_name(v.level), media::level_name(c.level));
        // A row without a finding demands an empty list, not merely a first finding with no text.
        // The message after the check is evaluated only on failure, when front() has something to
        // return.
        if (*c.finding == '\0') {
            EXPECT_TRUE(v.findings.empty()) << v.findings.front().text;
        } else {
            ASSERT_FALSE(v.findings.empty());
            // Only the start is compared, because the "cannot be opened" rows stop at the bracket,
            // before the detail that follows it.
            EXPECT_TRUE(v.findings.front().text.starts_with(c.finding)) << v.findings.front().text;
        }
        // A reason exists exactly when the verdict blocks; warnings and notes must leave it empty.
        EXPECT_EQ(v.blocked(), !v.reason().empty());
    }
}

TEST(PreflightRules, LimitsOfEachKindOnProbedFacts) {
    // Builds the facts of a readable H.264 MP4, so that a row varies just the numbers it is about
    // and the other rules stay quiet.
    auto info = [](double s, int w, int h, double fps, std::uintmax_t bytes) {
        media::MediaInfo i;
        i.opened = i.has_video = i.picture_decoded = true;
        i.container = "mov,mp4,m4a,3gp,3g2,mj2";
        i.video_codec = "h264";
        i.duration_s = s;
        i.width = w;
        i.height = h;
        i.fps = fps;
        i.size = bytes;
        return i;
    };
    // GiB has the type std::uintmax_t, so 11 * GiB is computed in 64 bits and does not overflow an
    // int.
    constexpr std::uintmax_t MiB = 1024 * 1024, GiB = 1024 * MiB;
    struct Case {
        const char* kind;
        media::MediaInfo info;
        Level level;
        const char* finding;
    };
    // A still picture has no duration or frame rate, hence the zeros. The container and codec set
    // by the helper are then replaced with those of a PNG.
    auto png = info(0, 800, 600, 0, 12 * MiB);
    png.container = "png_pipe";
    png.video_codec = "png";
    // Several rows sit on a limit: 90.0 s, 60 fps and a 60 s story still pass, while one byte over
    // 1 GiB blocks although the text rounds it to "1.0 GiB". The 360x640 row keeps the 9:16 shape,
    // so that size alone is at fault.
    const Case cases[] = {
        {"reel", info(2.0, 1080, 1920, 30, MiB), Level::blocked, "reel is 2.0 s; reels are 3–90 s"},
        {"reel", info(90.0, 1080, 1920, 30, MiB), Level::ok, ""},
        {"reel", info(10, 360, 640, 30, MiB), Level::blocked,
         "reel is 360x640; reels need at least 540x960"},
        {"reel", info(10, 1080, 1920, 15, MiB), Level::warning,
         "reel is 15 fps; reels are 24–60 fps"},
        {"reel", info(10, 1080, 1920, 60, MiB), Level::ok, ""},
        {"reel", info(10, 1080, 1920, 30, GiB + 1), Level::blocked,
         "reel is 1.0 GiB; reels are at most 1 GiB"},
        {"video", info(241 * 60, 1920, 1080, 30, MiB), Level::blocked,
         "video is 241.0 min; videos are at most 240 min"},
        {"video", info(60, 1920, 1080, 30, 11 * GiB), Level::blocked,
         "video is 11.0 GiB; videos are at most 10 GiB"},
        {"story", info(60, 1080, 1920, 30, MiB), Level::ok, ""},
        {"image", png, Level::warning, "image is 12.0 MiB; images are at most 10 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.finding);
        // The extension is chosen to agree with the container, or the wrong-name rule would answer
        // before the limit being tested.
        auto v = media::judge(c.kind, c.info.container == "png_pipe" ? ".png" : ".mp4", c.info);
        EXPECT_EQ(media::level_name(v.level), media::level_name(c.level));
        // The empty case is handled by a branch instead of an ASSERT, which would leave the test
        // and skip the remaining rows.
        if (*c.finding == '\0')
            EXPECT_TRUE(v.findings.empty());
        else if (!v.findings.empty())
            EXPECT_EQ(v.findings.front().text, c.finding);
        else
            ADD_FAILURE() << "no finding";
    }
}
