// The launcher's shell on Windows as it runs: the WebView2 backend with its real Win32 windows
// on the Wine session's screen, the launcher's own configuration, pages and commands, and a
// stand-in engine (standin/) in place of the WebView2 runtime, through which each test raises
// what a page or the engine would and reads what the backend did.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <objbase.h>
#include <shobjidl.h>
#include <wincodec.h>
#include <windows.h>

#include <gtest/gtest.h>

#include "app/app_context.h"
#include "app/dispatch.h"
#include "app/embedded_assets.h"
#include "murven/settings.h"
#include "platform/webshell/core/ipc.h"
#include "platform/webshell/core/shell.h"
#include "platform/webshell/core/spellings.h"
#include "platform/webshell/facilities/window_facilities.h"
#include "platform/webshell/webview2/backend_webview2.h"
#include "platform/webshell/webview2/rules.h"
#include "standin/standin.h"
#include "support/os/env.h"
#include "support/os/test_folder.h"
#include "window_geometry.h"

namespace {

namespace fs = std::filesystem;
using standin::RequestResult;
using standin::View;
using test_support::windows::client_rect;
using test_support::windows::primary_work_area;
using test_support::windows::window_rect;
using webshell::page_url_of;

// `width` x `height`, all of it client area (no frame, no caption), centred on the primary
// monitor's work area.
void expect_frameless_and_centred(HWND window, LONG width, LONG height) {
    const RECT outer = window_rect(window);
    const RECT client = client_rect(window);
    EXPECT_EQ(outer.right - outer.left, width);
    EXPECT_EQ(outer.bottom - outer.top, height);
    EXPECT_EQ(client.right, width);
    EXPECT_EQ(client.bottom, height);
    const RECT work = primary_work_area();
    EXPECT_EQ(outer.left, work.left + (work.right - work.left - width) / 2);
    EXPECT_EQ(outer.top, work.top + (work.bottom - work.top - height) / 2);
}

// What `window` paints of itself (other test programs may show windows over it on the shared
// screen), as 32-bit BGRA rows from the top.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;
    COLORREF at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                               static_cast<std::size_t>(x)) *
                              4;
        return RGB(bgra[i + 2], bgra[i + 1], bgra[i]);
    }
};

// How a picture is taken: what the window paints of itself, or what the screen shows of it
// (a dialog's controls are windows of their own, which the first leaves out).
enum class Source { window, screen };

Picture picture_of(HWND window, Source source = Source::window) {
    Picture picture;
    const RECT area = window_rect(window);
    picture.width = area.right - area.left;
    picture.height = area.bottom - area.top;
    if (picture.width <= 0 || picture.height <= 0)
        return picture;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture.width;
    info.bmiHeader.biHeight = -picture.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    if (source == Source::window)
        PrintWindow(window, memory, 0);
    else
        BitBlt(memory, 0, 0, picture.width, picture.height, screen, area.left, area.top, SRCCOPY);
    GdiFlush();
    const auto* pixels = static_cast<const std::uint8_t*>(bits);
    picture.bgra.assign(pixels, pixels + static_cast<std::size_t>(picture.width) *
                                             static_cast<std::size_t>(picture.height) * 4);
    // Nothing here has alpha: every pixel is opaque.
    for (std::size_t i = 3; i < picture.bgra.size(); i += 4)
        picture.bgra[i] = 255;
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return picture;
}

// Saves `picture` as a PNG file through the system's imaging component.
bool save_png(const Picture& picture, const fs::path& file) {
    if (picture.bgra.empty())
        return false;
    fs::create_directories(file.parent_path());
    IWICImagingFactory* factory = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&factory))))
        return false;
    IWICStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    std::vector<std::uint8_t> bytes = picture.bgra;
    const auto width = static_cast<UINT>(picture.width);
    const auto height = static_cast<UINT>(picture.height);
    const bool saved =
        SUCCEEDED(factory->CreateStream(&stream)) &&
        SUCCEEDED(stream->InitializeFromFilename(file.wstring().c_str(), GENERIC_WRITE)) &&
        SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
        SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
        SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) &&
        SUCCEEDED(frame->Initialize(nullptr)) && SUCCEEDED(frame->SetSize(width, height)) &&
        SUCCEEDED(frame->SetPixelFormat(&format)) &&
        SUCCEEDED(
            frame->WritePixels(height, width * 4, static_cast<UINT>(bytes.size()), bytes.data())) &&
        SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
    for (IUnknown* each : {static_cast<IUnknown*>(frame), static_cast<IUnknown*>(encoder),
                           static_cast<IUnknown*>(stream), static_cast<IUnknown*>(factory)}) {
        if (each != nullptr)
            each->Release();
    }
    return saved;
}

// `text` as it stands inside a JavaScript string literal, without the quotes.
std::string js_string_fragment(std::string_view text) {
    const std::string literal = webshell::js_string_literal(text);
    return literal.substr(1, literal.size() - 2);
}

