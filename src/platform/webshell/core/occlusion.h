// Whether a window is hidden behind others: a web view whose window is fully covered shows
// nothing, so it need not draw (its page is told it is hidden, as when minimized).
#pragma once

#include <vector>

namespace webshell {

struct ScreenRect {
    long x = 0;
    long y = 0;
    long width = 0;
    long height = 0;
};

// Whether `window` is covered entirely by the union of `above` (the windows stacked over
// it). An empty window counts as covered.
bool fully_covered(const ScreenRect& window, const std::vector<ScreenRect>& above);

} // namespace webshell
