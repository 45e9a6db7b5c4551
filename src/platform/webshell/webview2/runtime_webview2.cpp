// The check for the WebView2 runtime that comes before the backend: the loader's answer, the
// core's decision on it, and the system's task dialog.
#include <string>

#include <WebView2.h>
#include <windows.h>
// After windows.h, whose types they use.
#include <commctrl.h>
#include <objbase.h>

#include "platform/os/fatal.h"
#include "platform/os/utf16_windows.h"
#include "platform/webshell/core/webview2_runtime.h"
#include "platform/webshell/webview2/backend_webview2.h"

namespace webshell::webview2 {
namespace {

// Asks the engine's loader which runtime is installed, as it does before it creates an environment:
// it honours the WEBVIEW2_* variables and the group policies.
RuntimeProbe probe_runtime(Engine& engine) {
    RuntimeProbe probe;
    LPWSTR version = nullptr;
    probe.result = static_cast<std::int32_t>(engine.available_version(nullptr, &version));
    if (version != nullptr) {
        probe.version = platform::os::detail::to_utf8(version);
        CoTaskMemFree(version);
    }
    return probe;
}

// Both texts are ASCII.
std::wstring wide(std::string_view ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

// The system's task dialog with an error icon and one OK button; returns once it is closed.
void show_missing_runtime_dialog() {
    const std::wstring title = wide(missing_runtime_title);
    const std::wstring text = wide(missing_runtime_text);
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.pszWindowTitle = title.c_str();
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszContent = text.c_str();
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    TaskDialogIndirect(&config, nullptr, nullptr, nullptr);
}

} // namespace

void require_runtime(Engine& engine) {
    const StartDecision decision = decide_start(probe_runtime(engine));
    if (decision.show_missing_runtime_dialog)
        show_missing_runtime_dialog();
    if (decision.failure)
        platform::os::fatal_error(*decision.failure);
}

} // namespace webshell::webview2
