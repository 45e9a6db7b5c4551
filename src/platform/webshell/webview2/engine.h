// Where the backend reaches the web-view engine: the two entry points of the SDK's loader,
// behind one small interface. The product goes through the loader (installed_engine()); the
// backend's tests put a stand-in engine here, since no runtime can be installed where they run.
#pragma once

#include <WebView2.h>
#include <windows.h>

namespace webshell::webview2 {

class Engine {
public:
    // CreateCoreWebView2EnvironmentWithOptions: starts the engine for `data_folder` with
    // `options`; `completed` runs later on this thread, from its message loop.
    virtual HRESULT
    create_environment(PCWSTR browser_folder, PCWSTR data_folder,
                       ICoreWebView2EnvironmentOptions* options,
                       ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed) = 0;
    // GetAvailableCoreWebView2BrowserVersionString: the installed runtime's version, which
    // the caller frees with CoTaskMemFree.
    virtual HRESULT available_version(PCWSTR browser_folder, LPWSTR* version) = 0;

protected:
    virtual ~Engine() = default;
};

// The installed runtime, found by the SDK's loader: it honours the WEBVIEW2_* variables and
// the group policies.
Engine& installed_engine();

} // namespace webshell::webview2
