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

// The SDK's loader DLL, loaded when the program runs rather than imported: without it
// Windows would refuse to start the executable with a message of its own, before the
// launcher could say what is missing. A loader that is absent, or lacks either entry point,
// answers every call with the failure to load it, so the start-up shows the same dialog as
// for a missing runtime.
class LoaderEngine final : public Engine {
public:
    // `dll` is looked for beside the executable and in the system folder only, never in the
    // working folder or along PATH.
    explicit LoaderEngine(PCWSTR dll);
    ~LoaderEngine() override;
    LoaderEngine(const LoaderEngine&) = delete;
    LoaderEngine& operator=(const LoaderEngine&) = delete;

    HRESULT
    create_environment(
        PCWSTR browser_folder, PCWSTR data_folder, ICoreWebView2EnvironmentOptions* options,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed) override;
    HRESULT available_version(PCWSTR browser_folder, LPWSTR* version) override;

    // S_OK once both entry points are found, else why they are not.
    HRESULT load_result() const { return m_load_result; }

private:
    HMODULE m_module = nullptr;
    HRESULT m_load_result = S_OK;
    decltype(&CreateCoreWebView2EnvironmentWithOptions) m_create = nullptr;
    decltype(&GetAvailableCoreWebView2BrowserVersionString) m_version = nullptr;
};

// The name of the SDK's loader, which ships beside the executable.
inline constexpr PCWSTR loader_dll_name = L"WebView2Loader.dll";

// The installed runtime, found by the SDK's loader: it honours the WEBVIEW2_* variables and
// the group policies.
Engine& installed_engine();

} // namespace webshell::webview2