// The shell's windows of this thread (other test programs show windows on the same screen).
std::vector<HWND> shell_windows() {
    std::vector<HWND> found;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM list) -> BOOL {
            wchar_t name[32]{};
            GetClassNameW(window, name, 32);
            if (std::wstring_view(name) == L"webshell.window")
                // NOLINTNEXTLINE(performance-no-int-to-ptr): the list's address.
                reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The launcher's shell over the WebView2 backend and the stand-in engine: the configuration,
// pages and command handler of the launcher itself.
class LauncherShell : public ::testing::Test {
protected:
    void TearDown() override {
        // The shell and its windows stay until the process ends (CTest runs each test in a
        // process of its own): under Wine without a window manager, taking a shown window
        // away waits up to 2 s for a manager's answer that never comes.
        if (m_shell)
            kept().push_back(std::move(m_shell));
    }
    static std::vector<std::shared_ptr<webshell::Shell>>& kept() {
        static auto* shells = new std::vector<std::shared_ptr<webshell::Shell>>;
        return *shells;
    }

    // Builds the shell; false with the reason when the backend does not start.
    testing::AssertionResult start() {
        auto backend = webshell::webview2::make_backend_unchecked(*engine);
        if (!backend)
            return testing::AssertionFailure() << backend.error();
        key = webshell::make_ipc_key();
        m_shell =
            std::make_shared<webshell::Shell>(murven::build_context(murven::embedded_assets()),
                                              &murven::dispatch_command, key, std::move(*backend));
        if (auto prepared = m_shell->prepare(); !prepared)
            return testing::AssertionFailure() << prepared.error();
        return testing::AssertionSuccess();
    }

    // Starts the shell and creates `main`, as the launcher does when its loop starts, and
    // waits for its first page.
    testing::AssertionResult open_main() {
        if (auto started = start(); !started)
            return started;
        if (auto created = m_shell->create_window_here(murven::main_window_settings()); !created)
            return testing::AssertionFailure() << created.error();
        if (!standin::pump_until([&] {
                return !engine->views().empty() && !engine->views()[0]->state().documents.empty();
            }))
            return testing::AssertionFailure() << "the main page was never committed";
        return testing::AssertionSuccess();
    }

    View& main_view() { return *engine->views().at(0); }
    HWND main_window() { return main_view().state().parent; }

    // The answers (settling scripts) that web view `view` got for call `id`.
    static std::vector<std::string> answers(const View& view, std::uint64_t id) {
        const std::string prefix = std::string("window.") + webshell::ipc_bridge_global +
                                   "&&window." + webshell::ipc_bridge_global + ".settle(" +
                                   std::to_string(id) + ",";
        std::vector<std::string> found;
        for (const std::string& script : view.state().executed) {
            if (script.starts_with(prefix))
                found.push_back(script);
        }
        return found;
    }

    // A call message as the injected script posts it.
    std::string message(std::uint64_t id, std::string_view command, std::string_view args = "{}") {
        return key + " " + std::to_string(id) + " {\"cmd\":\"" + std::string(command) +
               "\",\"args\":" + std::string(args) + "}";
    }

    // Calls `command` from the page of `view` and waits for its one answer, which comes
    // back as ok(...) or err(...) says, or "" when none came.
    std::string call(View& view, std::string_view command, std::string_view args = "{}") {
        const std::uint64_t id = ++m_last_id;
        EXPECT_TRUE(view.post_message(message(id, command, args)));
        standin::pump_until([&] { return !answers(view, id).empty(); });
        standin::settle();
        const auto got = answers(view, id);
        EXPECT_EQ(got.size(), 1u) << command;
        if (got.empty())
            return {};
        // What follows "settle(<id>,".
        return got.front().substr(got.front().find(',', got.front().find("settle(")) + 1);
    }
    static std::string ok(std::string_view json) {
        return "true," + webshell::js_string_literal(json) + ")";
    }
    static std::string err(std::string_view text) {
        return "false," + webshell::js_string_literal(text) + ")";
    }
    // Takes `count` call ids for calls made by hand.
    std::uint64_t take_ids(std::uint64_t count) {
        const std::uint64_t first = m_last_id + 1;
        m_last_id += count;
        return first;
    }

    // Starts over with a new engine and a new shell.
    void new_engine() {
        TearDown();
        engine = new standin::Engine;
    }

    // Never destroyed: COM objects of the backend may still refer to it when the test ends
    // (a watcher thread may hold the shell on), and the process ends soon anyway.
    standin::Engine* engine = new standin::Engine;
    std::string key;
    std::shared_ptr<webshell::Shell> m_shell;

private:
    std::uint64_t m_last_id = 0;
};

TEST_F(LauncherShell, MainIsTheLaunchersFramelessCentredWindowWithItsWebView) {
    ASSERT_TRUE(open_main());
    HWND window = main_window();
    ASSERT_TRUE(IsWindow(window));

    // 1080 x 640 at a scale of 1, all of it client area (no frame, no caption), centred on
    // the primary monitor's work area, shown, in the taskbar, neither resizable nor
    // maximizable.
    expect_frameless_and_centred(window, 1080, 640);
    EXPECT_TRUE(IsWindowVisible(window));
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    const LONG_PTR ex_style = GetWindowLongPtrW(window, GWL_EXSTYLE);
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0);
    EXPECT_NE(style & WS_MINIMIZEBOX, 0);
    EXPECT_EQ(ex_style & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST), 0);
    wchar_t title[64]{};
    GetWindowTextW(window, title, 64);
    EXPECT_STREQ(title, L"Murven");
    // Until the page paints, the window shows the page's own background colour.
    const Picture painted = picture_of(window);
    ASSERT_EQ(painted.width, 1080);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{540, 320}, std::pair{1079, 639}})
        EXPECT_EQ(painted.at(x, y), RGB(0x0a, 0x09, 0x09)) << x << "," << y;
    EXPECT_TRUE(save_png(painted, fs::path(WEBVIEW2_SHELL_ARTIFACTS) / "main.png"));

    // The engine: one environment in the launcher's data folder, the page scheme registered
    // as an origin of its own, the IPC host resolving nowhere.
    EXPECT_EQ(engine->environments_created, 1);
    std::wstring local(MAX_PATH, L'\0');
    local.resize(GetEnvironmentVariableW(L"LOCALAPPDATA", local.data(), MAX_PATH));
    EXPECT_EQ(engine->data_folder, local + L"\\br.com.murven.launcher");
    EXPECT_EQ(engine->browser_arguments, webshell::webview2::browser_arguments());
    // Web views start clear rather than white, from before the engine starts; the taskbar
    // knows the process by the application's identifier.
    EXPECT_EQ(engine->background_variable, std::optional<std::wstring>(L"0"));
    // (Wine accepts the identifier but keeps none: it answers E_NOTIMPL.)
    PWSTR app_id = nullptr;
    const HRESULT app_id_result = GetCurrentProcessExplicitAppUserModelID(&app_id);
    if (app_id_result != E_NOTIMPL) {
        ASSERT_TRUE(SUCCEEDED(app_id_result));
        EXPECT_STREQ(app_id, L"br.com.murven.launcher");
        CoTaskMemFree(app_id);
    }
    ASSERT_EQ(engine->schemes.size(), 1u);
    EXPECT_EQ(engine->schemes[0].name, "webshell");
    EXPECT_TRUE(engine->schemes[0].has_authority);
    EXPECT_FALSE(engine->schemes[0].treat_as_secure);
    EXPECT_TRUE(engine->schemes[0].allowed_origins.empty());

    // The web view covers the client area, shown, over the page's background colour, with
    // the launcher's settings.
    const standin::ViewState& view = main_view().state();
    EXPECT_EQ(view.bounds.right - view.bounds.left, 1080);
    EXPECT_EQ(view.bounds.bottom - view.bounds.top, 640);
    EXPECT_TRUE(view.visible);
    EXPECT_TRUE(view.background_set);
    EXPECT_EQ(view.background.A, 255);
    EXPECT_EQ(view.background.R, 0x0a);
    EXPECT_EQ(view.background.G, 0x09);
    EXPECT_EQ(view.background.B, 0x09);
    EXPECT_FALSE(view.external_drop);
    const BOOL devtools = murven::main_window_settings().devtools ? TRUE : FALSE;
    const std::vector<std::pair<std::string, BOOL>> settings = {
        {"IsScriptEnabled", TRUE},        {"IsWebMessageEnabled", TRUE},
        {"AreDevToolsEnabled", devtools}, {"IsStatusBarEnabled", FALSE},
        {"IsZoomControlEnabled", FALSE},  {"IsPinchZoomEnabled", FALSE},
        {"AreHostObjectsAllowed", FALSE}, {"AreBrowserAcceleratorKeysEnabled", devtools},
    };
    for (const auto& [name, value] : settings)
        EXPECT_EQ(view.settings.at(name), value) << name;
    // Every request passes the web-resource handler, from the page, its frames and workers.
    ASSERT_EQ(view.filters.size(), 1u);
    EXPECT_EQ(view.filters[0].uri, "*");
    EXPECT_EQ(view.filters[0].context, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    EXPECT_TRUE(view.filters[0].names_sources);
    EXPECT_EQ(view.filters[0].source_kinds,
              static_cast<UINT32>(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL));

    // The shell's script was in place before the first page: it ran before the page's own.
    ASSERT_EQ(view.scripts.size(), 1u);
    EXPECT_NE(view.scripts[0].find(key), std::string::npos);
    EXPECT_NE(view.scripts[0].find(webshell::script_api_global), std::string::npos);
    ASSERT_EQ(view.navigations, std::vector<std::string>{page_url_of("index.html")});
    ASSERT_EQ(view.documents.size(), 1u);
    EXPECT_EQ(view.documents[0].uri, page_url_of("index.html"));
    EXPECT_EQ(view.documents[0].scripts_run_first, view.scripts);
    // The page itself came from the page protocol, under its policy.
    ASSERT_FALSE(view.requests.empty());
    EXPECT_EQ(view.requests[0].first, page_url_of("index.html"));
    EXPECT_EQ(view.requests[0].second.outcome, RequestResult::Outcome::answered);
    EXPECT_EQ(view.requests[0].second.response.status, 200);
    EXPECT_TRUE(view.requests[0].second.response.header("Content-Security-Policy").has_value());
    EXPECT_TRUE(view.posted.empty());
    EXPECT_EQ(engine->calls_off_thread, 0);
}

