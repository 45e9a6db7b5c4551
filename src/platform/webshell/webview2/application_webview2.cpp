#include <memory>
#include <optional>
#include <string>

#include <windows.h>

// After windows.h, whose types they use.
#include <commctrl.h>
#include <objbase.h>

#include "platform/os/fatal.h"
#include "platform/webshell/application.h"
#include "platform/webshell/ipc.h"
#include "platform/webshell/webview2_runtime.h"

// The one loader function this backend calls so far, from the SDK's WebView2Loader. The SDK's
// WebView2.h needs headers that mingw-w64 does not ship (EventToken.h), which the web-view
// backend will bring; until then the function is declared here as the SDK documents it.
extern "C" HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(
    PCWSTR browser_executable_folder, LPWSTR* version_info);

namespace webshell {
namespace {

std::wstring wide(std::string_view ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

// Asks the loader which runtime is installed, as it would before creating a web view: it
// honours the WEBVIEW2_* variables and the group policies.
RuntimeProbe probe_runtime() {
    RuntimeProbe probe;
    LPWSTR version = nullptr;
    probe.result = static_cast<std::int32_t>(
        ::GetAvailableCoreWebView2BrowserVersionString(nullptr, &version));
    if (version != nullptr) {
        const int length =
            ::WideCharToMultiByte(CP_UTF8, 0, version, -1, nullptr, 0, nullptr, nullptr);
        if (length > 1) {
            std::string text(static_cast<std::size_t>(length - 1), '\0');
            ::WideCharToMultiByte(CP_UTF8, 0, version, -1, text.data(), length, nullptr, nullptr);
            probe.version = std::move(text);
        }
        ::CoTaskMemFree(version);
    }
    return probe;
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
    ::TaskDialogIndirect(&config, nullptr, nullptr, nullptr);
}

// What program code may ask of an application that never opens a window.
class WindowlessHandle : public AppHandle {
public:
    platform::Expected<void, std::string> emit(std::string_view, std::string_view) override {
        return unavailable();
    }
    platform::Expected<void, std::string> create_window(const WindowSettings&) override {
        return unavailable();
    }
    bool has_window(std::string_view) override { return false; }
    platform::Expected<void, std::string> hide_window(std::string_view) override {
        return unavailable();
    }
    platform::Expected<void, std::string> eval(std::string_view, std::string_view) override {
        return unavailable();
    }
    void exit(int code) override { ::ExitProcess(static_cast<UINT>(code)); }

private:
    static platform::Unexpected<std::string> unavailable() {
        return platform::unexpected(std::string(web_view_unavailable));
    }
};

} // namespace

struct Builder::State {
    std::string key;
    CommandHandler handler = nullptr;
};

Builder::Builder() : m_state(std::make_unique<State>()) {
    m_state->key = make_ipc_key();
}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;

Builder& Builder::command_handler(CommandHandler handler) & {
    m_state->handler = handler;
    return *this;
}

Builder&& Builder::command_handler(CommandHandler handler) && {
    m_state->handler = handler;
    return std::move(*this);
}

struct Application::Impl {
    Context context;
    std::shared_ptr<WindowlessHandle> handle = std::make_shared<WindowlessHandle>();
};

platform::Expected<Application, std::string> Builder::build(Context context) && {
    auto impl = std::make_unique<Application::Impl>();
    impl->context = std::move(context);
    return Application(std::move(impl));
}

Application::Application(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Application::Application(Application&&) noexcept = default;
Application::~Application() = default;

std::shared_ptr<AppHandle> Application::handle() const {
    return m_impl->handle;
}

void Application::run() && {
    // Creating window `main` is the first thing the loop does; it needs the runtime.
    const StartDecision decision = decide_start(probe_runtime(), WebViewBackend::absent);
    if (decision.show_missing_runtime_dialog)
        show_missing_runtime_dialog();
    os::fatal_error(decision.failure.value_or(std::string(web_view_unavailable)));
}

} // namespace webshell
