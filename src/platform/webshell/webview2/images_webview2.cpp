#include "platform/webshell/webview2/images_webview2.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <wincodec.h>

#include "platform/os/utf16_windows.h"
#include "platform/webshell/webview2/com.h"

namespace webshell::webview2 {

std::string hresult_text(HRESULT result) {
    wchar_t buffer[1024];
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, static_cast<DWORD>(result), 0, buffer,
                                        static_cast<DWORD>(std::size(buffer)), nullptr);
    std::string text;
    if (length != 0) {
        if (auto utf8 = platform::os::detail::to_utf8(std::wstring_view(buffer, length)))
            text = std::move(*utf8);
    }
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' || text.back() == '.'))
        text.pop_back();
    if (text.empty())
        text = "unknown error";
    char code[24];
    std::snprintf(code, sizeof code, " (0x%08lX)", static_cast<unsigned long>(result));
    return text + code;
}

platform::Expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes) {
    auto fail = [](std::string_view what, HRESULT result) {
        return platform::unexpected(std::string(what) + ": " + hresult_text(result));
    };
    if (bytes.empty())
        return platform::unexpected(std::string("the image file is empty"));
    if (bytes.size() > max_image_file_bytes)
        return platform::unexpected(std::string("the image file is too large"));

    Com<IWICImagingFactory> factory;
    HRESULT result =
        CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                         IID_IWICImagingFactory, reinterpret_cast<void**>(factory.put()));
    if (FAILED(result))
        return fail("the imaging component is not available", result);
    Com<IWICStream> stream;
    result = factory->CreateStream(stream.put());
    if (FAILED(result))
        return fail("cannot read the image", result);
    // WIC reads the caller's bytes in place and never writes them.
    result = stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()),
                                          static_cast<DWORD>(bytes.size()));
    if (FAILED(result))
        return fail("cannot read the image", result);
    Com<IWICBitmapDecoder> decoder;
    result = factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnLoad,
                                              decoder.put());
    if (FAILED(result))
        return fail("cannot decode the image", result);
    Com<IWICBitmapFrameDecode> frame;
    result = decoder->GetFrame(0, frame.put());
    if (FAILED(result))
        return fail("cannot decode the image", result);
    UINT width = 0;
    UINT height = 0;
    result = frame->GetSize(&width, &height);
    if (FAILED(result))
        return fail("cannot decode the image", result);
    if (width == 0 || height == 0 || width > max_image_side || height > max_image_side)
        return platform::unexpected("the image is " + std::to_string(width) + " x " +
                                    std::to_string(height) + " pixels, which is not supported");
    Com<IWICFormatConverter> converter;
    result = factory->CreateFormatConverter(converter.put());
    if (FAILED(result))
        return fail("cannot convert the image", result);
    result =
        converter->Initialize(frame.get(), GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone,
                              nullptr, 0.0, WICBitmapPaletteTypeCustom);
    if (FAILED(result))
        return fail("cannot convert the image", result);
    Image image;
    image.width = width;
    image.height = height;
    image.rgba.resize(std::size_t{width} * height * 4);
    result = converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(image.rgba.size()),
                                   image.rgba.data());
    if (FAILED(result))
        return fail("cannot decode the image", result);
    return image;
}

HICON make_icon(const Icon& icon) {
    Image pixels;
    if (!icon.png.empty()) {
        auto decoded = decode_image(icon.png);
        if (!decoded)
            return nullptr;
        pixels = std::move(*decoded);
    } else {
        pixels.width = icon.width;
        pixels.height = icon.height;
        pixels.rgba = icon.rgba;
    }
    const std::size_t expected = std::size_t{pixels.width} * pixels.height * 4;
    if (pixels.width == 0 || pixels.height == 0 || pixels.width > max_image_side ||
        pixels.height > max_image_side || pixels.rgba.size() != expected)
        return nullptr;

    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = static_cast<LONG>(pixels.width);
    // Negative: rows from the top, as the pixels are.
    header.bV5Height = -static_cast<LONG>(pixels.height);
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                      DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (colour == nullptr || bits == nullptr) {
        if (colour != nullptr)
            DeleteObject(colour);
        return nullptr;
    }
    // Blue, green, red, alpha in memory.
    auto* out = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i < expected; i += 4) {
        out[i] = pixels.rgba[i + 2];
        out[i + 1] = pixels.rgba[i + 1];
        out[i + 2] = pixels.rgba[i];
        out[i + 3] = pixels.rgba[i + 3];
    }
    // The alpha channel decides where the icon shows; an all-clear mask leaves it to it.
    // Rows of a monochrome bitmap are padded to 16 bits.
    const std::vector<std::uint8_t> clear((std::size_t{pixels.width} + 15) / 16 * 2 *
                                          pixels.height);
    HBITMAP mask = CreateBitmap(static_cast<int>(pixels.width), static_cast<int>(pixels.height), 1,
                                1, clear.data());
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colour;
    info.hbmMask = mask;
    HICON handle = mask != nullptr ? CreateIconIndirect(&info) : nullptr;
    DeleteObject(colour);
    if (mask != nullptr)
        DeleteObject(mask);
    return handle;
}

} // namespace webshell::webview2
