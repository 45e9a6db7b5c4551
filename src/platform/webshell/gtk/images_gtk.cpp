#include <algorithm>
#include <utility>

#include "platform/webshell/facilities/images.h"
#include "platform/webshell/gtk/backend_gtk.h"

namespace webshell::gtk {
namespace {

struct SizeCheck {
    bool too_large = false;
    int width = 0;
    int height = 0;
};

// Refuses a huge picture before its pixels are allocated: a small file can claim an
// enormous size, and the loader would otherwise try to make room for all of it.
void size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
    auto* check = static_cast<SizeCheck*>(data);
    check->width = width;
    check->height = height;
    if (width <= 0 || height <= 0 || static_cast<std::uint32_t>(width) > max_image_side ||
        static_cast<std::uint32_t>(height) > max_image_side) {
        check->too_large = true;
        gdk_pixbuf_loader_set_size(loader, 1, 1);
    }
}

std::string take_message(GError*& error, const char* fallback) {
    const GErrorPtr owned(std::exchange(error, nullptr));
    return owned && owned->message != nullptr ? owned->message : fallback;
}

} // namespace

platform::Expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes) {
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    SizeCheck check;
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(&size_prepared), &check);
    GError* error = nullptr;
    std::string failure;
    // In pieces, so that a picture refused by its size stops being read right after its
    // header.
    constexpr std::size_t piece = std::size_t{64} * 1024;
    for (std::size_t done = 0; done < bytes.size() && !check.too_large; done += piece) {
        const std::size_t length = std::min(piece, bytes.size() - done);
        if (!gdk_pixbuf_loader_write(loader.get(), bytes.data() + done, length, &error)) {
            failure = take_message(error, "the data is not an image of a known format");
            break;
        }
    }
    // A loader must always be closed, also after a failed write.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), &error);
    if (!closed && failure.empty())
        failure = take_message(error, "the image data ends too early");
    const GErrorPtr unused(error);
    if (check.too_large) {
        return platform::unexpected("the image is " + std::to_string(check.width) + " x " +
                                    std::to_string(check.height) + " pixels, more than " +
                                    std::to_string(max_image_side) + " on a side");
    }
    if (!failure.empty())
        return platform::unexpected(std::move(failure));
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (pixbuf == nullptr)
        return platform::unexpected(std::string("the data holds no picture"));
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || (channels != 3 && channels != 4))
        return platform::unexpected(std::string("the picture has an unsupported pixel format"));

    Image image;
    image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
    image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    image.rgba.resize(std::size_t{image.width} * image.height * 4);
    std::uint8_t* out = image.rgba.data();
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const guint8* row = pixels + y * stride;
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const guint8* pixel = row + std::size_t{x} * static_cast<std::size_t>(channels);
            *out++ = pixel[0];
            *out++ = pixel[1];
            *out++ = pixel[2];
            *out++ = channels == 4 ? pixel[3] : 255;
        }
    }
    return image;
}

GObjectPtr<GdkPixbuf> rgba_pixbuf(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                  std::uint32_t height, int side) {
    const GBytesPtr bytes(g_bytes_new(rgba.data(), rgba.size()));
    GObjectPtr<GdkPixbuf> pixbuf(
        gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width),
                                  static_cast<int>(height), static_cast<int>(width * 4)));
    if (!pixbuf || side == 0 ||
        (width == static_cast<std::uint32_t>(side) && height == static_cast<std::uint32_t>(side)))
        return pixbuf;
    return GObjectPtr<GdkPixbuf>(
        gdk_pixbuf_scale_simple(pixbuf.get(), side, side, GDK_INTERP_BILINEAR));
}

} // namespace webshell::gtk
