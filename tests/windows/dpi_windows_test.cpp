// The shell and the search for the game's window on a scaled display, under Wine. Wine reads
// the display's DPI from the registry once, when a process starts, so the program runs its
// tests in a child of its own: started as `dpi_windows_tests --at-dpi=N [test flags]` it sets
// the DPI, starts itself again with the test flags, puts the registry back as soon as the
// child has read it, and ends as the child ends. Started without it, the tests run at the
// session's DPI, 96 unless told otherwise.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "app/app_context.h"
#include "app/dispatch.h"
#include "app/embedded_assets.h"
#include "launch/play.h"
#include "launch/watcher.h"
#include "platform/os/dpi_awareness_windows.h"
#include "platform/os/window_search.h"
#include "platform/webshell/core/ipc.h"
#include "platform/webshell/core/shell.h"
#include "platform/webshell/webview2/backend_webview2.h"
#include "platform/webshell/webview2/rules.h"
#include "standin/standin.h"
#include "support/os/test_folder.h"
#include "window_geometry.h"

namespace {

namespace fs = std::filesystem;
using test_support::windows::client_rect;
using test_support::windows::primary_work_area;
using test_support::windows::window_rect;

constexpr wchar_t desktop_key[] = L"Control Panel\\Desktop";
constexpr wchar_t dpi_value[] = L"LogPixels";
// The child's environment: the DPI it must run at, and the event it sets once it has read it.
constexpr wchar_t expected_dpi_variable[] = L"WEBSHELL_TEST_DPI";
constexpr wchar_t ready_variable[] = L"WEBSHELL_TEST_DPI_READY";

std::optional<std::wstring> variable(const wchar_t* name) {
    std::wstring value(64, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), 64);
    if (length == 0 || length >= 64)
        return std::nullopt;
    value.resize(length);
    return value;
}

UINT expected_dpi() {
    const auto value = variable(expected_dpi_variable);
    return value ? static_cast<UINT>(std::wcstoul(value->c_str(), nullptr, 10))
                 : USER_DEFAULT_SCREEN_DPI;
}

LONG scaled(double logical) {
    return static_cast<LONG>(webshell::webview2::physical_pixels(logical, expected_dpi()));
}

// The launcher's shell over the WebView2 backend and the stand-in engine, as the shell tests
// build it; the backend stays reachable for what the window facility reads from it.
class ScaledDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = webshell::webview2::make_backend_unchecked(*engine);
        ASSERT_TRUE(made) << made.error();
        backend = made->get();
        shell = std::make_shared<webshell::Shell>(murven::build_context(murven::embedded_assets()),
                                                  &murven::dispatch_command,
                                                  webshell::make_ipc_key(), std::move(*made));
        const auto prepared = shell->prepare();
        ASSERT_TRUE(prepared) << prepared.error();
    }
    void TearDown() override {
        // Kept to the end of the process, as in the shell tests: taking a shown window away
        // under Wine without a window manager waits for an answer that never comes.
        static auto* kept = new std::vector<std::shared_ptr<webshell::Shell>>;
        if (shell)
            kept->push_back(std::move(shell));
    }

    // Creates a window and waits for its first page; its web view is the newest.
    standin::View* open(const webshell::WindowSettings& settings) {
        const std::size_t before = engine->views().size();
        const auto created = shell->create_window_here(settings);
        EXPECT_TRUE(created) << created.error();
        if (!created || !standin::pump_until([&] {
                return engine->views().size() > before &&
                       !engine->views().back()->state().documents.empty();
            }))
            return nullptr;
        return engine->views().back().get();
    }

    // Never destroyed, as in the shell tests: the backend's COM objects may refer to it late.
    standin::Engine* engine = new standin::Engine;
    webshell::Backend* backend = nullptr;
    std::shared_ptr<webshell::Shell> shell;
};

