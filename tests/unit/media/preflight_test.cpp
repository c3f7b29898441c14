/*
 * Tests the check that a media file goes through before posting. Sample clips and pictures, some
 * cut short, damaged or misnamed, are made once for the suite. Tests then read their facts with
 * probe_media, their headers with read_image_header and their verdicts with preflight. The last
 * test skips files and hands made-up facts straight to judge, which reaches limits such as 10 GiB
 * without writing such a file.
 */
#include "media/preflight.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "media/image_header.hpp"
#include "sandbox/sample_media.hpp"
#include "support/test_support.hpp"

using media::Level;
using sandbox::ClipSpec;
using testing_support::TempDir;

namespace {

// A copy of `from` with only its first `keep` bytes (a negative `keep` drops that many at
// the end), as a download or a copy cut short leaves it.
void cut_copy(const std::filesystem::path& from, const std::filesystem::path& to, long keep) {
    std::string bytes = testing_support::read_file(from);
    // For a file of 1000 bytes, a keep of -200 gives 800. A negative keep must not be larger than
    // the file, or the result would wrap to a huge size.
    const auto n =
        static_cast<std::size_t>(keep < 0 ? static_cast<long>(bytes.size()) + keep : keep);
    testing_support::write_file(to, bytes.substr(0, n));
}

// A copy of `from` with `n` bytes from `at` (a fraction of the length) overwritten.
void damaged_copy(const std::filesystem::path& from, const std::filesystem::path& to, double at,
                  std::size_t n) {
    std::string bytes = testing_support::read_file(from);
    // For 10000 bytes, 0.3 and 4000, bytes 3000 to 6999 are overwritten. The second test in the
    // loop stops at the end of a shorter file, so the length never changes.
    const auto start = static_cast<std::size_t>(static_cast<double>(bytes.size()) * at);
    for (std::size_t i = start; i < start + n && i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(0x5A ^ (i * 37));
    testing_support::write_file(to, bytes);
}

// The files of the table, made once: real clips and pictures, and files whose names lie.
class Preflight : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite, as encoding clips for each test would be slow.
    // The files are shared, so a test that rewrites one has to use a name of its own, as the one
    // with changing.png does.
    static void SetUpTestSuite() {
        dir = std::make_unique<TempDir>();
        sandbox::make_clip(*dir / "good.mp4", {});
        // Long but tiny and at 2 fps: made in a blink, enough for the duration rules.
        sandbox::make_clip(*dir / "long.mp4",
                           {.width = 64, .height = 112, .seconds = 95, .fps = 2});
        sandbox::make_clip(*dir / "wide.mp4", {.width = 1920, .height = 1080, .seconds = 3.5});
        // A phone clip: stored landscape with a 90° rotation tag, shown portrait.
        sandbox::make_clip(*dir / "phone.mp4",
                           {.width = 960, .height = 540, .seconds = 3.5, .rotation = 90});
        sandbox::make_png(*dir / "pic.png", 640, 480);
        sandbox::make_png(*dir / "big.png", 2400, 1200);
        testing_support::write_file(*dir / "text.mp4", "this is not a video\n");
        testing_support::write_file(*dir / "text.png", "this is not a picture\n");
        // Here and in the next line, the content contradicts the extension: a video named as a
        // picture and a picture named as a video.
        std::filesystem::copy_file(*dir / "good.mp4", *dir / "clip.png");
        std::filesystem::copy_file(*dir / "pic.png", *dir / "pic.mp4");
        sandbox::make_clip(*dir / "clip.mkv", {.seconds = 3.5});
        // Turned the other way from phone.mp4, so both quarter turns are covered.
        sandbox::make_clip(*dir / "phone.mov",
                           {.width = 960, .height = 540, .seconds = 3.5, .rotation = 270});
        sandbox::make_jpeg(*dir / "pic.jpg", 640, 480);
        sandbox::make_jpeg(*dir / "big.jpg", 3000, 2000);
        // Both are images, but of different formats, so checking only for "is a picture" would not
        // catch it.
        std::filesystem::copy_file(*dir / "pic.jpg", *dir / "jpeg.png");
        cut_copy(*dir / "good.mp4", *dir / "cut.mp4", 4000);
        cut_copy(*dir / "good.mp4", *dir / "cut_end.mp4", -200);
        cut_copy(*dir / "clip.mkv", *dir / "cut.mkv", 3000);
        cut_copy(*dir / "big.png", *dir / "cut.png", 3000);
        // The PNG signature takes 8 bytes and the header chunk 25, so the size can still be read
        // but no picture data follows.
        cut_copy(*dir / "big.png", *dir / "head.png", 33);
        cut_copy(*dir / "big.jpg", *dir / "cut.jpg", 400);
        cut_copy(*dir / "big.jpg", *dir / "head.jpg", 200);
        // Drops just the two-byte marker that ends a JPEG; the picture data before it is complete.
        cut_copy(*dir / "big.jpg", *dir / "cut_end.jpg", -2);
        cut_copy(*dir / "big.jpg", *dir / "cut_late.jpg", -3000);
        // Drops just the closing chunk, 12 bytes long in a PNG, while the next line also cuts into
        // what comes before it.
        cut_copy(*dir / "big.png", *dir / "cut_end.png", -12);
        cut_copy(*dir / "big.png", *dir / "cut_late.png", -100);
        damaged_copy(*dir / "good.mp4", *dir / "noisy.mp4", 0.3, 4000);
        damaged_copy(*dir / "big.png", *dir / "noisy.png", 0.5, 64);
        damaged_copy(*dir / "big.jpg", *dir / "noisy.jpg", 0.5, 64);
    }
    // Releases the folder when the suite ends instead of leaving it to the destruction of static
    // objects.
    static void TearDownTestSuite() { dir.reset(); }
    // Static because the suite's set-up has no test object, and each test gets a new one.
    static inline std::unique_ptr<TempDir> dir;
};

}  // namespace

