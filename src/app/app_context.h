// The launcher's compiled-in application configuration.
#pragma once

#include <memory>
#include <string>

#include "platform/base/version.h"
#include "platform/webshell/core/assets.h"
#include "platform/webshell/core/context.h"

namespace murven {

// Everything the shell needs to know about the launcher, built once at start-up.
using AppContext = webshell::Context;

inline constexpr char product_name[] = "Murven";
inline constexpr const char* product_version = platform::project_version;

// The content-security policy of every page, before the page protocol's additions.
std::string content_security_policy();

// The settings of window `main`.
webshell::WindowSettings main_window_settings();

// The whole configuration; `assets` moves into it.
webshell::Context build_context(std::unique_ptr<webshell::AssetProvider> assets);

} // namespace murven