// A page's text as served with `nonce`: every nonce placeholder replaced by it.
std::string with_nonce(const std::vector<std::uint8_t>& stored, const std::string& nonce) {
    std::string text(stored.begin(), stored.end());
    for (const std::string_view placeholder :
         {webshell::style_nonce_placeholder, webshell::script_nonce_placeholder}) {
        for (std::size_t at = text.find(placeholder); at != std::string::npos;
             at = text.find(placeholder, at + nonce.size()))
            text.replace(at, placeholder.size(), nonce);
    }
    return text;
}

// The media type each kind of asset is served with.
std::string media_type(std::string_view key) {
    const std::pair<std::string_view, std::string_view> types[] = {
        {".html", "text/html"},  {".css", "text/css"},  {".woff2", "font/woff2"},
        {".webp", "image/webp"}, {".gif", "image/gif"}, {".png", "image/png"},
    };
    for (const auto& [extension, type] : types) {
        if (key.ends_with(extension))
            return std::string(type);
    }
    return "";
}

TEST_F(LauncherShell, EveryAssetIsServedWithItsStatusHeadersAndBytes) {
    ASSERT_TRUE(open_main());
    View& view = main_view();
    const auto assets = murven::embedded_assets();
    const auto listed = assets->list();
    ASSERT_FALSE(listed.empty());
    const std::string policy = murven::content_security_policy();
    for (const auto& [asset, stored] : listed) {
        SCOPED_TRACE(std::string(asset));
        const bool page = asset.ends_with(".html");
        const RequestResult got =
            view.request(std::string(webshell::page_origin) + std::string(asset),
                         page ? COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT
                              : COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE);
        ASSERT_EQ(got.outcome, RequestResult::Outcome::answered);
        EXPECT_EQ(got.response.status, 200);
        EXPECT_EQ(got.response.reason, "OK");
        EXPECT_EQ(got.response.header("Content-Type"), media_type(asset));
        const std::vector<std::uint8_t> stored_bytes = assets->get(asset).value();
        const auto served_policy = got.response.header("Content-Security-Policy");
        if (!page) {
            EXPECT_EQ(got.response.body, stored_bytes);
            EXPECT_FALSE(served_policy.has_value());
            continue;
        }
        // The configured policy, with the page's script hash and a fresh style nonce, which
        // takes the placeholder's place in the page.
        ASSERT_TRUE(served_policy.has_value());
        std::smatch nonce;
        ASSERT_TRUE(std::regex_search(*served_policy, nonce, std::regex("'nonce-([0-9]+)'")));
        const std::string body(got.response.body.begin(), got.response.body.end());
        EXPECT_EQ(body, with_nonce(stored_bytes, nonce[1].str()));
        const auto hashes = assets->csp_hashes(asset);
        ASSERT_EQ(hashes.size(), 1u);
        EXPECT_EQ(*served_policy,
                  webshell::add_csp_sources(
                      webshell::add_csp_sources(policy, "script-src",
                                                {"'self'", std::string(hashes[0].source)}),
                      "style-src", {"'self'", "'nonce-" + nonce[1].str() + "'"}));
    }

    // What the table lacks is answered with the launcher page; no host but the page
    // protocol's own is served, and nothing is sent to the IPC host.
    struct Row {
        std::string uri;
        int status;
        bool launcher_page;
    };
    const Row rows[] = {
        {std::string(webshell::page_origin) + "/", 200, true},
        {std::string(webshell::page_origin) + "/Index.HTML", 200, true},
        {std::string(webshell::page_origin) + "/splash", 200, false},
        {"webshell://elsewhere/index.html", 403, false},
        {std::string(webshell::ipc_loopback_origin) + "/", 403, false},
        {"https://IPC.webshell.localhost:443/call", 403, false},
    };
    const auto launcher_page = assets->get("/index.html").value();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.uri);
        const RequestResult got = view.request(row.uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        ASSERT_EQ(got.outcome, RequestResult::Outcome::answered);
        EXPECT_EQ(got.response.status, row.status);
        if (row.status != 200) {
            EXPECT_TRUE(got.response.body.empty());
            EXPECT_FALSE(got.response.header("Content-Security-Policy").has_value());
        }
        if (row.launcher_page) {
            std::smatch nonce;
            const std::string policy_served =
                got.response.header("Content-Security-Policy").value_or("");
            ASSERT_TRUE(std::regex_search(policy_served, nonce, std::regex("'nonce-([0-9]+)'")));
            EXPECT_EQ(std::string(got.response.body.begin(), got.response.body.end()),
                      with_nonce(launcher_page, nonce[1].str()));
        }
    }
    // Everything else goes on to the engine unanswered, which holds it to the page's policy:
    // the update server's and the web site's images load, the rest is refused there.
    for (const std::string& uri :
         {std::string(murven::settings::update_origin) + "/img/news.png",
          std::string(murven::settings::site_origin) + "/img/banner.webp",
          std::string("http://example.com/"), std::string("file:///C:/windows/win.ini"),
          std::string("data:text/plain,x")})
        EXPECT_EQ(view.request(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL).outcome,
                  RequestResult::Outcome::network)
            << uri;
    EXPECT_EQ(engine->calls_off_thread, 0);
}