// The display runs at the DPI asked for, and the shell makes the process per-monitor aware
// before its first window: it reads and sets real pixels.
TEST_F(ScaledDisplay, TheShellSeesTheRealScale) {
    EXPECT_EQ(GetDpiForSystem(), expected_dpi());
    EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()),
              DPI_AWARENESS_PER_MONITOR_AWARE);
    // Asked again, the process stays as it is, and says so.
    EXPECT_EQ(platform::os::become_per_monitor_dpi_aware(),
              platform::os::DpiAwareness::per_monitor);
    const auto primary = backend->primary_monitor();
    ASSERT_TRUE(primary);
    EXPECT_DOUBLE_EQ(primary->scale_factor, expected_dpi() / 96.0);
}

// `main` and the splash: their logical size times the scale, all of it client area and web
// view, centred on the work area (even where that leaves them larger than the screen), and
// the window facility answers the scale and the real pixels.
TEST_F(ScaledDisplay, WindowsAreTheirLogicalSizeTimesTheScale) {
    struct Case {
        webshell::WindowSettings settings;
        double width;
        double height;
    };
    const Case cases[] = {
        {murven::main_window_settings(), 1080.0, 640.0},
        {murven::splash_window_settings(), 520.0, 420.0},
    };
    const RECT work = primary_work_area();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings.label);
        standin::View* view = open(c.settings);
        ASSERT_NE(view, nullptr);
        HWND window = view->state().parent;
        const LONG width = scaled(c.width);
        const LONG height = scaled(c.height);
        const RECT outer = window_rect(window);
        const RECT client = client_rect(window);
        EXPECT_EQ(outer.right - outer.left, width);
        EXPECT_EQ(outer.bottom - outer.top, height);
        EXPECT_EQ(client.right, width);
        EXPECT_EQ(client.bottom, height);
        const webshell::Point origin = webshell::webview2::centred_origin(
            {work.left, work.top}, {work.right - work.left, work.bottom - work.top},
            {width, height});
        EXPECT_EQ(outer.left, origin.x);
        EXPECT_EQ(outer.top, origin.y);
        EXPECT_EQ(view->state().bounds.right - view->state().bounds.left, width);
        EXPECT_EQ(view->state().bounds.bottom - view->state().bounds.top, height);

        const auto facts = backend->window_facts(c.settings.label);
        ASSERT_TRUE(facts);
        EXPECT_DOUBLE_EQ(facts->scale_factor, expected_dpi() / 96.0);
        EXPECT_EQ(facts->inner_size, (webshell::Extent{width, height}));
        EXPECT_EQ(facts->outer_size, (webshell::Extent{width, height}));
        EXPECT_EQ(facts->outer_position, (webshell::Point{outer.left, outer.top}));
        const auto on = backend->window_monitor(c.settings.label);
        ASSERT_TRUE(on);
        EXPECT_DOUBLE_EQ(on->scale_factor, expected_dpi() / 96.0);
    }
}

// A move to a monitor of another scale. Wine has one scale for all its monitors and never
// says so itself: the test says it, as the system would, to the real window. The window
// proposes its size in proportion, takes the place and size the system then suggests, and
// its web view covers the new client area.
TEST_F(ScaledDisplay, AMoveToAnotherScaleTakesTheSuggestedPlaceAndSize) {
    standin::View* view = open(murven::main_window_settings());
    ASSERT_NE(view, nullptr);
    HWND window = view->state().parent;
    const UINT now = GetDpiForWindow(window);
    for (const UINT to : {now * 3 / 2, now / 2 + 48}) {
        SCOPED_TRACE(to);
        const RECT outer = window_rect(window);
        SIZE proposed{};
        EXPECT_TRUE(
            SendMessageW(window, WM_GETDPISCALEDSIZE, to, reinterpret_cast<LPARAM>(&proposed)));
        const webshell::Extent expected = webshell::webview2::rescaled(
            {outer.right - outer.left, outer.bottom - outer.top}, now, to);
        EXPECT_EQ(proposed.cx, expected.width);
        EXPECT_EQ(proposed.cy, expected.height);

        RECT suggested{outer.left + 7, outer.top + 5, outer.left + 7 + proposed.cx,
                       outer.top + 5 + proposed.cy};
        SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(to, to),
                     reinterpret_cast<LPARAM>(&suggested));
        const RECT moved = window_rect(window);
        EXPECT_EQ(moved.left, suggested.left);
        EXPECT_EQ(moved.top, suggested.top);
        EXPECT_EQ(moved.right, suggested.right);
        EXPECT_EQ(moved.bottom, suggested.bottom);
        const RECT client = client_rect(window);
        EXPECT_EQ(client.right, proposed.cx);
        EXPECT_EQ(view->state().bounds.right - view->state().bounds.left, client.right);
        EXPECT_EQ(view->state().bounds.bottom - view->state().bounds.top, client.bottom);
    }
}

