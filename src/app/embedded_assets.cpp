#include "app/embedded_assets.h"

#include "icon_assets.h"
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

} // namespace murven
