// Where the program's window opens: inside the screen's free area, whatever size and place
// the browser first gave it.
#include <gtest/gtest.h>

#include "shell/window.hpp"

namespace {

using shell::Bounds;

TEST(WindowBounds, TheWindowIsMovedAndShrunkIntoTheScreensFreeArea) {
    struct Case {
        const char* what;
        Bounds window;
        Bounds area;
        Bounds fitted;
    };
    const Bounds hd{0, 0, 1920, 1040};
    // The size is kept where it fits and the position moves just enough. In the second case the
    // right edge would be 900 + 1360 = 2260, so left becomes 1920 - 1360 = 560 and top 1040 - 860
    // = 180. In the last, 1360 fits into 1366 and stays, while the height shrinks from 860 to 728.
    const Case cases[] = {
        {"already inside", {100, 50, 1360, 860}, hd, {100, 50, 1360, 860}},
        {"past the right and bottom edges", {900, 400, 1360, 860}, hd, {560, 180, 1360, 860}},
        {"above and left of the screen", {-200, -30, 1360, 860}, hd, {0, 0, 1360, 860}},
        {"larger than a small screen", {10, 10, 1360, 860}, {0, 0, 1280, 720}, {0, 0, 1280, 720}},
        {"a task bar at the top, a second screen to the right",
         {1800, 0, 1360, 860},
         {1920, 40, 1366, 728},
         {1920, 40, 1360, 728}},
    };
    for (const auto& c : cases) {
        const Bounds b = shell::fit_inside(c.window, c.area);
        EXPECT_EQ(b, c.fitted) << c.what << ": " << b.left << "," << b.top << " " << b.width << "x"
                               << b.height;
    }
}

}  // namespace
