// The default window icon read from the running executable's icon group (32512) at the
// system's large-icon size; a program built without the group gets none.
#include <cstdint>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "app/window_icon.h"

namespace {

#ifdef WITH_ICON_GROUP
TEST(DefaultWindowIcon, IsTheGroupsImageAtTheLargeIconSizeAsRgba) {
    const int size = ::GetSystemMetrics(SM_CXICON);
    const auto icon = murven::default_window_icon();
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->width, static_cast<std::uint32_t>(size));
    EXPECT_EQ(icon->height, static_cast<std::uint32_t>(::GetSystemMetrics(SM_CYICON)));
    ASSERT_EQ(icon->rgba.size(), std::size_t{icon->width} * icon->height * 4);
    EXPECT_TRUE(icon->png.empty());
    // The 32-pixel image of the group, red first: its corner is clear, its middle pixel the
    // opaque (25, 22, 21) of the artwork.
    ASSERT_EQ(size, 32);
    EXPECT_EQ(icon->rgba[3], 0);
    const std::size_t middle = std::size_t{16 * 32 + 16} * 4;
    EXPECT_EQ(
        std::vector<std::uint8_t>(icon->rgba.begin() + middle, icon->rgba.begin() + middle + 4),
        (std::vector<std::uint8_t>{25, 22, 21, 255}));
}
#else
TEST(DefaultWindowIcon, IsNoneForAProgramWithoutTheIconGroup) {
    EXPECT_FALSE(murven::default_window_icon().has_value());
}
#endif

} // namespace
