// The shape of the asset tables that the embedding tool generates at build time.
#pragma once

#include <cstdint>
#include <span>

#include "app/perfect_hash.h"
#include "platform/webshell/core/assets.h"

namespace murven::assets {

struct StoredAsset {
    // One complete Brotli stream whose decompression is the file's content.
    std::span<const std::uint8_t> stream;
    // The file's size, checked when the table was generated.
    std::uint64_t plain_size = 0;
};

// Asset key ("/index.html", "/fonts/fonts.css") -> stored stream.
using AssetTable = phf::Map<StoredAsset>;

// Page key -> the policy hash sources of its one inline script.
using PageScriptHashes = phf::Map<std::span<const webshell::CspHash>>;

} // namespace murven::assets