// The page's requests by every way they come: from the page itself, from a frame of another
// origin and from its workers, on a runtime with the filter that names request sources and
// on an older one without it.
TEST_F(LauncherShell, PageRequestsAreServedRefusedOrPassedOnFromEverySource) {
    using Outcome = RequestResult::Outcome;
    using standin::RequestSource;
    const std::string images[] = {std::string(murven::settings::update_origin) +
                                      "/client/launcher/news/1.webp",
                                  std::string(murven::settings::site_origin) + "/img/banner.png"};
    const std::string ipc = std::string(webshell::ipc_loopback_origin) + "/call";
    const std::string own = page_url_of("img/mark.png");
    const auto own_bytes = murven::embedded_assets()->get("/img/mark.png").value();
    for (const bool source_filter : {true, false}) {
        SCOPED_TRACE(source_filter ? "with ICoreWebView2_22" : "without ICoreWebView2_22");
        new_engine();
        // The older runtime's web views answer ICoreWebView2 up to ICoreWebView2_21.
        if (!source_filter)
            engine->webview_interfaces = 21;
        ASSERT_TRUE(open_main());
        View& view = main_view();
        ASSERT_EQ(view.state().filters.size(), 1u);
        const standin::Filter& filter = view.state().filters[0];
        EXPECT_EQ(filter.uri, "*");
        EXPECT_EQ(filter.context, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        EXPECT_EQ(filter.names_sources, source_filter);
        EXPECT_EQ(filter.source_kinds,
                  static_cast<UINT32>(
                      source_filter ? COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL
                                    : COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT));
        for (const RequestSource source :
             {RequestSource::page, RequestSource::frame, RequestSource::shared_worker,
              RequestSource::service_worker}) {
            SCOPED_TRACE("source " + std::to_string(static_cast<int>(source)));
            // The older filter lets the frames of other origins and the workers pass by the
            // handler: there the resolver keeps them from the IPC host (below).
            const bool seen = source_filter || source == RequestSource::page;
            for (const std::string& image : images) {
                EXPECT_EQ(
                    view.request(image, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE, source).outcome,
                    seen ? Outcome::network : Outcome::unfiltered)
                    << image;
            }
            const RequestResult to_ipc =
                view.request(ipc, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH, source);
            const RequestResult to_own =
                view.request(own, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE, source);
            if (!seen) {
                EXPECT_EQ(to_ipc.outcome, Outcome::unfiltered);
                EXPECT_EQ(to_own.outcome, Outcome::unfiltered);
                continue;
            }
            ASSERT_EQ(to_ipc.outcome, Outcome::answered);
            EXPECT_EQ(to_ipc.response.status, 403);
            EXPECT_TRUE(to_ipc.response.body.empty());
            ASSERT_EQ(to_own.outcome, Outcome::answered);
            EXPECT_EQ(to_own.response.status, 200);
            EXPECT_EQ(to_own.response.body, own_bytes);
        }
        EXPECT_EQ(engine->browser_arguments, webshell::webview2::browser_arguments());
        EXPECT_EQ(engine->calls_off_thread, 0);
    }
}

TEST_F(LauncherShell, PagesStayOnTheShellsOwnAddresses) {
    ASSERT_TRUE(open_main());
    View& view = main_view();
    struct Row {
        std::string uri;
        bool allowed;
    };
    const Row rows[] = {
        {"https://example.com/", false},
        {"http://murven.com.br/", false},
        {std::string(webshell::ipc_loopback_origin) + "/", false},
        {"file:///C:/windows/win.ini", false},
        {"webshell://elsewhere/index.html", false},
        {"webshell://localhost.example.com/", false},
        {page_url_of("splash.html"), true},
        {page_url_of("index.html") + "?again#top", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.uri);
        const std::size_t before = view.state().documents.size();
        EXPECT_EQ(view.page_navigates(row.uri), row.allowed);
        EXPECT_EQ(view.state().documents.size(), before + (row.allowed ? 1 : 0));
        EXPECT_EQ(view.frame_navigates(row.uri), row.allowed);
    }
    // A srcdoc frame's own document stays.
    EXPECT_TRUE(view.frame_navigates("about:srcdoc"));
    // No page gets a window of its own, whatever it opens.
    for (const std::string& uri : {page_url_of("splash.html"), std::string("https://example.com/")})
        EXPECT_FALSE(view.new_window_opened(uri)) << uri;
    // The window still shows the shell's page, and the document that committed last is the
    // one the core knows.
    EXPECT_EQ(view.source(), page_url_of("index.html") + "?again#top");
    EXPECT_EQ(m_shell->find_window("main")->page_url, view.source());
}

TEST_F(LauncherShell, EachKeyedCallIsAnsweredOnceAndNothingElseIs) {
    ASSERT_TRUE(open_main());
    View& view = main_view();

    // A facility call and one of the launcher's own commands.
    std::string answer = call(view, "app:name");
    EXPECT_EQ(answer, ok("\"Murven\""));
    answer = call(view, "open_url", "{\"url\":\"ftp://x\"}");
    EXPECT_EQ(answer, err("link inv\xc3\xa1lido"));

    // Without the key, with another key, from a page the shell did not serve, or as no
    // string: never answered, never carried out.
    const std::size_t before = view.state().executed.size();
    const std::string keyed = message(take_ids(1), "window:minimize");
    const std::string other_key = std::string(32, '0') + keyed.substr(key.size());
    EXPECT_TRUE(view.post_message(keyed.substr(key.size() + 1)));
    EXPECT_TRUE(view.post_message(other_key));
    EXPECT_TRUE(view.post_message(keyed, "https://example.com/"));
    EXPECT_TRUE(view.post_message(keyed, "webshell://elsewhere/index.html"));
    EXPECT_TRUE(view.post_json("{\"cmd\":\"window:minimize\"}"));
    standin::settle();
    EXPECT_EQ(view.state().executed.size(), before);
    EXPECT_FALSE(IsIconic(main_window()));

    // A burst of calls: one answer each, none lost, none twice.
    constexpr std::uint64_t burst = 1000;
    const std::uint64_t first = take_ids(burst);
    for (std::uint64_t i = 0; i < burst; ++i)
        view.post_message(message(first + i, "app:version"));
    const auto all_answered = [&] {
        for (std::uint64_t i = 0; i < burst; ++i) {
            if (answers(view, first + i).empty())
                return false;
        }
        return true;
    };
    EXPECT_TRUE(standin::pump_until(all_answered));
    standin::settle();
    for (std::uint64_t i = 0; i < burst; ++i) {
        const auto got = answers(view, first + i);
        ASSERT_EQ(got.size(), 1u) << "call " << first + i;
        EXPECT_EQ(got[0], webshell::resolve_script(first + i, "\"0.1.0\""));
    }

    // An event sent from another thread of the program reaches the page's listener.
    const std::uint64_t listener = 77;
    answer = call(view, "event:listen",
                  "{\"event\":\"progress\",\"handler\":" + std::to_string(listener) + "}");
    EXPECT_EQ(answer, ok(std::to_string(listener)));
    const std::string payload = R"({"phase":"done","done":1,"total":1,"bytes":2,"total_bytes":2})";
    std::thread([&] { EXPECT_TRUE(m_shell->emit("progress", payload)); }).join();
    const std::string event = webshell::event_script("progress", {listener}, payload);
    EXPECT_TRUE(standin::pump_until([&] {
        return std::count(view.state().executed.begin(), view.state().executed.end(), event) == 1;
    }));
    EXPECT_EQ(engine->calls_off_thread, 0);
}

TEST_F(LauncherShell, TheWindowFacilityReadsAndMovesTheRealWindow) {
    ASSERT_TRUE(open_main());
    View& view = main_view();
    HWND window = main_window();
    const RECT outer = window_rect(window);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    const RECT client = client_rect(window);
    const std::string extent = webshell::extent_json({client.right, client.bottom});
    const struct {
        const char* command;
        std::string json;
    } queries[] = {
        {"window:scale_factor", "1.0"},
        {"window:inner_size", extent},
        {"window:outer_size",
         webshell::extent_json({outer.right - outer.left, outer.bottom - outer.top})},
        {"window:inner_position", webshell::point_json({origin.x, origin.y})},
        {"window:outer_position", webshell::point_json({outer.left, outer.top})},
        {"window:is_visible", "true"},
        {"window:is_minimized", "false"},
        {"window:is_decorated", "false"},
        {"window:is_resizable", "false"},
        {"window:title", "\"Murven\""},
        {"webview:webview_size", extent},
    };
    for (const auto& query : queries) {
        SCOPED_TRACE(query.command);
        EXPECT_EQ(call(view, query.command), ok(query.json));
    }
    // The primary monitor is the session's screen.
    const std::string monitor = call(view, "window:primary_monitor");
    const RECT work = primary_work_area();
    EXPECT_NE(monitor.find(js_string_fragment(
                  webshell::extent_json({work.right - work.left, work.bottom - work.top}))),
              std::string::npos)
        << monitor;

    // Dragging needs the left button down in the page; there is none here.
    EXPECT_EQ(call(view, "window:start_dragging"), err("the left mouse button is not pressed"));
    // With the button down, the window follows the pointer until it goes up.
    const auto mouse = [](DWORD flags, LONG dx = 0, LONG dy = 0) {
        INPUT input{};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = flags;
        input.mi.dx = dx;
        input.mi.dy = dy;
        SendInput(1, &input, sizeof input);
    };
    SetCursorPos(outer.left + 40, outer.top + 20);
    mouse(MOUSEEVENTF_LEFTDOWN);
    standin::settle();
    std::thread release([&] {
        Sleep(300);
        SetCursorPos(outer.left + 70, outer.top + 45);
        mouse(MOUSEEVENTF_MOVE, 0, 0);
        Sleep(300);
        mouse(MOUSEEVENTF_LEFTUP);
    });
    EXPECT_EQ(call(view, "window:start_dragging"), ok("null"));
    standin::pump_until([&] { return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) == 0; });
    release.join();
    standin::settle();
    const RECT moved = window_rect(window);
    EXPECT_EQ(moved.left - outer.left, 30);
    EXPECT_EQ(moved.top - outer.top, 25);
    EXPECT_GT(view.state().parent_moves, 0);
    SetWindowPos(window, nullptr, outer.left, outer.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    standin::settle();

    // Refused by the permission list, carried out by nothing.
    EXPECT_EQ(call(view, "window:hide"), err("Command window:hide not allowed by ACL"));
    EXPECT_TRUE(IsWindowVisible(window));

    // Minimize: the window goes to the taskbar and its web view is told it is hidden.
    EXPECT_EQ(call(view, "window:minimize"), ok("null"));
    EXPECT_TRUE(standin::pump_until([&] { return IsIconic(window) != FALSE; }));
    EXPECT_FALSE(view.state().visible);
    EXPECT_EQ(call(view, "window:is_minimized"), ok("true"));
    ShowWindow(window, SW_RESTORE);
    standin::settle();
    EXPECT_TRUE(view.state().visible);

    // Close: the last window goes, its web view is closed with it and the loop is asked
    // to end.
    const int quits = standin::quits_seen();
    const long objects_before_close = standin::live_objects();
    EXPECT_TRUE(view.post_message(message(take_ids(1), "window:close")));
    EXPECT_TRUE(standin::pump_until([&] { return !IsWindow(window); }));
    EXPECT_TRUE(standin::pump_until([&] { return standin::quits_seen() > quits; }));
    EXPECT_TRUE(view.state().closed_by_close);
    EXPECT_TRUE(view.state().handlers.empty());
    // The backend let go of the controller, the one object of the engine's that lived only
    // for the window (the stand-in keeps the web view for the test).
    EXPECT_EQ(standin::live_objects(), objects_before_close - 1);
    EXPECT_EQ(m_shell->find_window("main"), nullptr);
    EXPECT_EQ(engine->calls_off_thread, 0);
}

TEST_F(LauncherShell, PlayShowsTheSplashAboveAllAndHidesMain) {
    const test_support::os::TestFolder folder("webview2-play");
    fs::copy_file(FAKE_GAME_CLIENT, folder / "otclient.exe");
    // The client ends at once, so that the watcher ends the launch soon.
    std::ofstream(folder / "fake-client.txt") << "exit\n";
    ASSERT_TRUE(
        test_support::os::set_env("MURVEN_GAME_DIR", test_support::os::utf8(folder.path())));
    // Reaches the client, as every variable of the launcher's but its own.
    ASSERT_TRUE(test_support::os::set_env("FAKE_CLIENT_MARK", "play"));
    ASSERT_TRUE(open_main());
    HWND main = main_window();

    const int quits = standin::quits_seen();
    EXPECT_EQ(call(main_view(), "play"), ok("null"));
    ASSERT_EQ(engine->views().size(), 2u);
    View& splash = *engine->views()[1];
    HWND window = splash.state().parent;
    ASSERT_TRUE(standin::pump_until([&] { return !splash.state().documents.empty(); }));

    // 520 x 420, no frame, centred on the work area, above every other window, not in
    // the taskbar, over a clear web view.
    expect_frameless_and_centred(window, 520, 420);
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    const LONG_PTR ex_style = GetWindowLongPtrW(window, GWL_EXSTYLE);
    EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME), 0);
    EXPECT_NE(ex_style & WS_EX_TOPMOST, 0);
    EXPECT_NE(ex_style & WS_EX_TOOLWINDOW, 0);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_TRUE(splash.state().background_set);
    EXPECT_EQ(splash.state().background.A, 0);
    EXPECT_EQ(splash.state().documents[0].uri, page_url_of("splash.html"));
    EXPECT_EQ(splash.state().documents[0].scripts_run_first.size(), 1u);

    // `main` is hidden, not closed: its web view is told so.
    EXPECT_TRUE(IsWindow(main));
    EXPECT_FALSE(IsWindowVisible(main));
    EXPECT_FALSE(main_view().state().visible);
    // Where the page paints nothing, the window paints black, which the compositor takes as
    // clear.
    const Picture painted = picture_of(window);
    ASSERT_EQ(painted.width, 520);
    EXPECT_EQ(painted.at(260, 210), RGB(0, 0, 0));
    EXPECT_TRUE(save_png(painted, fs::path(WEBVIEW2_SHELL_ARTIFACTS) / "splash.png"));

    // The client ended: the watcher lets the splash page close and ends the launcher.
    EXPECT_TRUE(standin::pump_until([&] { return standin::quits_seen() > quits; }));
    const auto& executed = splash.state().executed;
    EXPECT_NE(std::find(executed.begin(), executed.end(), "window.splashOut && window.splashOut()"),
              executed.end());
    // The client got the environment without the web views' background, which stays the
    // launcher's own.
    std::vector<std::string> environment;
    std::ifstream log(folder / "fake-client.log");
    for (std::string line; std::getline(log, line);)
        if (line.starts_with("env "))
            environment.push_back(line);
    EXPECT_EQ(environment, std::vector<std::string>{"env FAKE_CLIENT_MARK=play"});
    wchar_t background[8]{};
    EXPECT_EQ(GetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", background, 8), 1u);
    EXPECT_STREQ(background, L"0");
    test_support::os::unset_env("MURVEN_GAME_DIR");
    test_support::os::unset_env("FAKE_CLIENT_MARK");
    EXPECT_EQ(engine->calls_off_thread, 0);
}

