#include <gtest/gtest.h>

#include "platform/webshell/core/occlusion.h"

namespace webshell {
namespace {

TEST(Occlusion, AWindowIsCoveredOnlyWhenNothingOfItShows) {
    const ScreenRect window{100, 100, 1080, 640};
    struct Row {
        const char* what;
        std::vector<ScreenRect> above;
        bool covered;
    };
    const Row rows[] = {
        {"nothing above", {}, false},
        {"a full-screen window", {{0, 0, 1600, 1000}}, true},
        {"exactly its size", {{100, 100, 1080, 640}}, true},
        {"one pixel short on the right", {{100, 100, 1079, 640}}, false},
        {"one pixel short at the bottom", {{100, 100, 1080, 639}}, false},
        {"two halves side by side", {{0, 0, 640, 1000}, {640, 0, 960, 1000}}, true},
        {"two halves with a gap", {{0, 0, 640, 1000}, {641, 0, 960, 1000}}, false},
        {"four quarters overlapping",
         {{0, 0, 700, 500}, {600, 0, 900, 500}, {0, 400, 700, 600}, {600, 400, 900, 600}},
         true},
        {"a frame around a hole",
         {{0, 0, 1600, 300}, {0, 300, 500, 700}, {600, 300, 1000, 700}, {0, 500, 1600, 500}},
         false},
        {"windows elsewhere", {{1300, 0, 300, 300}, {0, 800, 50, 50}}, false},
        {"an empty window above", {{100, 100, 0, 0}}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(fully_covered(window, row.above), row.covered);
    }
    EXPECT_TRUE(fully_covered({0, 0, 0, 10}, {}));
}

} // namespace
} // namespace webshell
