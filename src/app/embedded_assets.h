// The pages, fonts and images compiled into the program.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "app/asset_tables.h"
#include "platform/webshell/core/assets.h"

namespace murven {

// The asset provider over the embedded tables (every asset a Brotli stream, one inline-
// script hash per page).
std::unique_ptr<webshell::AssetProvider> embedded_assets();

// The generated tables of ui/ (`AssetTable` and `PageScriptHashes`).
const assets::AssetTable& ui_asset_table();
const assets::PageScriptHashes& ui_page_script_hashes();

// An asset provider over any pair of generated tables (they must outlive it). Every look-up
// decompresses the stored stream anew; nothing is cached.
std::unique_ptr<webshell::AssetProvider> asset_provider(const assets::AssetTable& table,
                                                        const assets::PageScriptHashes& hashes);

// The whole decompression of one stored stream into a new buffer, or nothing for a stream
// that is not exactly one valid Brotli stream.
std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stream);

// The bytes of icons/icon.png as the build found it, or nothing when there was none.
std::optional<std::vector<std::uint8_t>> embedded_icon_png();

} // namespace murven
