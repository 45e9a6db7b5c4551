#include "app/window_icon.h"

#include <algorithm>
#include <array>

namespace murven {

std::optional<webshell::Icon> icon_from_bitmaps(std::uint32_t width, std::uint32_t height,
                                                std::vector<std::uint8_t> color_bgra,
                                                const MaskReader& read_mask) {
    const std::uint64_t bytes = std::uint64_t{width} * height * 4;
    if (width == 0 || height == 0 || color_bgra.size() != bytes)
        return std::nullopt;
    bool any_alpha = false;
    for (std::size_t i = 3; i < color_bgra.size(); i += 4)
        any_alpha = any_alpha || color_bgra[i] != 0;
    if (!any_alpha) {
        std::optional<std::vector<std::uint8_t>> mask = read_mask ? read_mask() : std::nullopt;
        if (!mask)
            return std::nullopt;
        const std::size_t common = std::min(color_bgra.size(), mask->size()) / 4;
        for (std::size_t pixel = 0; pixel < common; ++pixel)
            color_bgra[pixel * 4 + 3] = (*mask)[pixel * 4] == 0 ? 255 : 0;
    }
    for (std::size_t i = 0; i < color_bgra.size(); i += 4)
        std::swap(color_bgra[i], color_bgra[i + 2]);
    webshell::Icon icon;
    icon.width = width;
    icon.height = height;
    icon.rgba = std::move(color_bgra);
    return icon;
}

std::optional<webshell::Icon> icon_from_png(std::vector<std::uint8_t> png) {
    static constexpr std::array<std::uint8_t, 16> start{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                                        0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    if (png.size() < 33 || !std::equal(start.begin(), start.end(), png.begin()))
        return std::nullopt;
    auto be32 = [&](std::size_t at) {
        return std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 |
               std::uint32_t{png[at + 2]} << 8 | std::uint32_t{png[at + 3]};
    };
    webshell::Icon icon;
    icon.width = be32(16);
    icon.height = be32(20);
    if (icon.width == 0 || icon.height == 0)
        return std::nullopt;
    icon.png = std::move(png);
    return icon;
}

} // namespace murven
