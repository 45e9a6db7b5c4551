#include <gtest/gtest.h>

#include "app/window_icon.h"

namespace murven {
namespace {

using Bytes = std::vector<std::uint8_t>;

MaskReader mask_of(Bytes mask, int* reads = nullptr) {
    return [mask = std::move(mask), reads]() -> std::optional<Bytes> {
        if (reads)
            ++*reads;
        return mask;
    };
}

TEST(IconFromBitmaps, SwapsBlueAndRedAndKeepsAnAlphaChannel) {
    // 2 x 1: blue-ish opaque, red-ish half transparent.
    int reads = 0;
    const auto icon =
        icon_from_bitmaps(2, 1, {10, 20, 30, 255, 200, 100, 50, 128}, mask_of({}, &reads));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 2U);
    EXPECT_EQ(icon->height, 1U);
    EXPECT_EQ(icon->rgba, (Bytes{30, 20, 10, 255, 50, 100, 200, 128}));
    EXPECT_TRUE(icon->png.empty());
    EXPECT_EQ(reads, 0) << "the mask is read only when every alpha byte is 0";
}

TEST(IconFromBitmaps, TakesTransparencyFromTheMaskWhenEveryAlphaIsZero) {
    // 2 x 2, top-down; mask pixels: 0 = opaque, anything else in the first byte = clear.
    const Bytes color{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};
    const Bytes mask{0, 0, 0, 0, 255, 255, 255, 0, 0, 9, 9, 9, 1, 0, 0, 0};
    const auto icon = icon_from_bitmaps(2, 2, color, mask_of(mask));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->rgba, (Bytes{3, 2, 1, 255, 6, 5, 4, 0, 9, 8, 7, 255, 12, 11, 10, 0}));
}

TEST(IconFromBitmaps, ChangesOnlyThePixelsBothBitmapsHave) {
    const Bytes color{1, 2, 3, 0, 4, 5, 6, 0};
    const auto icon = icon_from_bitmaps(2, 1, color, mask_of({0, 0, 0, 0}));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->rgba, (Bytes{3, 2, 1, 255, 6, 5, 4, 0}));
}

TEST(IconFromBitmaps, GivesNothingForUnreadableBitmaps) {
    // Too few scan lines.
    EXPECT_FALSE(icon_from_bitmaps(2, 2, Bytes(8, 255), mask_of({})));
    EXPECT_FALSE(icon_from_bitmaps(0, 0, {}, mask_of({})));
    // The mask is needed and cannot be read.
    EXPECT_FALSE(icon_from_bitmaps(1, 1, {1, 2, 3, 0}, [] { return std::optional<Bytes>(); }));
}

TEST(IconFromPng, ReadsTheSizeFromTheHeader) {
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0,
              0,    1,   0,   0,   0,    0,    48,   8,    6, 0, 0, 0,  1,   2,   3,   4};
    const auto icon = icon_from_png(png);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 256U);
    EXPECT_EQ(icon->height, 48U);
    EXPECT_EQ(icon->png, png);
    EXPECT_TRUE(icon->rgba.empty());

    png[1] = 'Q';
    EXPECT_FALSE(icon_from_png(png));
    EXPECT_FALSE(icon_from_png({0x89, 'P', 'N', 'G'}));
}

} // namespace
} // namespace murven