// The engine's browser process ends while the game starts: both windows get new web views
// (the hidden `main` stays hidden, the splash stays clear and shows its page again), and the
// game start ends on time all the same.
TEST_F(LauncherShell, TheBrowserProcessEndingDuringAGameStartRenewsBothWindows) {
    const test_support::os::TestFolder folder("webview2-play-renew");
    fs::copy_file(FAKE_GAME_CLIENT, folder / "otclient.exe");
    // The client runs until the test ends it.
    std::ofstream(folder / "fake-client.txt") << "run\n";
    ASSERT_TRUE(
        test_support::os::set_env("MURVEN_GAME_DIR", test_support::os::utf8(folder.path())));
    ASSERT_TRUE(open_main());
    HWND main = main_window();
    const int quits = standin::quits_seen();
    EXPECT_EQ(call(main_view(), "play"), ok("null"));
    ASSERT_EQ(engine->views().size(), 2u);
    View& splash = *engine->views()[1];
    HWND splash_window = splash.state().parent;
    ASSERT_TRUE(standin::pump_until([&] { return !splash.state().documents.empty(); }));

    splash.process_fails(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    EXPECT_TRUE(main_view().state().closed);
    EXPECT_TRUE(splash.state().closed);
    const auto renewed_in = [&](HWND parent) -> View* {
        for (auto& view : engine->views()) {
            if (view->state().parent == parent && !view->state().closed &&
                !view->state().documents.empty())
                return view.get();
        }
        return nullptr;
    };
    ASSERT_TRUE(standin::pump_until(
        [&] { return renewed_in(main) != nullptr && renewed_in(splash_window) != nullptr; }));
    EXPECT_EQ(engine->environments_created, 2);
    const View& new_main = *renewed_in(main);
    const View& new_splash = *renewed_in(splash_window);
    EXPECT_FALSE(IsWindowVisible(main));
    EXPECT_FALSE(new_main.state().visible);
    EXPECT_EQ(new_main.state().documents[0].uri, page_url_of("index.html"));
    EXPECT_TRUE(IsWindowVisible(splash_window));
    EXPECT_TRUE(new_splash.state().visible);
    EXPECT_TRUE(new_splash.state().background_set);
    EXPECT_EQ(new_splash.state().background.A, 0);
    EXPECT_EQ(new_splash.state().documents[0].uri, page_url_of("splash.html"));
    EXPECT_EQ(new_splash.state().documents[0].scripts_run_first.size(), 1u);
    EXPECT_EQ(new_splash.state().filters.size(), 1u);

    // The client ends: the new splash page closes and the launcher ends.
    std::uint32_t client = 0;
    ASSERT_TRUE(standin::pump_until([&] {
        std::ifstream log(folder / "fake-client.log");
        std::string word;
        return log >> word >> client && word == "pid";
    }));
    const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, client);
    ASSERT_NE(process, nullptr);
    TerminateProcess(process, 0);
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
    EXPECT_TRUE(standin::pump_until([&] { return standin::quits_seen() > quits; }));
    const auto& executed = new_splash.state().executed;
    EXPECT_NE(std::find(executed.begin(), executed.end(), "window.splashOut && window.splashOut()"),
              executed.end());
    test_support::os::unset_env("MURVEN_GAME_DIR");
    EXPECT_EQ(engine->calls_off_thread, 0);
}