// A game that declares itself DPI aware opens an 800 x 600 window of real pixels; the
// launcher's process, as its shell leaves it, measures it so and takes it as the game's.
// Windows shows an unaware process that window shrunk by the scale (400 x 300 at 200 %, never
// taken); Wine shows every process real pixels, so here the test holds the search to them.
TEST_F(ScaledDisplay, TheSearchTakesAnAwareGamesWindowAtItsRealSize) {
    const test_support::os::TestFolder folder("dpi-game");
    fs::copy_file(FAKE_GAME_CLIENT, folder / "otclient.exe");
    std::ofstream(folder / "fake-client.txt") << "aware-window 800 600 0\n";
    std::wstring command = L"\"" + (folder / "otclient.exe").wstring() + L"\"";
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               folder.path().wstring().c_str(), &start, &started));
    const auto found = [&] {
        murven::WindowProbe probe{started.dwProcessId, false};
        platform::os::open_window_search()->for_each_top_level_window(
            [&](const platform::os::TopLevelWindow& window) {
                return murven::find_game_window(window, probe);
            });
        return probe.found;
    };
    EXPECT_TRUE(standin::pump_until(found, 10000));
    TerminateProcess(started.hProcess, 0);
    WaitForSingleObject(started.hProcess, 10000);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
}

// The value of the display's DPI in the registry, or nothing where it is not set.
std::optional<DWORD> stored_dpi() {
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, desktop_key, dpi_value, RRF_RT_REG_DWORD, nullptr, &value,
                     &size) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

bool store_dpi(std::optional<DWORD> dpi) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, desktop_key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const LSTATUS status = dpi ? RegSetValueExW(key, dpi_value, 0, REG_DWORD,
                                                reinterpret_cast<const BYTE*>(&*dpi), sizeof *dpi)
                               : RegDeleteValueW(key, dpi_value);
    RegCloseKey(key);
    return status == ERROR_SUCCESS || (!dpi && status == ERROR_FILE_NOT_FOUND);
}

// Runs this program's tests in a child started at `dpi`; the registry holds that DPI only
// until the child has read it, so that other programs of the session start as before.
int run_at_dpi(DWORD dpi, int argc, wchar_t** argv) {
    const std::optional<DWORD> before = stored_dpi();
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (ready == nullptr || !SetHandleInformation(ready, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
        return 2;
    SetEnvironmentVariableW(expected_dpi_variable, std::to_wstring(dpi).c_str());
    SetEnvironmentVariableW(ready_variable,
                            std::to_wstring(reinterpret_cast<std::uintptr_t>(ready)).c_str());
    std::wstring command = L"\"" + std::wstring(argv[0]) + L"\"";
    for (int i = 2; i < argc; ++i)
        command += L" \"" + std::wstring(argv[i]) + L"\"";
    if (!store_dpi(dpi))
        return 2;
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION child{};
    const BOOL created = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &start, &child);
    if (created) {
        const HANDLE either[] = {ready, child.hProcess};
        WaitForMultipleObjects(2, either, FALSE, 60000);
    }
    store_dpi(before);
    if (!created)
        return 2;
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 2;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return static_cast<int>(code);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc > 1 && std::wstring_view(argv[1]).starts_with(L"--at-dpi="))
        return run_at_dpi(static_cast<DWORD>(std::wcstoul(argv[1] + 9, nullptr, 10)), argc, argv);
    // The system reads the DPI once, at the first question; from then on the registry may
    // change back.
    GetDpiForSystem();
    if (const auto ready = variable(ready_variable))
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the event's handle, inherited.
        SetEvent(reinterpret_cast<HANDLE>(
            static_cast<std::uintptr_t>(std::wcstoull(ready->c_str(), nullptr, 10))));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
