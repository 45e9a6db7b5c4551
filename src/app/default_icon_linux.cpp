#include "app/embedded_assets.h"
#include "app/window_icon.h"

namespace murven {

// The window icon is the PNG compiled in with the pages: a Linux program has no resources.
std::optional<webshell::Icon> default_window_icon() {
    std::optional<std::vector<std::uint8_t>> png = embedded_icon_png();
    if (!png)
        return std::nullopt;
    return icon_from_png(std::move(*png));
}

} // namespace murven
