// The shell's Win32 + WebView2 backend: one top-level window per window setting, each
// hosting a WebView2 controller; the page protocol answered through the web-resource
// handler; the injected script's messages; the main loop and work posted to it.
//
// The engine raises every event on the thread that created the web view, the main thread,
// from inside its message loop. Handlers find their window again by label, since a window
// may have gone by the time an event arrives.

#include "platform/webshell/webview2/backend_webview2.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include <WebView2.h>
#include <dwmapi.h>
#include <shellscalingapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <windows.h>

#include "platform/os/dpi_awareness_windows.h"
#include "platform/os/fatal.h"
#include "platform/os/folders.h"
#include "platform/os/own_env_windows.h"
#include "platform/os/utf16_windows.h"
#include "platform/webshell/core/backend.h"
#include "platform/webshell/core/page_protocol.h"
#include "platform/webshell/core/spellings.h"
#include "platform/webshell/webview2/com.h"
#include "platform/webshell/webview2/environment_options.h"
#include "platform/webshell/webview2/images_webview2.h"
#include "platform/webshell/webview2/menus_webview2.h"
#include "platform/webshell/webview2/rules.h"

namespace webshell {
namespace webview2 {
namespace {

using platform::os::detail::to_utf16;
using platform::os::detail::to_utf8;

constexpr wchar_t window_class_name[] = L"webshell.window";
constexpr wchar_t message_class_name[] = L"webshell.messages";
// Sent to the message window: run the work queued by `post`.
constexpr UINT run_posted_message = WM_APP + 1;

std::string utf8(std::wstring_view text) {
    // An unpaired surrogate has no UTF-8 form: such a text reads as empty, which matches
    // no page and no message.
    return to_utf8(text).value_or(std::string());
}

std::wstring utf16(std::string_view text) {
    return to_utf16(text).value_or(std::wstring());
}

RECT client_rect(HWND window) {
    RECT rect{};
    GetClientRect(window, &rect);
    return rect;
}

// The DPI of `monitor` (96 is a scale of 1); the system's where the monitor cannot say.
UINT monitor_dpi(HMONITOR monitor) {
    UINT dpi_x = 0;
    UINT dpi_y = 0;
    if (monitor != nullptr &&
        SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) && dpi_x != 0)
        return dpi_x;
    return GetDpiForSystem();
}

Monitor describe(HMONITOR handle) {
    Monitor monitor;
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(handle, &info))
        return monitor;
    monitor.position = {info.rcMonitor.left, info.rcMonitor.top};
    monitor.size = {info.rcMonitor.right - info.rcMonitor.left,
                    info.rcMonitor.bottom - info.rcMonitor.top};
    monitor.work_area_position = {info.rcWork.left, info.rcWork.top};
    monitor.work_area_size = {info.rcWork.right - info.rcWork.left,
                              info.rcWork.bottom - info.rcWork.top};
    monitor.scale_factor = static_cast<double>(monitor_dpi(handle)) / USER_DEFAULT_SCREEN_DPI;
    // The adapter's device names its monitor's model ("Generic PnP Monitor" at least).
    DISPLAY_DEVICEW device{};
    device.cb = sizeof device;
    if (EnumDisplayDevicesW(info.szDevice, 0, &device, 0) && device.DeviceString[0] != L'\0')
        monitor.name = utf8(device.DeviceString);
    return monitor;
}

HMONITOR primary_monitor_handle() {
    return MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
}

// Every request of every kind passes the handler: the page protocol answers its own, the IPC host
// is refused there, and the rest goes on to the engine, which holds it to the page's policy. The
// filter that names request sources also catches frames of other origins and the workers, which the
// older one lets pass unseen (the IPC host resolves to nothing for them, see browser_arguments()).
// Workers belong to no one web view: each web view's handler sees their requests and decides them
// alike.
void watch_requests(ICoreWebView2* view) {
    if (auto view22 = query<ICoreWebView2_22>(view, IID_ICoreWebView2_22)) {
        if (SUCCEEDED(view22->AddWebResourceRequestedFilterWithRequestSourceKinds(
                L"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL)))
            return;
    }
    view->AddWebResourceRequestedFilter(L"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
}

class WebView2Backend;

// Where a window stands and how large it is, frame included, in physical pixels.
struct Placement {
    int x = CW_USEDEFAULT;
    int y = CW_USEDEFAULT;
    int width = 0;
    int height = 0;
};

// The window of `settings` on `monitor`: its logical size at the monitor's DPI with the frame
// its style has there, centred on the monitor's work area when the settings ask for it.
Placement placement_on(HMONITOR monitor, const WindowSettings& settings, const WindowStyle& style) {
    const UINT dpi = monitor_dpi(monitor);
    RECT outer{0, 0, static_cast<LONG>(physical_pixels(settings.width, dpi)),
               static_cast<LONG>(physical_pixels(settings.height, dpi))};
    if (!style.client_covers_frame)
        AdjustWindowRectExForDpi(&outer, style.style, FALSE, style.ex_style, dpi);
    Placement placement;
    placement.width = outer.right - outer.left;
    placement.height = outer.bottom - outer.top;
    if (settings.centered) {
        const Monitor described = describe(monitor);
        const Point origin = centred_origin(described.work_area_position, described.work_area_size,
                                            {placement.width, placement.height});
        placement.x = static_cast<int>(origin.x);
        placement.y = static_cast<int>(origin.y);
    }
    return placement;
}

// One window with its one web view; both carry the same label.
struct NativeWindow {
    WebView2Backend* owner = nullptr;
    std::string label;
    WindowSettings settings;
    WindowStyle style;
    HWND handle = nullptr;
    Com<ICoreWebView2Controller> controller;
    Com<ICoreWebView2> view;
    // The page to load once the web view is ready; the last one asked for wins.
    std::optional<std::string> pending_url;
    bool ready = false;
    // Its web view could not be made once already: a new environment was asked for.
    bool view_retried = false;
};

class WebView2Backend final : public Backend {
public:
    WebView2Backend(Engine& engine, HINSTANCE instance, HWND message_window)
        : m_engine(engine), m_instance(instance), m_thread(GetCurrentThreadId()),
          m_message_window(message_window), m_menus(menu_windows()) {
        SetWindowLongPtrW(m_message_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }

    ~WebView2Backend() override {
        SetWindowLongPtrW(m_message_window, GWLP_USERDATA, 0);
        // The windows go without telling the core, which is going too.
        for (auto& [label, window] : m_windows) {
            SetWindowLongPtrW(window->handle, GWLP_USERDATA, 0);
            if (window->controller)
                window->controller->Close();
            DestroyWindow(window->handle);
        }
        m_windows.clear();
        DestroyWindow(m_message_window);
        if (m_icon != nullptr)
            DestroyIcon(m_icon);
        CoUninitialize();
    }

    std::string post_function() const override { return webview2::post_function(); }

    platform::Expected<void, std::string> start(BackendEvents& events,
                                                const BackendSetup& setup) override {
        m_events = &events;
        m_setup = setup;
        if (setup.window_icon)
            m_icon = make_icon(*setup.window_icon);

        auto folder = data_folder(setup.identifier);
        if (!folder)
            return platform::unexpected(std::move(folder.error()));
        // The taskbar groups and pins the process's windows under the application's own
        // name, not the executable's path, before any of them shows.
        SetCurrentProcessExplicitAppUserModelID(utf16(setup.identifier).c_str());
        // The engine reads its web views' first background from here: clear, so that the
        // window's own background shows until the controller's colour is set, where the
        // engine's default would flash white in `main` and behind the see-through `splash`.
        // The reference does not say when it reads it (the browser process starts with the
        // environment, a web view may come much later, and both come again after the
        // browser process ended), so it stays for the process's life; the game client and
        // the browser opened for a link are started without it.
        platform::os::set_own_env(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", L"0");

        // The environment comes asynchronously; nothing else exists yet that could run
        // while the loop waits for it. Should the wait end early, the answer may still come
        // and finds its state alive.
        struct Outcome {
            bool done = false;
            HRESULT result = E_FAIL;
            Com<ICoreWebView2Environment> environment;
        };
        auto outcome = std::make_shared<Outcome>();
        auto completed = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
            [outcome](HRESULT result, ICoreWebView2Environment* environment) {
                outcome->result = result;
                if (SUCCEEDED(result) && environment != nullptr)
                    outcome->environment = Com<ICoreWebView2Environment>::share(environment);
                outcome->done = true;
                return S_OK;
            });
        auto options = environment_options(utf16(page_scheme), utf16(browser_arguments()));
        const HRESULT result =
            m_engine.create_environment(nullptr, folder->c_str(), options.get(), completed.get());
        if (FAILED(result))
            return platform::unexpected("cannot start the web view engine: " +
                                        hresult_text(result));
        m_starting = true;
        MSG message;
        while (!outcome->done) {
            const BOOL got = GetMessageW(&message, nullptr, 0, 0);
            if (got <= 0) {
                // A quit asked for meanwhile is the main loop's, which has not run yet.
                if (got == 0)
                    PostQuitMessage(static_cast<int>(message.wParam));
                break;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        m_starting = false;
        if (!outcome->done)
            return platform::unexpected(std::string("the web view engine did not start"));
        if (FAILED(outcome->result) || !outcome->environment)
            return platform::unexpected("cannot start the web view engine: " +
                                        hresult_text(outcome->result));
        m_environment = outcome->environment;
        m_data_folder = *folder;
        return {};
    }

    void run() override {
        // Work posted before the loop ran waits for it.
        PostMessageW(m_message_window, run_posted_message, 0, 0);
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    void quit() override { PostQuitMessage(0); }

    void post(std::function<void()> work) override {
        bool first = false;
        {
            std::lock_guard lock(m_posted_mutex);
            first = m_posted.empty();
            m_posted.push_back(std::move(work));
        }
        // One message stands for the whole queue, so a burst of posts cannot fill the
        // thread's message queue.
        if (first)
            PostMessageW(m_message_window, run_posted_message, 0, 0);
    }

    bool is_main_thread() const override { return GetCurrentThreadId() == m_thread; }

    platform::Expected<void, std::string> create_window(const WindowSettings& settings,
                                                        std::string_view url) override;

    void load(std::string_view label, std::string_view url) override {
        NativeWindow* window = find(label);
        if (window == nullptr)
            return;
        if (!window->ready) {
            window->pending_url = std::string(url);
            return;
        }
        window->view->Navigate(utf16(url).c_str());
    }

    void evaluate(std::string_view label, std::string_view script) override {
        NativeWindow* window = find(label);
        // A web view that has no page yet has nothing to run a page's script in.
        if (window == nullptr || !window->ready)
            return;
        window->view->ExecuteScript(utf16(script).c_str(), ignored_result().get());
    }

    void act(std::string_view label, WindowAction action) override;

    void set_title(std::string_view label, std::string_view title) override {
        if (NativeWindow* window = find(label))
            SetWindowTextW(window->handle, utf16(title).c_str());
    }

    platform::Expected<void, std::string> start_dragging(std::string_view label) override {
        NativeWindow* window = find(label);
        if (window == nullptr || !IsWindowVisible(window->handle))
            return platform::unexpected(std::string("the window is not shown"));
        // The press happened in the engine's own child window, out of this thread's sight:
        // the button's state now says whether it is still held. A late request after the
        // button went up would glue the window to the pointer.
        const int primary = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
        if ((GetAsyncKeyState(primary) & 0x8000) == 0)
            return platform::unexpected(std::string("the left mouse button is not pressed"));
        POINT cursor{};
        GetCursorPos(&cursor);
        // The engine's window holds the mouse; the system's move loop needs it back.
        ReleaseCapture();
        PostMessageW(window->handle, WM_NCLBUTTONDOWN, HTCAPTION,
                     MAKELPARAM(static_cast<short>(cursor.x), static_cast<short>(cursor.y)));
        return {};
    }

    void edit(std::string_view label, EditingCommand command) override {
        NativeWindow* window = find(label);
        if (window == nullptr || !window->ready)
            return;
        window->view->CallDevToolsProtocolMethod(
            L"Input.dispatchKeyEvent", utf16(editing_key_event(command)).c_str(),
            handler<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler>(
                IID_ICoreWebView2CallDevToolsProtocolMethodCompletedHandler,
                [](HRESULT, LPCWSTR) { return S_OK; })
                .get());
    }

    std::optional<WindowFacts> window_facts(std::string_view label) override;

    std::optional<Monitor> window_monitor(std::string_view label) override {
        NativeWindow* window = find(label);
        if (window == nullptr)
            return std::nullopt;
        return describe(MonitorFromWindow(window->handle, MONITOR_DEFAULTTONEAREST));
    }

    std::optional<Monitor> primary_monitor() override { return describe(primary_monitor_handle()); }

    std::optional<Monitor> monitor_at(Point point) override {
        const POINT at{static_cast<LONG>(point.x), static_cast<LONG>(point.y)};
        HMONITOR handle = MonitorFromPoint(at, MONITOR_DEFAULTTONULL);
        if (handle == nullptr)
            return std::nullopt;
        return describe(handle);
    }

    std::vector<Monitor> monitors() override {
        std::vector<Monitor> out;
        EnumDisplayMonitors(
            nullptr, nullptr,
            [](HMONITOR handle, HDC, LPRECT, LPARAM data) -> BOOL {
                // The callback's data is the list's address.
                // NOLINTNEXTLINE(performance-no-int-to-ptr)
                auto* list = reinterpret_cast<std::vector<Monitor>*>(data);
                list->push_back(describe(handle));
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&out));
        return out;
    }

    Point cursor_position() override {
        POINT cursor{};
        GetCursorPos(&cursor);
        return {cursor.x, cursor.y};
    }

    Theme theme() override {
        DWORD value = 0;
        DWORD size = sizeof value;
        const LSTATUS status = RegGetValueW(
            HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
            L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
        return theme_from_registry(status == ERROR_SUCCESS ? std::optional<DWORD>(value)
                                                           : std::nullopt);
    }

    platform::Expected<Image, std::string>
    decode_image(std::span<const std::uint8_t> bytes) override {
        return webview2::decode_image(bytes);
    }

    MenuHooks menu_hooks() override { return m_menus.hooks(); }

    static LRESULT CALLBACK window_procedure(HWND handle, UINT message, WPARAM wparam,
                                             LPARAM lparam);
    static LRESULT CALLBACK message_procedure(HWND handle, UINT message, WPARAM wparam,
                                              LPARAM lparam);

private:
    NativeWindow* find(std::string_view label) {
        const auto found = m_windows.find(label);
        return found == m_windows.end() ? nullptr : found->second.get();
    }

    MenuWindows menu_windows() {
        MenuWindows windows;
        windows.find = [this](std::string_view label, bool& frame_covered) -> HWND {
            NativeWindow* window = find(label);
            if (window == nullptr)
                return nullptr;
            frame_covered = window->style.client_covers_frame;
            return window->handle;
        };
        windows.chosen = [this](std::string_view label, MenuNode& item) {
            if (m_events != nullptr)
                m_events->menu_item_chosen(label, item);
        };
        windows.post = [this](std::function<void()> work) {
            post(std::move(work));
        };
        return windows;
    }

    static Com<ICoreWebView2ExecuteScriptCompletedHandler> ignored_result() {
        return handler<ICoreWebView2ExecuteScriptCompletedHandler>(
            IID_ICoreWebView2ExecuteScriptCompletedHandler, [](HRESULT, LPCWSTR) { return S_OK; });
    }

    // The engine's data: the application's own folder under the user's local application
    // data.
    static platform::Expected<std::wstring, std::string>
    data_folder(const std::string& identifier) {
        if (identifier.empty() || identifier == "." || identifier == ".." ||
            identifier.find_first_of("\\/:") != std::string::npos)
            return platform::unexpected("cannot name the web views' data folder after `" +
                                        identifier + "`");
        auto found = platform::os::data_folder(identifier);
        if (!found)
            return platform::unexpected("cannot find the web-view data folder: " + found.error());
        const std::optional<std::wstring> folder = to_utf16(*found);
        if (!folder)
            return platform::unexpected("cannot name the web views' data folder after `" +
                                        identifier + "`");
        // With its parents: a new profile may not have its local application data yet.
        const int created = SHCreateDirectoryExW(nullptr, folder->c_str(), nullptr);
        if (created != ERROR_SUCCESS && created != ERROR_ALREADY_EXISTS &&
            created != ERROR_FILE_EXISTS)
            return platform::unexpected(
                "cannot create the web-view data folder " + *found + ": " +
                hresult_text(HRESULT_FROM_WIN32(static_cast<DWORD>(created))));
        return *folder;
    }

    void run_posted() {
        // Until the environment is there, start-up waits alone in its loop.
        if (m_starting)
            return;
        std::deque<std::function<void()>> work;
        {
            std::lock_guard lock(m_posted_mutex);
            work.swap(m_posted);
        }
        for (auto& item : work)
            item();
    }

    HRESULT request_view(NativeWindow& window);
    void controller_created(const std::string& label, HRESULT result,
                            ICoreWebView2Controller* controller);
    void view_failed(const std::string& label, HRESULT result);
    void browser_process_ended(const std::string& label);
    void renew_environment();
    void attach_handlers(NativeWindow& window);
    void navigate_pending(NativeWindow& window);
    void request_received(ICoreWebView2WebResourceRequestedEventArgs* args);
    void context_menu(NativeWindow& window, ICoreWebView2ContextMenuRequestedEventArgs* args);
    void forget(NativeWindow* window);
    LRESULT window_message(NativeWindow& window, UINT message, WPARAM wparam, LPARAM lparam);

    Engine& m_engine;
    HINSTANCE m_instance;
    DWORD m_thread;
    HWND m_message_window;
    BackendEvents* m_events = nullptr;
    BackendSetup m_setup;
    HICON m_icon = nullptr;
    Com<ICoreWebView2Environment> m_environment;
    std::wstring m_data_folder;
    bool m_starting = false;
    // A new environment has been asked for and has not come yet.
    bool m_renewing = false;
    // Gone with the backend: the engine's late answers check it before touching the backend.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::map<std::string, std::unique_ptr<NativeWindow>, std::less<>> m_windows;
    std::mutex m_posted_mutex;
    std::deque<std::function<void()>> m_posted;
    NativeMenus m_menus;
};

platform::Expected<void, std::string> WebView2Backend::create_window(const WindowSettings& settings,
                                                                     std::string_view url) {
    if (m_windows.contains(settings.label))
        return platform::unexpected("a window labelled `" + settings.label + "` already exists");
    if (!m_environment)
        return platform::unexpected(std::string("the web view engine is not started"));

    auto window = std::make_unique<NativeWindow>();
    window->owner = this;
    window->label = settings.label;
    window->settings = settings;
    window->style = window_style(settings);
    window->pending_url = std::string(url);
    const WindowStyle& style = window->style;

    // A window without a place of its own opens on the primary monitor, sized for its scale.
    HMONITOR monitor = primary_monitor_handle();
    const Placement planned = placement_on(monitor, settings, style);
    HWND handle = CreateWindowExW(style.ex_style, window_class_name, utf16(settings.title).c_str(),
                                  style.style, planned.x, planned.y, planned.width, planned.height,
                                  nullptr, nullptr, m_instance, window.get());
    if (handle == nullptr)
        return platform::unexpected("cannot create window `" + settings.label +
                                    "`: " + hresult_text(HRESULT_FROM_WIN32(GetLastError())));
    NativeWindow& created = *window;
    m_windows.emplace(settings.label, std::move(window));

    if (style.compositor_shadow) {
        const MARGINS margins{1, 1, 1, 1};
        DwmExtendFrameIntoClientArea(handle, &margins);
    }
    if (style.client_covers_frame)
        // The frame's size is asked again, now that the window can answer it.
        SetWindowPos(handle, nullptr, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The system placed the window on a monitor of another scale (one it chose for a window
    // without a place): sized again for that one, before it shows.
    if (HMONITOR chosen = MonitorFromWindow(handle, MONITOR_DEFAULTTONEAREST);
        chosen != monitor && monitor_dpi(chosen) != monitor_dpi(monitor)) {
        const Placement again = placement_on(chosen, settings, style);
        UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
        if (!settings.centered)
            flags |= SWP_NOMOVE;
        SetWindowPos(handle, nullptr, again.x, again.y, again.width, again.height, flags);
    }
    if (style.alpha_blended) {
        // Blur behind an empty region blurs nothing, but has the compositor take the
        // window's alpha: where neither the window nor the web view paints, the desktop
        // shows through.
        HRGN nothing = CreateRectRgn(0, 0, -1, -1);
        DWM_BLURBEHIND blur{};
        blur.dwFlags = DWM_BB_ENABLE | DWM_BB_BLURREGION;
        blur.fEnable = TRUE;
        blur.hRgnBlur = nothing;
        DwmEnableBlurBehindWindow(handle, &blur);
        if (nothing != nullptr)
            DeleteObject(nothing);
    }
    if (!settings.closable)
        EnableMenuItem(GetSystemMenu(handle, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    if (settings.content_protected)
        SetWindowDisplayAffinity(handle, WDA_EXCLUDEFROMCAPTURE);
    if (m_icon != nullptr) {
        SendMessageW(handle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
        SendMessageW(handle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon));
    }
    if (settings.visible) {
        int show = settings.focused && settings.focusable ? SW_SHOW : SW_SHOWNOACTIVATE;
        if (settings.maximized)
            show = SW_SHOWMAXIMIZED;
        ShowWindow(handle, show);
        UpdateWindow(handle);
    }
    if (settings.always_on_bottom)
        SetWindowPos(handle, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    const std::string label = created.label;
    const HRESULT result = request_view(created);
    if (FAILED(result)) {
        // Refused, so never reported as destroyed: the window never was.
        SetWindowLongPtrW(handle, GWLP_USERDATA, 0);
        m_windows.erase(label);
        DestroyWindow(handle);
        return platform::unexpected("cannot create the web view of `" + label +
                                    "`: " + hresult_text(result));
    }
    return {};
}

// Every web view comes from the one environment: one browser process for all.
HRESULT WebView2Backend::request_view(NativeWindow& window) {
    const std::string label = window.label;
    std::weak_ptr<int> alive = m_alive;
    auto completed = handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [this, label, alive](HRESULT result, ICoreWebView2Controller* controller) {
            if (alive.expired()) {
                if (controller != nullptr)
                    controller->Close();
                return S_OK;
            }
            controller_created(label, result, controller);
            return S_OK;
        });
    return m_environment->CreateCoreWebView2Controller(window.handle, completed.get());
}

// A window without its web view shows nothing and serves no one: the first failure is
// tried again from a new environment (the engine's may be what failed), the second ends the
// process through the fatal report, as when the first window cannot be made.
void WebView2Backend::view_failed(const std::string& label, HRESULT result) {
    NativeWindow* window = find(label);
    if (window == nullptr)
        return;
    if (!window->view_retried) {
        window->view_retried = true;
        // Out of the engine's handler that reported it.
        post([this, label] {
            if (find(label) != nullptr)
                renew_environment();
        });
        return;
    }
    platform::os::fatal_error("cannot create the web view of window `" + label +
                              "`: " + hresult_text(result));
}

// The engine's browser process ended: it closed every web view of its environment, which
// a new environment must replace. The core hears of it as of any end of the page's process
// (a second one within seconds ends the process there) and asks for the page again, which
// waits for the new web view. So it goes for every window, the hidden `main` and the splash
// of a game start alike; nothing waits on a web view meanwhile: a script for a page that is
// not there yet (the splash's closing animation) is dropped, and the launcher ends on time.
void WebView2Backend::browser_process_ended(const std::string& label) {
    NativeWindow* window = find(label);
    if (window == nullptr)
        return;
    window->controller = {};
    window->view = {};
    window->ready = false;
    window->pending_url.reset();
    if (m_events != nullptr)
        m_events->page_process_ended(label);
    if (find(label) != nullptr)
        renew_environment();
}

// Asks for a new environment once, however many windows need it; when it comes, every
// window without a web view asks it for one.
void WebView2Backend::renew_environment() {
    if (m_renewing)
        return;
    m_renewing = true;
    m_environment = {};
    std::weak_ptr<int> alive = m_alive;
    auto completed = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [this, alive](HRESULT result, ICoreWebView2Environment* environment) {
            if (alive.expired())
                return S_OK;
            m_renewing = false;
            if (FAILED(result) || environment == nullptr)
                platform::os::fatal_error("cannot start the web view engine again: " +
                                          hresult_text(FAILED(result) ? result : E_POINTER));
            m_environment = Com<ICoreWebView2Environment>::share(environment);
            for (auto& [label, window] : m_windows) {
                if (window->controller)
                    continue;
                const HRESULT requested = request_view(*window);
                if (FAILED(requested))
                    platform::os::fatal_error("cannot create the web view of window `" + label +
                                              "`: " + hresult_text(requested));
            }
            return S_OK;
        });
    auto options = environment_options(utf16(page_scheme), utf16(browser_arguments()));
    const HRESULT result =
        m_engine.create_environment(nullptr, m_data_folder.c_str(), options.get(), completed.get());
    if (FAILED(result))
        platform::os::fatal_error("cannot start the web view engine again: " +
                                  hresult_text(result));
}

void WebView2Backend::controller_created(const std::string& label, HRESULT result,
                                         ICoreWebView2Controller* controller) {
    NativeWindow* window = find(label);
    if (window == nullptr) {
        // The window went while its web view was being made.
        if (controller != nullptr)
            controller->Close();
        return;
    }
    if (FAILED(result) || controller == nullptr) {
        view_failed(label, FAILED(result) ? result : E_POINTER);
        return;
    }
    Com<ICoreWebView2> view;
    controller->get_CoreWebView2(view.put());
    if (!view) {
        controller->Close();
        view_failed(label, E_NOINTERFACE);
        return;
    }
    window->controller = Com<ICoreWebView2Controller>::share(controller);
    window->view = std::move(view);
    controller->put_Bounds(client_rect(window->handle));
    controller->put_IsVisible(IsWindowVisible(window->handle) && !IsIconic(window->handle));

    const WindowSettings& settings = window->settings;
    if (auto controller2 =
            query<ICoreWebView2Controller2>(controller, IID_ICoreWebView2Controller2)) {
        if (settings.transparent) {
            controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
        } else if (settings.background_color) {
            const auto [red, green, blue] = *settings.background_color;
            controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{255, red, green, blue});
        }
    }
    if (settings.file_drops) {
        // Files dragged onto the window are the shell's, not the page's: left to itself
        // the engine loads a dropped file in place of the page.
        if (auto controller4 =
                query<ICoreWebView2Controller4>(controller, IID_ICoreWebView2Controller4))
            controller4->put_AllowExternalDrop(FALSE);
    }

    Com<ICoreWebView2Settings> web_settings;
    window->view->get_Settings(web_settings.put());
    if (web_settings) {
        web_settings->put_IsScriptEnabled(!settings.scripts_disabled);
        web_settings->put_IsWebMessageEnabled(TRUE);
        web_settings->put_AreDefaultScriptDialogsEnabled(TRUE);
        web_settings->put_AreDevToolsEnabled(settings.devtools);
        web_settings->put_IsStatusBarEnabled(FALSE);
        web_settings->put_IsZoomControlEnabled(settings.zoom_shortcuts);
        // A pinch on a touch screen zooms the page as the keys would.
        if (auto settings5 =
                query<ICoreWebView2Settings5>(web_settings.get(), IID_ICoreWebView2Settings5))
            settings5->put_IsPinchZoomEnabled(settings.zoom_shortcuts);
        web_settings->put_AreHostObjectsAllowed(FALSE);
        // Trimmed to editing in ContextMenuRequested.
        web_settings->put_AreDefaultContextMenusEnabled(TRUE);
        // Reloading, printing, finding and the like take the page away or over; they go
        // with the development tools.
        if (auto settings3 =
                query<ICoreWebView2Settings3>(web_settings.get(), IID_ICoreWebView2Settings3))
            settings3->put_AreBrowserAcceleratorKeysEnabled(settings.devtools);
    }
    attach_handlers(*window);

    const std::string script = document_script(m_setup.script);
    if (script.empty()) {
        navigate_pending(*window);
        return;
    }
    // The first page loads only once the script is in place, so it gets it too.
    window->view->AddScriptToExecuteOnDocumentCreated(
        utf16(script).c_str(),
        handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
            [this, label](HRESULT, LPCWSTR) {
                if (NativeWindow* found = find(label))
                    navigate_pending(*found);
                return S_OK;
            })
            .get());
}

void WebView2Backend::navigate_pending(NativeWindow& window) {
    window.ready = true;
    if (auto url = std::exchange(window.pending_url, std::nullopt))
        window.view->Navigate(utf16(*url).c_str());
}

void WebView2Backend::attach_handlers(NativeWindow& window) {
    ICoreWebView2* view = window.view.get();
    const std::string label = window.label;
    EventRegistrationToken token{};

    watch_requests(view);
    view->add_WebResourceRequested(
        handler<ICoreWebView2WebResourceRequestedEventHandler>(
            IID_ICoreWebView2WebResourceRequestedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                request_received(args);
                return S_OK;
            })
            .get(),
        &token);

    // A frame stays on the shell's pages, whatever navigates it.
    auto navigation = handler<ICoreWebView2NavigationStartingEventHandler>(
        IID_ICoreWebView2NavigationStartingEventHandler,
        [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            CoText uri;
            args->get_Uri(uri.put());
            if (!navigation_allowed(utf8(uri.view())))
                args->put_Cancel(TRUE);
            return S_OK;
        });
    view->add_NavigationStarting(navigation.get(), &token);
    view->add_FrameNavigationStarting(navigation.get(), &token);

    // A page asking for a new window gets none.
    view->add_NewWindowRequested(
        handler<ICoreWebView2NewWindowRequestedEventHandler>(
            IID_ICoreWebView2NewWindowRequestedEventHandler,
            [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                args->put_Handled(TRUE);
                return S_OK;
            })
            .get(),
        &token);

    // Only the top document posts here; frames have channels of their own, which the
    // backend never opens.
    view->add_WebMessageReceived(
        handler<ICoreWebView2WebMessageReceivedEventHandler>(
            IID_ICoreWebView2WebMessageReceivedEventHandler,
            [this, label](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                // The engine names the posting document: one the page protocol did not
                // serve is no page of the shell's, whatever the window committed last.
                CoText source;
                if (FAILED(args->get_Source(source.put())) ||
                    !utf8(source.view()).starts_with(std::string(page_origin) + "/"))
                    return S_OK;
                CoText text;
                // The injected script posts strings; anything else is no call.
                if (FAILED(args->TryGetWebMessageAsString(text.put())))
                    return S_OK;
                const std::optional<std::string> message = to_utf8(text.view());
                if (message && m_events != nullptr)
                    m_events->page_message(label, *message);
                return S_OK;
            })
            .get(),
        &token);

    view->add_ContentLoading(
        handler<ICoreWebView2ContentLoadingEventHandler>(
            IID_ICoreWebView2ContentLoadingEventHandler,
            [this, label](ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs*) {
                CoText source;
                sender->get_Source(source.put());
                if (m_events != nullptr)
                    m_events->page_committed(label, utf8(source.view()));
                return S_OK;
            })
            .get(),
        &token);

    view->add_ProcessFailed(
        handler<ICoreWebView2ProcessFailedEventHandler>(
            IID_ICoreWebView2ProcessFailedEventHandler,
            [this, label](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                args->get_ProcessFailedKind(&kind);
                // The page is gone when its renderer or the whole engine ended; what
                // follows runs out of this handler, once the engine is done with the
                // event. A frame's renderer, a hang the user may wait out, and the helper
                // processes that the engine starts again itself leave the page where it is.
                if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
                    post([this, label] {
                        if (find(label) != nullptr && m_events != nullptr)
                            m_events->page_process_ended(label);
                    });
                } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
                    post([this, label] { browser_process_ended(label); });
                }
                return S_OK;
            })
            .get(),
        &token);

    if (auto view11 = query<ICoreWebView2_11>(view, IID_ICoreWebView2_11)) {
        view11->add_ContextMenuRequested(
            handler<ICoreWebView2ContextMenuRequestedEventHandler>(
                IID_ICoreWebView2ContextMenuRequestedEventHandler,
                [this, label](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
                    if (NativeWindow* found = find(label))
                        context_menu(*found, args);
                    return S_OK;
                })
                .get(),
            &token);
    }
}

void WebView2Backend::request_received(ICoreWebView2WebResourceRequestedEventArgs* args) {
    Com<ICoreWebView2WebResourceRequest> request;
    args->get_Request(request.put());
    if (!request || !m_environment)
        return;
    CoText uri;
    request->get_Uri(uri.put());
    const RequestRoute route = route_request(utf8(uri.view()));
    // Unanswered, it goes on to the engine and its policy for the page.
    if (route.kind == RequestRoute::Kind::engine)
        return;

    std::optional<PageResponse> answer;
    if (route.kind == RequestRoute::Kind::page && m_events != nullptr)
        answer = m_events->page_request(route.host, route.path);
    const ResponseHead head = answer ? response_head(*answer) : refusal_head();
    Com<IStream> body;
    if (answer && !answer->body.empty()) {
        // The stream holds its own copy of the bytes.
        body = Com<IStream>(
            SHCreateMemStream(answer->body.data(), static_cast<UINT>(answer->body.size())));
        if (!body)
            return;
    }
    Com<ICoreWebView2WebResourceResponse> response;
    m_environment->CreateWebResourceResponse(body.get(), head.status, utf16(head.reason).c_str(),
                                             utf16(head.headers).c_str(), response.put());
    if (response)
        args->put_Response(response.get());
}

void WebView2Backend::context_menu(NativeWindow& window,
                                   ICoreWebView2ContextMenuRequestedEventArgs* args) {
    Com<ICoreWebView2ContextMenuItemCollection> items;
    args->get_MenuItems(items.put());
    if (!items)
        return;
    UINT32 count = 0;
    items->get_Count(&count);
    std::vector<MenuEntry> entries(count);
    for (UINT32 i = 0; i < count; ++i) {
        Com<ICoreWebView2ContextMenuItem> item;
        items->GetValueAtIndex(i, item.put());
        if (!item)
            continue;
        CoText name;
        item->get_Name(name.put());
        COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind{};
        item->get_Kind(&kind);
        entries[i] = {utf8(name.view()), kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR};
    }
    const std::vector<bool> kept = kept_menu_entries(entries, window.settings.devtools);
    bool any = false;
    // From the end, so that the indices still to visit stay where they are.
    for (UINT32 i = count; i-- > 0;) {
        if (kept[i])
            any = true;
        else
            items->RemoveValueAtIndex(i);
    }
    // Nothing left: no menu at all.
    if (!any)
        args->put_Handled(TRUE);
}

void WebView2Backend::act(std::string_view label, WindowAction action) {
    NativeWindow* window = find(label);
    if (window == nullptr)
        return;
    HWND handle = window->handle;
    switch (action) {
    case WindowAction::show:
        ShowWindow(handle, window->settings.focusable ? SW_SHOW : SW_SHOWNOACTIVATE);
        break;
    case WindowAction::hide:
        ShowWindow(handle, SW_HIDE);
        break;
    case WindowAction::close:
        PostMessageW(handle, WM_CLOSE, 0, 0);
        break;
    case WindowAction::destroy:
        DestroyWindow(handle);
        break;
    case WindowAction::minimize:
        ShowWindow(handle, SW_MINIMIZE);
        break;
    case WindowAction::unminimize:
        if (IsIconic(handle))
            ShowWindow(handle, SW_RESTORE);
        break;
    case WindowAction::maximize:
        ShowWindow(handle, SW_MAXIMIZE);
        break;
    case WindowAction::unmaximize:
        if (IsZoomed(handle))
            ShowWindow(handle, SW_RESTORE);
        break;
    case WindowAction::center: {
        RECT outer{};
        GetWindowRect(handle, &outer);
        const Monitor monitor = describe(MonitorFromWindow(handle, MONITOR_DEFAULTTONEAREST));
        const Point origin = centred_origin(monitor.work_area_position, monitor.work_area_size,
                                            {outer.right - outer.left, outer.bottom - outer.top});
        SetWindowPos(handle, nullptr, static_cast<int>(origin.x), static_cast<int>(origin.y), 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        break;
    }
    case WindowAction::toggle_inspector:
        // The engine opens its tools in a window of their own and offers no way to close
        // them from here; they close with that window.
        if (window->settings.devtools && window->ready)
            window->view->OpenDevToolsWindow();
        break;
    }
}

std::optional<WindowFacts> WebView2Backend::window_facts(std::string_view label) {
    NativeWindow* window = find(label);
    if (window == nullptr)
        return std::nullopt;
    HWND handle = window->handle;
    WindowFacts facts;
    facts.scale_factor = static_cast<double>(GetDpiForWindow(handle)) / USER_DEFAULT_SCREEN_DPI;
    const RECT client = client_rect(handle);
    POINT origin{0, 0};
    ClientToScreen(handle, &origin);
    facts.inner_position = {origin.x, origin.y};
    facts.inner_size = {client.right - client.left, client.bottom - client.top};
    RECT outer{};
    GetWindowRect(handle, &outer);
    facts.outer_position = {outer.left, outer.top};
    facts.outer_size = {outer.right - outer.left, outer.bottom - outer.top};
    facts.webview_position = {0, 0};
    const int length = GetWindowTextLengthW(handle);
    std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
    title.resize(static_cast<std::size_t>(GetWindowTextW(handle, title.data(), length + 1)));
    facts.title = utf8(title);
    facts.minimized = IsIconic(handle) != FALSE;
    facts.maximized = IsZoomed(handle) != FALSE;
    facts.focused = GetForegroundWindow() == handle;
    facts.decorated = window->settings.decorations;
    facts.resizable = (GetWindowLongPtrW(handle, GWL_STYLE) & WS_THICKFRAME) != 0;
    facts.visible = IsWindowVisible(handle) != FALSE;
    facts.enabled = IsWindowEnabled(handle) != FALSE;
    return facts;
}

void WebView2Backend::forget(NativeWindow* window) {
    SetWindowLongPtrW(window->handle, GWLP_USERDATA, 0);
    if (window->controller)
        window->controller->Close();
    const std::string label = window->label;
    // A window whose creation failed half-way was never announced.
    if (m_windows.erase(label) != 0 && m_events != nullptr)
        m_events->window_destroyed(label);
}

LRESULT WebView2Backend::window_message(NativeWindow& window, UINT message, WPARAM wparam,
                                        LPARAM lparam) {
    HWND handle = window.handle;
    switch (message) {
    case WM_NCCALCSIZE:
        // The whole window is client area (but for a menu bar): no frame, no caption, the
        // shadow stays.
        if (window.style.client_covers_frame && wparam == TRUE) {
            cover_frame_under_menu_bar(handle, lparam);
            return 0;
        }
        break;
    case WM_NCACTIVATE:
        // Keeps the system from painting the (hidden) caption when focus changes.
        if (window.style.client_covers_frame)
            return DefWindowProcW(handle, message, wparam, -1);
        break;
    case WM_NCHITTEST:
        if (window.style.client_covers_frame && !window.settings.resizable &&
            GetMenu(handle) == nullptr)
            return HTCLIENT;
        break;
    case WM_SIZE:
        if (window.controller) {
            // A minimized window tells its page that it is hidden.
            window.controller->put_IsVisible(wparam != SIZE_MINIMIZED && IsWindowVisible(handle));
            if (wparam != SIZE_MINIMIZED)
                window.controller->put_Bounds(client_rect(handle));
        }
        break;
    case WM_SHOWWINDOW:
        if (window.controller)
            window.controller->put_IsVisible(wparam != FALSE);
        break;
    case WM_DPICHANGED: {
        // The window went to a monitor of another scale, or its monitor's scale changed: the
        // system suggests where it stands and how large it is now, and the web view takes the
        // new client area (the engine follows the scale of its own accord).
        // NOLINTNEXTLINE(performance-no-int-to-ptr): WM_DPICHANGED carries the rectangle.
        const RECT suggested = *reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(handle, nullptr, suggested.left, suggested.top,
                     suggested.right - suggested.left, suggested.bottom - suggested.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        if (window.controller)
            window.controller->put_Bounds(client_rect(handle));
        return 0;
    }
    case WM_GETDPISCALEDSIZE:
        // The system would size the window as if it had the frame its style names; where the
        // client area covers the frame the whole window is content, which grows in
        // proportion.
        if (window.style.client_covers_frame) {
            RECT outer{};
            GetWindowRect(handle, &outer);
            const Extent size = rescaled({outer.right - outer.left, outer.bottom - outer.top},
                                         GetDpiForWindow(handle), static_cast<unsigned>(wparam));
            // NOLINTNEXTLINE(performance-no-int-to-ptr): the message carries the size to fill.
            auto* answer = reinterpret_cast<SIZE*>(lparam);
            answer->cx = static_cast<LONG>(size.width);
            answer->cy = static_cast<LONG>(size.height);
            return TRUE;
        }
        break;
    case WM_MOVE:
    case WM_MOVING:
        if (window.controller)
            window.controller->NotifyParentWindowPositionChanged();
        break;
    case WM_ACTIVATE:
        if (LOWORD(wparam) != WA_INACTIVE && window.controller)
            window.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        break;
    case WM_ERASEBKGND: {
        if (!window.style.alpha_blended && !window.settings.background_color)
            break;
        // Black is clear where the compositor takes the window's alpha.
        COLORREF colour = RGB(0, 0, 0);
        if (!window.style.alpha_blended) {
            const Rgb rgb = *window.settings.background_color;
            colour = RGB(rgb.red, rgb.green, rgb.blue);
        }
        HBRUSH brush = CreateSolidBrush(colour);
        const RECT client = client_rect(handle);
        // NOLINTNEXTLINE(performance-no-int-to-ptr): WM_ERASEBKGND carries the device context.
        FillRect(reinterpret_cast<HDC>(wparam), &client, brush);
        DeleteObject(brush);
        return 1;
    }
    case WM_CLOSE:
        // As if the user asked: a window that is not closable stays.
        if (window.settings.closable)
            DestroyWindow(handle);
        return 0;
    case WM_COMMAND:
        // From the window's menu bar (controls and accelerators set the high word or lparam).
        if (HIWORD(wparam) == 0 && lparam == 0) {
            m_menus.command(handle, window.label, LOWORD(wparam));
            return 0;
        }
        break;
    case WM_DESTROY:
        m_menus.forget(handle);
        forget(&window);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(handle, message, wparam, lparam);
}

LRESULT CALLBACK WebView2Backend::window_procedure(HWND handle, UINT message, WPARAM wparam,
                                                   LPARAM lparam) {
    if (message == WM_NCCREATE) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): WM_NCCREATE carries the creation data.
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* window = static_cast<NativeWindow*>(create->lpCreateParams);
        window->handle = handle;
        SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
        return DefWindowProcW(handle, message, wparam, lparam);
    }
    // Nothing before WM_NCCREATE and after WM_DESTROY: the window is not the backend's then.
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the window's user data is its NativeWindow.
    auto* window = reinterpret_cast<NativeWindow*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
    if (window == nullptr)
        return DefWindowProcW(handle, message, wparam, lparam);
    return window->owner->window_message(*window, message, wparam, lparam);
}

LRESULT CALLBACK WebView2Backend::message_procedure(HWND handle, UINT message, WPARAM wparam,
                                                    LPARAM lparam) {
    if (message == run_posted_message) {
        // The window's user data is the backend.
        const LONG_PTR data = GetWindowLongPtrW(handle, GWLP_USERDATA);
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        if (auto* backend = reinterpret_cast<WebView2Backend*>(data))
            backend->run_posted();
        return 0;
    }
    return DefWindowProcW(handle, message, wparam, lparam);
}

} // namespace

platform::Expected<std::unique_ptr<Backend>, std::string> make_backend_unchecked(Engine& engine) {
    // Before the first window, also where no builder readied the process: the windows are
    // sized in real pixels for their monitor's scale and drawn sharp, and the window facility
    // answers the true scale. Left unaware, the process would be stretched as a bitmap on a
    // scaled display and see every other program's window shrunk by the scale, the game's
    // among them. Whatever the system grants is taken: at worst the windows are stretched.
    platform::os::become_per_monitor_dpi_aware();
    // The engine's objects live in a single-threaded apartment: the main thread's.
    const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(result))
        return platform::unexpected("cannot prepare the main thread for the web views: " +
                                    hresult_text(result));
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = &WebView2Backend::window_procedure;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a system colour index stands for its brush.
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = window_class_name;
    WNDCLASSEXW message_class{};
    message_class.cbSize = sizeof message_class;
    message_class.lpfnWndProc = &WebView2Backend::message_procedure;
    message_class.hInstance = instance;
    message_class.lpszClassName = message_class_name;
    for (const WNDCLASSEXW* each : {&window_class, &message_class}) {
        if (RegisterClassExW(each) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            const DWORD error = GetLastError();
            CoUninitialize();
            return platform::unexpected("cannot register the window class: " +
                                        hresult_text(HRESULT_FROM_WIN32(error)));
        }
    }
    // Work from other threads arrives through this window's messages.
    HWND message_window = CreateWindowExW(0, message_class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                          nullptr, instance, nullptr);
    if (message_window == nullptr) {
        const DWORD error = GetLastError();
        CoUninitialize();
        return platform::unexpected("cannot create the message window: " +
                                    hresult_text(HRESULT_FROM_WIN32(error)));
    }
    return std::unique_ptr<Backend>(new WebView2Backend(engine, instance, message_window));
}

} // namespace webview2

void prepare_process() {
    platform::os::become_per_monitor_dpi_aware();
}

platform::Expected<std::unique_ptr<Backend>, std::string> make_backend() {
    webview2::Engine& engine = webview2::installed_engine();
    webview2::require_runtime(engine);
    return webview2::make_backend_unchecked(engine);
}

} // namespace webshell