TEST_F(LauncherShell, EngineProcessFailures) {
    ASSERT_TRUE(open_main());
    View& view = main_view();
    const auto navigations = [&] {
        return view.state().navigations.size();
    };

    // A hang, a frame's renderer and the engine's helper processes leave the page where it
    // is.
    for (const auto kind : {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE,
                            COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED,
                            COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED,
                            COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED}) {
        view.process_fails(kind);
        standin::settle();
        EXPECT_EQ(navigations(), 1u) << kind;
    }
    // The page's renderer ended: the page is loaded again.
    view.process_fails(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    EXPECT_TRUE(standin::pump_until([&] { return view.state().documents.size() == 2; }));
    EXPECT_EQ(view.state().documents[1].uri, page_url_of("index.html"));
    EXPECT_EQ(view.state().documents[1].scripts_run_first.size(), 1u);

    EXPECT_EQ(engine->calls_off_thread, 0);

    // The browser process ended (in a new shell: a second end of the page within seconds is
    // fatal): the web view is closed, its handlers released, and the window stays; a new
    // environment gives it a new web view, which loads the page again with the script first.
    new_engine();
    ASSERT_TRUE(open_main());
    View& again = main_view();
    again.process_fails(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    EXPECT_TRUE(again.state().closed);
    EXPECT_TRUE(again.state().handlers.empty());
    EXPECT_TRUE(standin::pump_until([&] {
        return engine->views().size() == 2 && !engine->views()[1]->state().documents.empty();
    }));
    EXPECT_EQ(engine->environments_created, 2);
    EXPECT_TRUE(IsWindow(main_window()));
    ASSERT_EQ(engine->views().size(), 2u);
    View& renewed = *engine->views()[1];
    EXPECT_EQ(renewed.state().parent, main_window());
    EXPECT_FALSE(renewed.state().closed);
    EXPECT_EQ(renewed.state().documents[0].uri, page_url_of("index.html"));
    EXPECT_EQ(renewed.state().documents[0].scripts_run_first.size(), 1u);
    // The new web view carries the shell's handlers: its page reaches the shell.
    EXPECT_TRUE(call(renewed, "app:version").starts_with("true,"));
    EXPECT_EQ(engine->calls_off_thread, 0);

    // Ended again within seconds: the launcher ends through its fatal report.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            renewed.process_fails(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
            standin::pump_until([] { return false; }, 5000);
        },
        [](int status) { return static_cast<DWORD>(status) == 0xC0000409; },
        "the web process of window `main` ended unexpectedly twice");
}

TEST_F(LauncherShell, EngineCreationFailures) {
    // The engine cannot be started at all, or reports that it could not.
    for (const bool at_once : {true, false}) {
        SCOPED_TRACE(at_once ? "refused at once" : "failed later");
        engine->environment_call_result = at_once ? E_ACCESSDENIED : S_OK;
        engine->environment_result = at_once ? S_OK : E_ACCESSDENIED;
        const auto started = start();
        ASSERT_FALSE(started);
        EXPECT_NE(std::string(started.message()).find("cannot start the web view engine: "),
                  std::string::npos)
            << started.message();
    }

    // The engine started but a web view cannot be made: it is asked for again from a new
    // environment, where it is made and shows the page.
    engine->environment_call_result = S_OK;
    engine->environment_result = S_OK;
    engine->controller_result = E_ACCESSDENIED;
    ASSERT_TRUE(start());
    const int environments = engine->environments_created;
    const std::size_t windows_before = shell_windows().size();
    ASSERT_TRUE(m_shell->create_window_here(murven::main_window_settings()));
    EXPECT_TRUE(
        standin::pump_until([&] { return engine->environments_created == environments + 1; }));
    engine->controller_result = S_OK;
    EXPECT_TRUE(standin::pump_until([&] {
        return !engine->views().empty() && !engine->views()[0]->state().documents.empty();
    }));
    EXPECT_NE(m_shell->find_window("main"), nullptr);
    EXPECT_EQ(shell_windows().size(), windows_before + 1);
    ASSERT_EQ(engine->views().size(), 1u);
    EXPECT_EQ(engine->views()[0]->state().parent, shell_windows().back());
    EXPECT_EQ(engine->calls_off_thread, 0);
}

TEST_F(LauncherShell, AWebViewThatCannotBeMadeTwiceIsFatal) {
    // Neither the first environment nor the second makes one: no window stays without its
    // web view, the launcher ends through its fatal report.
    engine->controller_result = E_ACCESSDENIED;
    ASSERT_TRUE(start());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            (void)m_shell->create_window_here(murven::main_window_settings());
            standin::pump_until([] { return false; }, 5000);
        },
        [](int status) { return static_cast<DWORD>(status) == 0xC0000409; },
        "cannot create the web view of window `main`: ");
}

TEST_F(LauncherShell, ContextMenuKeepsOnlyEditing) {
    ASSERT_TRUE(open_main());
    const bool devtools = murven::main_window_settings().devtools;
    using Kind = std::vector<standin::MenuEntry>;
    const Kind offered = {
        {"back"},
        {"forward"},
        {"reload"},
        {"", COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR},
        {"cut"},
        {"copy"},
        {"paste"},
        {"", COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR},
        {"print"},
        {"saveAs"},
        {"", COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR},
        {"inspectElement"},
    };
    const standin::MenuOutcome shown = main_view().context_menu(offered);
    std::vector<std::string> expected = {"cut", "copy", "paste"};
    if (devtools)
        expected = {"cut", "copy", "paste", "", "inspectElement"};
    EXPECT_EQ(shown.entries, expected);
    EXPECT_FALSE(shown.handled);
    // Nothing to edit or inspect: no menu at all.
    const standin::MenuOutcome none = main_view().context_menu({{"back"}, {"reload"}});
    EXPECT_TRUE(none.handled);
}

