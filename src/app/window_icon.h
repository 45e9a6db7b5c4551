// The default window icon.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "platform/webshell/core/context.h"

namespace murven {

// Reads an icon's mask bitmap in the colour bitmap's form (top-down, four bytes per pixel),
// or gives nothing when it cannot be read.
using MaskReader = std::function<std::optional<std::vector<std::uint8_t>>()>;

// The RGBA icon made from a system icon's bitmaps: `color_bgra` holds exactly width x height
// pixels of blue, green, red, alpha, top row first. When every alpha byte is 0 the icon keeps
// its transparency in the mask, which is then read: alpha becomes 255 where the mask pixel's
// first byte is 0 and 0 elsewhere (for the pixels both bitmaps have). Last, blue and red
// trade places. Nothing for a colour bitmap of the wrong size or an unreadable mask.
std::optional<webshell::Icon> icon_from_bitmaps(std::uint32_t width, std::uint32_t height,
                                                std::vector<std::uint8_t> color_bgra,
                                                const MaskReader& read_mask);

// An icon from the bytes of a PNG file, its size read from the file's header; nothing for
// bytes that are not a PNG file.
std::optional<webshell::Icon> icon_from_png(std::vector<std::uint8_t> png);

// The window icon compiled into the program, if the build found one.
std::optional<webshell::Icon> default_window_icon();

} // namespace murven
