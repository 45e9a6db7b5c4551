// The pages, fonts and images compiled into the program.
#pragma once

#include <memory>

#include "platform/webshell/assets.h"

namespace murven {

// The asset provider over the embedded tables (every asset a Brotli stream, one inline-
// script hash per page).
std::unique_ptr<webshell::AssetProvider> embedded_assets();

} // namespace murven
