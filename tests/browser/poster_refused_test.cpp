// A post the page refuses, at the real pace (QUINT_SPEED 1): once the press was taken and
// the page shows its error, the attempt ends within seconds with the refusal as its cause,
// for a reel, a text post and a story alike.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "browser/poster.hpp"
#include "browser/timing.hpp"
#include "poster_support.hpp"

using namespace std::chrono_literals;
using poster_tests::site;
using Steady = std::chrono::steady_clock;

namespace {

constexpr const char* USER = "100004";

// The flow's lines, and when the first line of the final press came.
struct TimedLog {
    std::mutex mu;
    std::string text;
    std::optional<Steady::time_point> pressed;
    app::LogFn fn() {
        return [this](std::string_view line) {
            std::lock_guard lock(mu);
            text += std::string(line) + "\n";
            // The reel's "Next" presses come before its final one.
            const bool press = line.find("Next clicked") == std::string_view::npos &&
                               (line.ends_with(" clicked.") || line.ends_with(" clicked") ||
                                line.ends_with(" click"));
            if (press && !pressed) pressed = Steady::now();
        };
    }
};

}  // namespace

TEST(RefusedPost, TheAttemptEndsWithinSecondsOfThePressAtTheRealPace) {
    setenv("QUINT_SPEED", "1", 1);
    site();
    ASSERT_EQ(browser::SPEED(), 1.0) << "this test runs at the real pace";
    site().set("refuse", "1");
    const app::PostKind kinds[] = {app::PostKind::reel, app::PostKind::text, app::PostKind::story};
    TimedLog log;
    browser::Poster poster("refused_acc", log.fn(), true);
    poster.open();
    poster_tests::login(poster, USER);
    for (const auto kind : kinds) {
        log.pressed.reset();
        browser::PostRequest r;
        r.page_id = poster_tests::first_page_of(USER);
        r.kind = kind;
        if (kind != app::PostKind::text) r.video_path = poster_tests::video_file("refused.mp4");
        r.caption = "refused at once";
        const auto started = Steady::now();
        const browser::PostOutcome out = poster.post(r);
        const auto ended = Steady::now();
        const std::string what = std::string(app::kind_name(kind));
        EXPECT_FALSE(out.ok) << what;
        EXPECT_EQ(out.cause, browser::PostCause::refused) << what << ": " << out.reason << "\n"
                                                          << log.text;
        ASSERT_TRUE(log.pressed.has_value()) << what << "\n" << log.text;
        const auto after =
            std::chrono::duration_cast<std::chrono::milliseconds>(ended - *log.pressed);
        const auto whole = std::chrono::duration_cast<std::chrono::seconds>(ended - started);
        EXPECT_LT(after, 3s) << what << ": the attempt went on for " << after.count()
                             << " ms after the press (" << whole.count() << " s in all)\n"
                             << log.text;
        std::printf("%s: %lld ms after the press, %lld s in all\n", what.c_str(),
                    static_cast<long long>(after.count()), static_cast<long long>(whole.count()));
    }
    poster.close();
    site().set("refuse", "0");
    EXPECT_TRUE(site().published().empty());
}
