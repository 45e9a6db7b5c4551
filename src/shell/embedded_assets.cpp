#include "shell/embedded_assets.h"

#include "icon_assets.h"
#include "shell/window_icon.h"
#include "ui_assets.h"

namespace murven {

const assets::AssetTable& ui_asset_table() {
    return assets::ui_table;
}

const assets::PageScriptHashes& ui_page_script_hashes() {
    return assets::ui_script_hashes;
}

std::unique_ptr<webshell::AssetProvider> embedded_assets() {
    return asset_provider(assets::ui_table, assets::ui_script_hashes);
}

std::optional<std::vector<std::uint8_t>> embedded_icon_png() {
    const assets::StoredAsset* icon = assets::icon_table.find("/icon.png");
    if (!icon)
        return std::nullopt;
    return decompress(icon->stream);
}

std::optional<webshell::Icon> default_window_icon() {
    std::optional<std::vector<std::uint8_t>> png = embedded_icon_png();
    if (!png)
        return std::nullopt;
    return icon_from_png(std::move(*png));
}

} // namespace murven