TEST_F(Preflight, ReadsTheFactsOfAClipAfterItsRotationTag) {
    auto good = media::probe_media((*dir / "good.mp4").string());
    ASSERT_TRUE(good.opened) << good.open_error;
    EXPECT_EQ(good.video_codec, "h264");
    // good.mp4 was made from an empty ClipSpec, so these numbers are its defaults: 540x960, 5 s,
    // 24 fps and no sound.
    EXPECT_EQ(good.width, 540);
    EXPECT_EQ(good.height, 960);
    EXPECT_NEAR(good.duration_s, 5.0, 0.1);
    EXPECT_NEAR(good.fps, 24.0, 0.01);
    EXPECT_FALSE(good.has_audio);
    EXPECT_GT(good.size, 0u);

    for (const char* name : {"phone.mp4", "phone.mov"}) {
        SCOPED_TRACE(name);
        auto phone = media::probe_media((*dir / name).string());
        // Both 90 and 270 leave 90 here. Stored as 960x540, the clip has to be reported as
        // 540x960, since the reel rules look at the picture as shown.
        EXPECT_EQ(phone.rotation % 180, 90);
        EXPECT_EQ(phone.width, 540);
        EXPECT_EQ(phone.height, 960);
    }

    // Only the length was set for this clip, so the other facts are the defaults again, read from
    // another container.
    auto mkv = media::probe_media((*dir / "clip.mkv").string());
    ASSERT_TRUE(mkv.opened) << mkv.open_error;
    EXPECT_EQ(mkv.video_codec, "h264");
    EXPECT_EQ(mkv.width, 540);
    EXPECT_EQ(mkv.height, 960);
    EXPECT_NEAR(mkv.duration_s, 3.5, 0.1);
    EXPECT_NEAR(mkv.fps, 24.0, 0.01);
}

TEST_F(Preflight, ReadsThePictureSizeFromTheHeader) {
    struct Case {
        const char* file;
        const char* codec;
        int width, height;
    };
    // jpeg.png must report mjpeg: the codec comes from the content and not from the extension.
    for (const Case& c : {Case{"pic.png", "png", 640, 480}, Case{"big.png", "png", 2400, 1200},
                          Case{"pic.jpg", "mjpeg", 640, 480}, Case{"big.jpg", "mjpeg", 3000, 2000},
                          Case{"jpeg.png", "mjpeg", 640, 480}}) {
        SCOPED_TRACE(c.file);
        auto i = media::probe_media((*dir / c.file).string(), true);
        ASSERT_TRUE(i.opened) << i.open_error;
        EXPECT_TRUE(i.has_video);
        EXPECT_TRUE(i.picture_decoded);
        EXPECT_EQ(i.video_codec, c.codec);
        EXPECT_EQ(i.width, c.width);
        EXPECT_EQ(i.height, c.height);
    }
    // The header vouches only for whole files; the others are left to the decoder, whose
    // verdicts the table above holds.
    for (auto [file, whole] : {std::pair{"big.png", true},
                               {"big.jpg", true},
                               {"cut.png", false},
                               {"noisy.png", false},
                               {"cut_late.png", false},
                               {"head.png", false},
                               {"cut.jpg", false},
                               {"cut_end.jpg", false},
                               {"text.png", false}}) {
        SCOPED_TRACE(file);
        auto h = media::read_image_header((*dir / file).string());
        // No header at all and a header without a confirmed picture both count as "not whole".
        EXPECT_EQ(h && h->picture, whole);
    }
}

TEST_F(Preflight, AFileChangedOnDiskIsProbedAgain) {
    const auto file = *dir / "changing.png";
    sandbox::make_png(file, 640, 480);
    // 640x480 gives no finding, while the 2400 px of the next version exceed the recommended 2048.
    // The verdict therefore changes only if the file is really read again.
    EXPECT_EQ(media::preflight("image", file.string()).level, Level::ok);
    sandbox::make_png(file, 2400, 1200);
    // Another size on disk; the time is set apart too, as a rewrite within the same clock
    // tick would keep it.
    std::filesystem::last_write_time(
        file, std::filesystem::last_write_time(file) + std::chrono::seconds(2));
    EXPECT_EQ(media::preflight("image", file.string()).level, Level::note);
    // The time was moved two seconds ahead above, so this write may well leave an earlier one.
    // Looking only for a newer time could miss the change.
    testing_support::write_file(file, "not a picture any more");
    EXPECT_EQ(media::preflight("image", file.string()).level, Level::blocked);
}

