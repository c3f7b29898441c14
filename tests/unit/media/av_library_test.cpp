#include "media/av_library.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "media/preflight.hpp"
#include "platform/error.hpp"
#include "platform/path_text.hpp"
#include "platform/shared_library.hpp"
#include "sandbox/sample_media.hpp"
#include "support/test_support.hpp"

using ::testing::HasSubstr;

TEST(SharedLibrary, LoadsByVersionedNameFindsSymbolsOrSaysWhyNot) {
    const std::string name = platform::shared_library_name("m", 6);
    ASSERT_EQ(name, "libm.so.6");
    const platform::SharedLibrary libm(name);
    // The symbol comes back without a type, so the cast has to match the real signature of cos.
    // `libm` must stay alive while the pointer is used.
    auto cosine = reinterpret_cast<double (*)(double)>(libm.symbol("cos"));
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);

    try {
        libm.symbol("quintvale_no_such_symbol");
        // Reached when nothing was thrown; without it the test would pass silently in that case.
        ADD_FAILURE() << "a missing symbol was found";
    } catch (const platform::PlatformError& e) {
        EXPECT_THAT(e.what(), HasSubstr("quintvale_no_such_symbol"));
        EXPECT_THAT(e.what(), HasSubstr("libm.so.6"));
    }
    try {
        platform::SharedLibrary missing("libquintvale-missing.so.1");
        ADD_FAILURE() << "a missing library was loaded";
    } catch (const platform::PlatformError& e) {
        // The file's name and the loader's own reason.
        EXPECT_THAT(e.what(), HasSubstr("cannot load libquintvale-missing.so.1: "));
        EXPECT_THAT(e.what(), HasSubstr("No such file"));
    }
}

TEST(FfmpegTable, LoadsFromTheSystemOrNamesWhatIsMissing) {
    // Needs FFmpeg's libraries on the machine that runs the tests.
    const auto& system = media::av::loaded();
    EXPECT_TRUE(system.functions) << system.error;
    EXPECT_EQ(system.error, "");

    struct Case {
        std::string_view replaced;  // the library given another file
        std::string file;           // that file
        std::string expected;       // in the error
    };
    const Case cases[] = {
        {"avformat", "libquintvale-missing.so.59", "cannot load libquintvale-missing.so.59: "},
        // A library that loads but lacks the table's functions: the first one is named.
        {"avcodec", "libm.so.6", "no avcodec_find_decoder in libm.so.6"},
    };
    for (const auto& c : cases) {
        // Just the library under test gets another file; the others keep their usual names, so the
        // error can come from that one alone.
        auto loaded = media::av::load([&](std::string_view base, int major) {
            return base == c.replaced ? c.file : platform::shared_library_name(base, major);
        });
        EXPECT_FALSE(loaded.functions) << c.replaced;
        EXPECT_THAT(loaded.error, HasSubstr(c.expected)) << c.replaced;
    }
}

TEST(FfmpegTable, WithoutFfmpegFilesAreLeftUncheckedNotBlocked) {
    testing_support::TempDir dir;
    testing_support::write_file(dir / "clip.mp4", "whatever is inside");
    auto missing =
        media::av::load([](std::string_view, int) { return "libquintvale-missing.so.1"; });
    auto info = media::av::probe_with(missing, platform::path_text(dir / "clip.mp4"), false);
    EXPECT_TRUE(info.unchecked);
    EXPECT_THAT(info.open_error, HasSubstr("FFmpeg is not available: cannot load "));
    for (const char* kind : {"reel", "video", "story", "image"}) {
        auto v = media::judge(kind, ".mp4", info);
        EXPECT_FALSE(v.blocked()) << kind;
        EXPECT_TRUE(v.unchecked()) << kind;
        EXPECT_EQ(v.level, media::Level::note) << kind;
    }
    // A file that is not there is still a missing file, whatever the probe.
    EXPECT_FALSE(
        media::av::probe_with(missing, platform::path_text(dir / "gone.mp4"), false).unchecked);
}

// The process's table let go of: a probe that holds it goes on with it, and the next probe
// loads the libraries again and reads the same.
TEST(FfmpegTable, LetGoOfTheTableTheNextProbeLoadsItAgain) {
    testing_support::TempDir dir;
    sandbox::make_clip(dir / "clip.mp4", {.width = 96, .height = 160, .seconds = 2});
    const std::string clip = platform::path_text(dir / "clip.mp4");
    const auto before = media::probe_media(clip);
    ASSERT_TRUE(before.opened) << before.open_error;
    const media::av::Loaded held = media::av::loaded();
    media::av::let_go();
    const auto with_held = media::av::probe_with(held, clip, false);
    const auto again = media::probe_media(clip);
    EXPECT_NE(media::av::loaded().functions, held.functions);
    for (const auto* info : {&with_held, &again}) {
        EXPECT_TRUE(info->opened) << info->open_error;
        EXPECT_EQ(info->width, before.width);
        EXPECT_EQ(info->height, before.height);
        EXPECT_EQ(info->video_codec, before.video_codec);
        EXPECT_DOUBLE_EQ(info->duration_s, before.duration_s);
    }
}
