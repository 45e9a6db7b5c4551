#include "platform/webshell/core/occlusion.h"

#include <algorithm>

namespace webshell {

bool fully_covered(const ScreenRect& window, const std::vector<ScreenRect>& above) {
    // What is still uncovered, as disjoint rectangles; each window above cuts every piece it
    // overlaps into at most four.
    std::vector<ScreenRect> open;
    if (window.width > 0 && window.height > 0)
        open.push_back(window);
    for (const ScreenRect& cover : above) {
        if (open.empty())
            break;
        if (cover.width <= 0 || cover.height <= 0)
            continue;
        const long cover_right = cover.x + cover.width;
        const long cover_bottom = cover.y + cover.height;
        std::vector<ScreenRect> next;
        for (const ScreenRect& piece : open) {
            const long right = piece.x + piece.width;
            const long bottom = piece.y + piece.height;
            if (cover.x >= right || cover_right <= piece.x || cover.y >= bottom ||
                cover_bottom <= piece.y) {
                next.push_back(piece);
                continue;
            }
            const long top_cut = std::max(piece.y, cover.y);
            const long bottom_cut = std::min(bottom, cover_bottom);
            if (cover.y > piece.y)
                next.push_back({piece.x, piece.y, piece.width, cover.y - piece.y});
            if (cover_bottom < bottom)
                next.push_back({piece.x, cover_bottom, piece.width, bottom - cover_bottom});
            if (cover.x > piece.x)
                next.push_back({piece.x, top_cut, cover.x - piece.x, bottom_cut - top_cut});
            if (cover_right < right)
                next.push_back({cover_right, top_cut, right - cover_right, bottom_cut - top_cut});
        }
        open = std::move(next);
    }
    return open.empty();
}

} // namespace webshell