TEST_F(Preflight, VerdictsOfRealFilesPerKind) {
    struct Case {
        const char* file;
        const char* kind;
        Level level;
        const char* finding;  // the first finding's text, or "" for none
    };
    // The same 95 s clip is blocked as a reel, gets a warning as a story and passes as a video. An
    // ok does not prove that a file is whole: cut.mkv and noisy.mp4 pass too. Damaged PNG data
    // blocks, whereas a JPEG with noise or a missing end gets no more than the note on its size.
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
        {"clip.mkv", "reel", Level::ok, ""},
        {"phone.mov", "reel", Level::ok, ""},
        {"pic.jpg", "image", Level::ok, ""},
        {"pic.jpg", "story", Level::ok, ""},
        {"big.jpg", "image", Level::note,
         "image is 3000x2000; at most 2048 px on the long side is recommended"},
        {"jpeg.png", "image", Level::blocked, "file is a JPEG image but named .png"},
        {"cut.mp4", "reel", Level::blocked, "file cannot be opened as media ("},
        {"cut_end.mp4", "reel", Level::blocked, "file cannot be opened as media ("},
        {"cut.mkv", "reel", Level::ok, ""},
        {"noisy.mp4", "reel", Level::ok, ""},
        {"cut.png", "image", Level::blocked, "no decodable picture (PNG data is damaged)"},
        {"head.png", "image", Level::blocked, "no decodable picture (PNG data is damaged)"},
        {"noisy.png", "image", Level::blocked, "no decodable picture (PNG data is damaged)"},
        {"cut_late.png", "image", Level::blocked, "no decodable picture (PNG data is damaged)"},
        {"cut_end.png", "image", Level::note, "image is 2400x1200; at most 2048 px"},
        {"cut.jpg", "image", Level::blocked, "no decodable picture (JPEG data is damaged)"},
        {"head.jpg", "image", Level::blocked, "no decodable picture (JPEG data is damaged)"},
        {"noisy.jpg", "image", Level::note, "image is 3000x2000; at most 2048 px"},
        {"cut_end.jpg", "image", Level::note, "image is 3000x2000; at most 2048 px"},
        {"cut_late.jpg", "image", Level::note, "image is 3000x2000; at most 2048 px"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " as " + c.kind);
        auto v = media::preflight(c.kind, (*dir / c.file).string());
        // Compares names instead of enum values, so a failure prints readable levels.
        EXPECT_EQ(media::level_name(v.level), media::level_name(c.level));
        if (*c.finding == '\0') {
            EXPECT_TRUE(v.findings.empty()) << v.findings.front().text;
        } else {
            // Must end the test on an empty list, because the next line takes its first element.
            ASSERT_FALSE(v.findings.empty());
            // Compares only the beginning, so a row can stop at "(" and leave out the detail that
            // follows.
            EXPECT_TRUE(v.findings.front().text.starts_with(c.finding)) << v.findings.front().text;
        }
        // A reason is given exactly when the file is blocked; a note or a warning leaves it empty.
        EXPECT_EQ(v.blocked(), !v.reason().empty());
    }
}

TEST(PreflightRules, LimitsOfEachKindOnProbedFacts) {
    // Sets every "could be read" flag and a matching container and codec, so that only the limits
    // on length, size, frame rate and bytes can lead to a finding.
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
    // In this type 11 * GiB fits; in a 32-bit int it would overflow.
    constexpr std::uintmax_t MiB = 1024 * 1024, GiB = 1024 * MiB;
    struct Case {
        const char* kind;
        media::MediaInfo info;
        Level level;
        const char* finding;
    };
    // A picture has no length or frame rate, so both are 0. Container and codec are replaced
    // below, as the lambda fills in those of a video.
    auto png = info(0, 800, 600, 0, 12 * MiB);
    png.container = "png_pipe";
    png.video_codec = "png";
    // Several rows sit right on a limit: 90 s, 60 fps and a 60 s story still pass. One byte more
    // than 1 GiB is blocked although the text rounds it to "1.0 GiB", and 241 * 60 s is reported
    // as 241.0 min.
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
        // The extension follows the container, so the finding about a wrongly named file cannot
        // get in front of the one expected.
        auto v = media::judge(c.kind, c.info.container == "png_pipe" ? ".png" : ".mp4", c.info);
        EXPECT_EQ(media::level_name(v.level), media::level_name(c.level));
        // Unlike the table of real files, the whole text is compared here, since it holds nothing
        // but the numbers given above.
        if (*c.finding == '\0')
            EXPECT_TRUE(v.findings.empty());
        else if (!v.findings.empty())
            EXPECT_EQ(v.findings.front().text, c.finding);
        else
            ADD_FAILURE() << "no finding";
    }
}
