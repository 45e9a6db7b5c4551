// What the Windows backend decides before it creates its first window, from what the
// WebView2 loader reports about the installed runtime. Portable, so that the decision is
// tested on every system; the Windows backend only asks the loader and shows the dialog.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace webshell {

// The loader's answer to "which runtime version is installed?": its result code and, when
// it found one, the version text.
struct RuntimeProbe {
    std::int32_t result = 0; // an HRESULT: negative is a failure
    std::optional<std::string> version;
};

// The dialog shown when no runtime is installed.
inline constexpr std::string_view missing_runtime_title = "Error";
inline constexpr std::string_view missing_runtime_text =
    "The WebView2 runtime could not be found on this computer, so the launcher cannot show its "
    "window.\n\nMicrosoft offers the WebView2 runtime for download at "
    "https://developer.microsoft.com/microsoft-edge/webview2/";

struct StartDecision {
    // Whether the missing-runtime dialog comes first.
    bool show_missing_runtime_dialog = false;
    // The fatal message that ends the start-up afterwards ("Failed to setup app: ..."), or
    // nothing when the windows can be created.
    std::optional<std::string> failure;
};

// A runtime counts as installed when the loader succeeded and named a version. Without one
// the dialog is shown and window creation fails.
StartDecision decide_start(const RuntimeProbe& probe);

} // namespace webshell
