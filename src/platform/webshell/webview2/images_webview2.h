// Images through the system's imaging component (WIC): the backend's image decoder and the
// window icon. Both need COM initialised on the calling thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <windows.h>

#include "platform/base/expected.h"
#include "platform/webshell/core/context.h"
#include "platform/webshell/facilities/images.h"

namespace webshell::webview2 {

// Decodes the first frame of an image file (PNG, JPEG, GIF, BMP, ICO, TIFF, ...) into
// straight RGBA pixels.
platform::Expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes);

// A window icon from straight RGBA pixels or PNG bytes; null when it cannot be made. The
// caller destroys it with DestroyIcon.
HICON make_icon(const Icon& icon);

// The system's message for `result`, with its code in hexadecimal.
std::string hresult_text(HRESULT result);

} // namespace webshell::webview2