// A native menu's items as the system holds them: the text, "-" for a separator, with
// "[x] " before a checked item, " (off)" after a disabled one and " >" after a submenu.
std::vector<std::wstring> items_of(HMENU menu) {
    std::vector<std::wstring> out;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        wchar_t text[128]{};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING | MIIM_SUBMENU;
        info.dwTypeData = text;
        info.cch = 128;
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        if ((info.fType & MFT_SEPARATOR) != 0) {
            out.emplace_back(L"-");
            continue;
        }
        std::wstring item = (info.fState & MFS_CHECKED) != 0 ? L"[x] " : L"";
        item += text;
        if ((info.fState & MFS_DISABLED) != 0)
            item += L" (off)";
        if (info.hSubMenu != nullptr)
            item += L" >";
        out.push_back(item);
    }
    return out;
}

// This process's pop-up menu on the screen, if one shows.
HWND shown_popup_menu() {
    HWND found = nullptr;
    EnumWindows(
        [](HWND window, LPARAM out) -> BOOL {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            wchar_t name[16]{};
            GetClassNameW(window, name, 16);
            if (process != GetCurrentProcessId() || std::wstring_view(name) != L"#32768" ||
                !IsWindowVisible(window))
                return TRUE;
            // NOLINTNEXTLINE(performance-no-int-to-ptr): where the menu's window goes.
            *reinterpret_cast<HWND*>(out) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

class LauncherMenus : public LauncherShell {
protected:
    // Makes a menu node from the page and gives its resource id.
    std::string make(std::string_view args) {
        const std::string answer = call(main_view(), "menu:new", args);
        std::smatch rid;
        if (!std::regex_search(answer, rid, std::regex("rid[^0-9]*([0-9]+)")))
            return "0";
        return rid[1].str();
    }

    // Whether the page's menu listener got `payload` once.
    bool page_heard(std::string_view payload) {
        const std::string event = webshell::event_script(webshell::menu_event, {listener}, payload);
        const auto& executed = main_view().state().executed;
        return standin::pump_until(
            [&] { return std::count(executed.begin(), executed.end(), event) == 1; });
    }

    // How many menu events reached the page.
    std::size_t menu_events() {
        // Every delivery of the event starts so, whatever its payload.
        const std::string start = webshell::event_script(webshell::menu_event, {listener}, "");
        const std::string prefix = start.substr(0, start.rfind(','));
        const auto& executed = main_view().state().executed;
        return static_cast<std::size_t>(
            std::count_if(executed.begin(), executed.end(),
                          [&](const std::string& script) { return script.starts_with(prefix); }));
    }

    void listen() {
        EXPECT_EQ(call(main_view(), "event:listen",
                       "{\"event\":\"" + std::string(webshell::menu_event) +
                           "\",\"handler\":" + std::to_string(listener) + "}"),
                  ok(std::to_string(listener)));
    }

    static constexpr std::uint64_t listener = 9;
};

TEST_F(LauncherMenus, TheWindowMenuBarMirrorsItsTreeAndReportsChoices) {
    ASSERT_TRUE(open_main());
    View& view = main_view();
    HWND window = main_window();
    listen();
    const std::string save = make(R"({"kind":"item","id":"save","text":"Save",)"
                                  R"("accelerator":"CmdOrCtrl+S","enabled":false})");
    const std::string mute = make(R"({"kind":"check","id":"mute","text":"Mute & Sound",)"
                                  R"("accelerator":"Ctrl+Shift+PageUp","checked":true})");
    const std::string line = make(R"({"kind":"predefined","item":"separator"})");
    const std::string copy = make(R"({"kind":"predefined","item":"copy"})");
    const std::string file = make(R"({"kind":"submenu","text":"File","items":[)" + save + "," +
                                  mute + "," + line + "," + copy + "]}");
    const std::string help = make(R"({"kind":"item","id":"help","text":"Help"})");
    const std::string bar = make(R"({"kind":"menu","items":[)" + file + "," + help + "]}");
    EXPECT_EQ(call(view, "menu:set_as_window_menu", "{\"rid\":" + bar + "}"), ok("null"));

    HMENU native = GetMenu(window);
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(items_of(native), (std::vector<std::wstring>{L"File >", L"Help"}));
    HMENU file_menu = GetSubMenu(native, 0);
    EXPECT_EQ(items_of(file_menu),
              (std::vector<std::wstring>{L"Save\tCtrl+S (off)",
                                         L"[x] Mute && Sound\tCtrl+Shift+PgUp", L"-", L"Copy"}));

    // The frameless window keeps its place and size: the bar takes its top, with no caption
    // above it, and the client area with the web view the rest.
    const RECT outer = window_rect(window);
    EXPECT_EQ(outer.right - outer.left, 1080);
    EXPECT_EQ(outer.bottom - outer.top, 640);
    MENUBARINFO shown{};
    shown.cbSize = sizeof shown;
    ASSERT_TRUE(GetMenuBarInfo(window, OBJID_MENU, 0, &shown));
    const LONG bar_height = shown.rcBar.bottom - shown.rcBar.top;
    EXPECT_GT(bar_height, 0);
    // (Wine places the bar's rectangle one pixel lower than it draws it.)
    EXPECT_LE(std::abs(shown.rcBar.top - outer.top), 1);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    EXPECT_EQ(origin.x, outer.left);
    EXPECT_EQ(origin.y, outer.top + bar_height);
    const RECT client = client_rect(window);
    EXPECT_EQ(client.right, 1080);
    EXPECT_EQ(client.bottom, 640 - bar_height);
    const RECT bounds = view.state().bounds;
    EXPECT_EQ(bounds.right - bounds.left, client.right);
    EXPECT_EQ(bounds.bottom - bounds.top, client.bottom);
    // On the screen: the bar's colours at the top, the page's background from its bottom.
    const Picture painted = picture_of(window, Source::screen);
    ASSERT_EQ(painted.width, 1080);
    EXPECT_NE(painted.at(540, bar_height / 2), RGB(0x0a, 0x09, 0x09));
    EXPECT_EQ(painted.at(540, bar_height), RGB(0x0a, 0x09, 0x09));
    EXPECT_TRUE(save_png(painted, fs::path(WEBVIEW2_SHELL_ARTIFACTS) / "main-menu-bar.png"));

    // Changes to the tree show in the same bar.
    for (const auto& [command, args] : std::vector<std::pair<std::string, std::string>>{
             {"menu:set_text", "{\"rid\":" + save + ",\"text\":\"Store\"}"},
             {"menu:set_enabled", "{\"rid\":" + save + ",\"enabled\":true}"},
             {"menu:set_checked", "{\"rid\":" + mute + ",\"checked\":false}"},
             {"menu:set_accelerator", "{\"rid\":" + mute + ",\"accelerator\":null}"},
             {"menu:set_text", "{\"rid\":" + file + ",\"text\":\"Game\"}"},
             {"menu:set_enabled", "{\"rid\":" + help + ",\"enabled\":false}"},
         })
        EXPECT_EQ(call(view, command, args), ok("null")) << command;
    const std::string quit =
        make(R"({"kind":"item","id":"quit","text":"Quit","accelerator":"Alt+F4"})");
    EXPECT_EQ(call(view, "menu:append", "{\"rid\":" + file + ",\"items\":[" + quit + "]}"),
              ok("null"));
    const std::vector<std::wstring> changed = {L"Store\tCtrl+S", L"Mute && Sound", L"-", L"Copy",
                                               L"Quit\tAlt+F4"};
    EXPECT_TRUE(standin::pump_until([&] { return items_of(GetSubMenu(native, 0)) == changed; }));
    EXPECT_EQ(items_of(GetSubMenu(native, 0)), changed);
    EXPECT_EQ(GetMenu(window), native);
    EXPECT_EQ(items_of(native), (std::vector<std::wstring>{L"Game >", L"Help (off)"}));

    // A chosen item reaches the page as its event; a check item's mark turns over, there
    // and in the bar; an editing item edits the focused element of the web view.
    file_menu = GetSubMenu(native, 0);
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(GetMenuItemID(file_menu, 0), 0), 0);
    EXPECT_TRUE(page_heard(R"({"id":"save"})"));
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(GetMenuItemID(file_menu, 1), 0), 0);
    EXPECT_TRUE(page_heard(R"({"id":"mute","checked":true})"));
    EXPECT_TRUE(standin::pump_until(
        [&] { return items_of(GetSubMenu(native, 0))[1] == L"[x] Mute && Sound"; }));
    EXPECT_EQ(call(view, "menu:is_checked", "{\"rid\":" + mute + "}"), ok("true"));
    const std::size_t edits = view.state().protocol_calls.size();
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(GetMenuItemID(file_menu, 3), 0), 0);
    ASSERT_EQ(view.state().protocol_calls.size(), edits + 1);
    EXPECT_EQ(view.state().protocol_calls.back(),
              "Input.dispatchKeyEvent " +
                  webshell::webview2::editing_key_event(webshell::EditingCommand::copy));
    EXPECT_EQ(menu_events(), 2u);

    // Without its bar the window is all client area again.
    EXPECT_EQ(call(view, "menu:set_as_window_menu", R"({"rid":null})"), ok("null"));
    EXPECT_EQ(GetMenu(window), nullptr);
    expect_frameless_and_centred(window, 1080, 640);
    EXPECT_EQ(view.state().bounds.bottom - view.state().bounds.top, 640);
    EXPECT_EQ(engine->calls_off_thread, 0);
}

