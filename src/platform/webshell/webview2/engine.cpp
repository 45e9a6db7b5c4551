#include "platform/webshell/webview2/engine.h"

namespace webshell::webview2 {
namespace {

class LoaderEngine final : public Engine {
public:
    HRESULT create_environment(
        PCWSTR browser_folder, PCWSTR data_folder, ICoreWebView2EnvironmentOptions* options,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed) override {
        return CreateCoreWebView2EnvironmentWithOptions(browser_folder, data_folder, options,
                                                        completed);
    }
    HRESULT available_version(PCWSTR browser_folder, LPWSTR* version) override {
        return GetAvailableCoreWebView2BrowserVersionString(browser_folder, version);
    }
};

} // namespace

Engine& installed_engine() {
    static LoaderEngine engine;
    return engine;
}

} // namespace webshell::webview2
