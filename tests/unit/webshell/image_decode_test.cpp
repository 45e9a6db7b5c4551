// The backend's decoder on real PNG and JPEG files made by GdkPixbuf's own encoders.
#include <gtest/gtest.h>

#include "platform/webshell/gtk/backend_gtk.h"

namespace webshell::gtk {
namespace {

std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& rgba, int width, int height,
                                 bool alpha, const char* format) {
    const int channels = alpha ? 4 : 3;
    std::vector<std::uint8_t> pixels;
    for (auto pixel = rgba.begin(); pixel != rgba.end(); pixel += 4)
        pixels.insert(pixels.end(), pixel, pixel + channels);
    const GBytesPtr bytes(g_bytes_new(pixels.data(), pixels.size()));
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, alpha,
                                                           8, width, height, width * channels));
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, format, &error, nullptr));
    const GErrorPtr failure(error);
    const GCharPtr owned(buffer);
    return std::vector<std::uint8_t>(buffer, buffer + size);
}

TEST(ImageDecoding, PngKeepsEveryByteAndJpegGetsOpaqueAlpha) {
    const std::vector<std::uint8_t> rgba{255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 9, 8, 7, 6};
    auto png = decode_image(encode(rgba, 2, 2, true, "png"));
    ASSERT_TRUE(png.has_value()) << png.error();
    EXPECT_EQ(png->width, 2u);
    EXPECT_EQ(png->height, 2u);
    EXPECT_EQ(png->rgba, rgba);

    // A file without alpha reads as opaque; rows of odd widths are padded in the pixbuf.
    std::vector<std::uint8_t> grey;
    for (int i = 0; i < 3 * 5; ++i)
        grey.insert(grey.end(), {100, 100, 100, 255});
    auto jpeg = decode_image(encode(grey, 3, 5, false, "jpeg"));
    ASSERT_TRUE(jpeg.has_value()) << jpeg.error();
    ASSERT_EQ(jpeg->rgba.size(), grey.size());
    for (std::size_t i = 0; i < grey.size(); ++i) {
        SCOPED_TRACE(i);
        if (i % 4 == 3)
            EXPECT_EQ(jpeg->rgba[i], 255);
        else
            EXPECT_NEAR(jpeg->rgba[i], 100, 3);
    }
}

TEST(ImageDecoding, RefusesWhatIsNotAUsablePicture) {
    const std::vector<std::uint8_t> png =
        encode(std::vector<std::uint8_t>(std::size_t{8} * 8 * 4, 50), 8, 8, true, "png");
    const std::vector<std::uint8_t> truncated(png.data(), png.data() + png.size() / 2);
    const std::vector<std::uint8_t> wide =
        encode(std::vector<std::uint8_t>(std::size_t{20000} * 4, 1), 20000, 1, true, "png");
    const std::vector<std::uint8_t> junk{'n', 'o', 't', ' ', 'a', 'n',
                                         ' ', 'i', 'm', 'a', 'g', 'e'};
    struct Row {
        const char* name;
        const std::vector<std::uint8_t>& bytes;
        const char* text;
    };
    const Row rows[] = {
        {"truncated", truncated, nullptr},
        {"junk", junk, nullptr},
        {"wide", wide, "the image is 20000 x 1 pixels, more than 16384 on a side"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto image = decode_image(row.bytes);
        ASSERT_FALSE(image.has_value());
        EXPECT_FALSE(image.error().empty());
        if (row.text != nullptr) {
            EXPECT_EQ(image.error(), row.text);
        }
    }
}

} // namespace
} // namespace webshell::gtk
