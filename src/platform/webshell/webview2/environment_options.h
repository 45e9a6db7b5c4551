// The options the engine's environment is created with: the page protocol's scheme
// registered as the pages' own origin, and the engine's extra command line. The SDK's ready-made
// options class needs the WRL implementation library, which the toolchain lacks, so the backend
// brings its own.
#pragma once

#include <WebView2.h>
#include <windows.h>

#include "platform/webshell/webview2/com.h"

namespace webshell::webview2 {

// Options that register `scheme` ("webshell") as a scheme with a host part, whose pages
// are their own origin; its requests are all answered by the web-resource handler. The
// engine starts with `browser_arguments` added to its command line.
Com<ICoreWebView2EnvironmentOptions> environment_options(std::wstring scheme,
                                                         std::wstring browser_arguments);

} // namespace webshell::webview2
