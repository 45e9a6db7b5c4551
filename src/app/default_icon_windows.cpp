#include <cstdint>
#include <optional>
#include <vector>

#include <windows.h>

#include "app/window_icon.h"

namespace murven {
namespace {

// The executable's icon group (resources.rc).
constexpr WORD icon_group_id = 32512;

// Owners of the GDI and icon handles, so that every way out releases them.
struct Bitmaps {
    ICONINFO info{};
    ~Bitmaps() {
        if (info.hbmColor != nullptr)
            ::DeleteObject(info.hbmColor);
        if (info.hbmMask != nullptr)
            ::DeleteObject(info.hbmMask);
    }
};

struct IconHandle {
    HICON icon = nullptr;
    ~IconHandle() {
        if (icon != nullptr)
            ::DestroyIcon(icon);
    }
};

struct MemoryContext {
    HDC dc = ::CreateCompatibleDC(nullptr);
    ~MemoryContext() {
        if (dc != nullptr)
            ::DeleteDC(dc);
    }
};

// A bitmap read as a top-down 32-bit image of exactly width x height pixels, four bytes a
// pixel (blue, green, red, alpha); nothing unless every scan line was copied.
std::optional<std::vector<std::uint8_t>> read_bitmap(HBITMAP bitmap, int width, int height) {
    MemoryContext memory;
    if (memory.dc == nullptr)
        return std::nullopt;
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    format.bmiHeader.biWidth = width;
    format.bmiHeader.biHeight = -height;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    // Both sizes are at least 1 (the caller falls back to 32 for a size the system lacks).
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) *
                                     static_cast<std::size_t>(height) * 4);
    const int lines = ::GetDIBits(memory.dc, bitmap, 0, static_cast<UINT>(height), pixels.data(),
                                  &format, DIB_RGB_COLORS);
    if (lines != height)
        return std::nullopt;
    return pixels;
}

} // namespace

// The icon group's image that suits the system's large-icon size, as RGBA. Any failure leaves
// the windows without a default icon, silently: the program runs the same without one.
std::optional<webshell::Icon> default_window_icon() {
    int width = ::GetSystemMetrics(SM_CXICON);
    int height = ::GetSystemMetrics(SM_CYICON);
    if (width < 1)
        width = 32;
    if (height < 1)
        height = 32;
    const HMODULE module = ::GetModuleHandleW(nullptr);
    if (module == nullptr)
        return std::nullopt;
    IconHandle icon;
    icon.icon = static_cast<HICON>(
        ::LoadImageW(module, MAKEINTRESOURCEW(icon_group_id), IMAGE_ICON, width, height, 0));
    if (icon.icon == nullptr)
        return std::nullopt;
    Bitmaps bitmaps;
    if (!::GetIconInfo(icon.icon, &bitmaps.info))
        return std::nullopt;
    // A monochrome icon has its image in the mask alone.
    if (bitmaps.info.hbmColor == nullptr)
        return std::nullopt;
    std::optional<std::vector<std::uint8_t>> color =
        read_bitmap(bitmaps.info.hbmColor, width, height);
    if (!color)
        return std::nullopt;
    const HBITMAP mask = bitmaps.info.hbmMask;
    return icon_from_bitmaps(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                             std::move(*color), [&]() -> std::optional<std::vector<std::uint8_t>> {
                                 if (mask == nullptr)
                                     return std::nullopt;
                                 return read_bitmap(mask, width, height);
                             });
}

} // namespace murven