TEST_F(LauncherMenus, APopupShowsWhereAskedAndReportsTheChoice) {
    ASSERT_TRUE(open_main());
    View& view = main_view();
    HWND window = main_window();
    listen();
    const std::string open =
        make(R"({"kind":"item","id":"open","text":"Open","accelerator":"Ctrl+O"})");
    const std::string off = make(R"({"kind":"item","id":"off","text":"Off","enabled":false})");
    const std::string sound = make(R"({"kind":"check","id":"sound","text":"Sound"})");
    const std::string more = make(R"({"kind":"submenu","text":"More","items":[)" + sound + "]}");
    const std::string menu =
        make(R"({"kind":"menu","items":[)" + open + "," + off + "," + more + "]}");
    const std::string empty = make(R"({"kind":"menu"})");
    EXPECT_EQ(call(view, "menu:popup", "{\"rid\":" + empty + "}"),
              err("menu " + empty + " has no items"));

    // The menu's own loop runs on this thread until it closes: another thread reads it and
    // answers it from the keyboard (`keys`, posted to the menu's window).
    struct Seen {
        bool shown = false;
        POINT at{};
        std::vector<std::wstring> items;
    };
    auto show = [&](const std::string& args, std::vector<WPARAM> keys) {
        Seen seen;
        std::thread watcher([&] {
            HWND popup = nullptr;
            for (int i = 0; i < 400 && popup == nullptr; ++i) {
                Sleep(25);
                popup = shown_popup_menu();
            }
            if (popup == nullptr)
                return;
            seen.shown = true;
            const RECT area = window_rect(popup);
            seen.at = {area.left, area.top};
            // NOLINTNEXTLINE(performance-no-int-to-ptr): the menu's window answers its menu.
            seen.items = items_of(reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0)));
            for (const WPARAM pressed : keys)
                PostMessageW(popup, WM_KEYDOWN, pressed, 0);
        });
        EXPECT_EQ(call(view, "menu:popup", args), ok("null"));
        standin::pump_until([&] { return seen.shown && shown_popup_menu() == nullptr; });
        watcher.join();
        return seen;
    };

    // At a place in the page: the first item is chosen.
    const Seen chosen =
        show("{\"rid\":" + menu + ",\"at\":{\"x\":10,\"y\":20}}", {VK_DOWN, VK_RETURN});
    ASSERT_TRUE(chosen.shown);
    POINT place{10, 20};
    ClientToScreen(window, &place);
    EXPECT_EQ(chosen.at.x, place.x);
    EXPECT_EQ(chosen.at.y, place.y);
    EXPECT_EQ(chosen.items, (std::vector<std::wstring>{L"Open\tCtrl+O", L"Off (off)", L"More >"}));
    EXPECT_TRUE(page_heard(R"({"id":"open"})"));

    // At the pointer: closed without a choice, nothing reaches the page.
    const RECT outer = window_rect(window);
    SetCursorPos(outer.left + 200, outer.top + 100);
    const Seen closed = show("{\"rid\":" + menu + "}", {VK_ESCAPE});
    ASSERT_TRUE(closed.shown);
    EXPECT_EQ(closed.at.x, outer.left + 200);
    EXPECT_EQ(closed.at.y, outer.top + 100);
    standin::settle();
    EXPECT_EQ(menu_events(), 1u);
    EXPECT_EQ(engine->calls_off_thread, 0);
}

// Without a runtime, the system's "Error" dialog comes first; once it is closed, the process
// ends through the fatal-error path. Here the dialog is closed as soon as it shows, after a
// picture of it is kept.
void start_without_runtime() {
    static standin::Engine engine;
    engine.runtime_version.reset();
    std::thread([] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // This process's dialog: other test programs share the screen.
        HWND dialog = nullptr;
        for (int i = 0; i < 600 && dialog == nullptr; ++i) {
            Sleep(50);
            EnumWindows(
                [](HWND window, LPARAM found) -> BOOL {
                    DWORD process = 0;
                    GetWindowThreadProcessId(window, &process);
                    wchar_t title[16]{};
                    GetWindowTextW(window, title, 16);
                    if (process != GetCurrentProcessId() || std::wstring_view(title) != L"Error")
                        return TRUE;
                    // NOLINTNEXTLINE(performance-no-int-to-ptr): where the dialog goes.
                    *reinterpret_cast<HWND*>(found) = window;
                    return FALSE;
                },
                reinterpret_cast<LPARAM>(&dialog));
        }
        if (dialog == nullptr)
            return;
        Sleep(300);
        save_png(picture_of(dialog, Source::screen),
                 fs::path(WEBVIEW2_SHELL_ARTIFACTS) / "missing-runtime-dialog-standin.png");
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        PostMessageW(dialog, WM_CLOSE, 0, 0);
    }).detach();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    webshell::webview2::require_runtime(engine);
}

TEST(MissingRuntime, TheDialogThenTheFatalReport) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        start_without_runtime(),
        [](int status) { return static_cast<DWORD>(status) == 0xC0000409; },
        "Failed to setup app: the WebView2 runtime could not be found");
}

} // namespace
