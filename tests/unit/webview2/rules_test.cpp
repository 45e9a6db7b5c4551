#include <gtest/gtest.h>

#include "app/app_context.h"
#include "launch/play.h"
#include "platform/webshell/core/spellings.h"
#include "platform/webshell/webview2/rules.h"

namespace webshell::webview2 {
namespace {

// The launcher's own two windows, as the program configures them.
WindowSettings launcher_window() {
    return murven::main_window_settings();
}

WindowSettings splash_window() {
    return murven::splash_window_settings();
}

TEST(WindowStyle, LauncherWindowIsFramelessWithTheShadowAndCannotGrow) {
    const WindowStyle style = window_style(launcher_window());
    EXPECT_EQ(style.style, DWORD{WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX});
    EXPECT_EQ(style.ex_style, DWORD{0});
    EXPECT_TRUE(style.client_covers_frame);
    EXPECT_TRUE(style.compositor_shadow);
    EXPECT_FALSE(style.alpha_blended);
}

TEST(WindowStyle, SplashIsAClearPopupOnTopWithoutTaskbarButtonOrShadow) {
    const WindowStyle style = window_style(splash_window());
    EXPECT_EQ(style.style & (WS_POPUP | WS_CAPTION | WS_THICKFRAME), DWORD{WS_POPUP});
    EXPECT_EQ(style.ex_style, DWORD{WS_EX_TOPMOST | WS_EX_TOOLWINDOW});
    EXPECT_FALSE(style.client_covers_frame);
    EXPECT_FALSE(style.compositor_shadow);
    EXPECT_TRUE(style.alpha_blended);
}

TEST(WindowStyle, SwitchesMapToTheirStyleBits) {
    struct Case {
        const char* name;
        void (*change)(WindowSettings&);
        DWORD style_set;
        DWORD style_clear;
        DWORD ex_set;
    };
    const Case cases[] = {
        {"defaults: a normal framed window", [](WindowSettings&) {}, WS_OVERLAPPEDWINDOW, WS_POPUP,
         0},
        {"not resizable: no sizing border, no maximize box",
         [](WindowSettings& s) { s.resizable = false; }, WS_CAPTION | WS_MINIMIZEBOX,
         WS_THICKFRAME | WS_MAXIMIZEBOX, 0},
        {"not maximizable", [](WindowSettings& s) { s.maximizable = false; }, WS_THICKFRAME,
         WS_MAXIMIZEBOX, 0},
        {"not minimizable", [](WindowSettings& s) { s.minimizable = false; }, WS_MAXIMIZEBOX,
         WS_MINIMIZEBOX, 0},
        {"not focusable", [](WindowSettings& s) { s.focusable = false; }, 0, 0, WS_EX_NOACTIVATE},
        {"frameless without shadow, not resizable",
         [](WindowSettings& s) {
             s.decorations = false;
             s.shadow = false;
             s.resizable = false;
         },
         WS_POPUP, WS_CAPTION | WS_THICKFRAME, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowSettings settings;
        c.change(settings);
        const WindowStyle style = window_style(settings);
        EXPECT_EQ(style.style & c.style_set, c.style_set);
        EXPECT_EQ(style.style & c.style_clear, DWORD{0});
        EXPECT_EQ(style.ex_style, c.ex_set);
    }
}

TEST(WindowGeometry, LogicalPixelsScaleWithTheDpi) {
    EXPECT_EQ(physical_pixels(1080.0, 96), 1080);
    EXPECT_EQ(physical_pixels(640.0, 96), 640);
    EXPECT_EQ(physical_pixels(1080.0, 144), 1620);
    EXPECT_EQ(physical_pixels(640.0, 144), 960);
    EXPECT_EQ(physical_pixels(520.0, 120), 650);
    EXPECT_EQ(physical_pixels(100.5, 96), 101);
}

// A window moving to a monitor of another scale keeps its logical size, whatever size the
// user gave it; a DPI of 0 (nothing known) leaves it as it is.
TEST(WindowGeometry, AMoveToAnotherScaleKeepsTheLogicalSize) {
    struct Case {
        Extent size;
        unsigned from_dpi;
        unsigned to_dpi;
        Extent expected;
    };
    const Case cases[] = {
        {{1080, 640}, 96, 144, {1620, 960}},  {{1620, 960}, 144, 96, {1080, 640}},
        {{1080, 640}, 96, 192, {2160, 1280}}, {{2160, 1280}, 192, 144, {1620, 960}},
        {{101, 33}, 96, 144, {152, 50}},      {{1080, 640}, 0, 144, {1080, 640}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width << "x" << c.size.height << " from "
                                        << c.from_dpi << " to " << c.to_dpi);
        EXPECT_EQ(rescaled(c.size, c.from_dpi, c.to_dpi), c.expected);
    }
}

TEST(WindowGeometry, CentredInTheWorkArea) {
    struct Case {
        Point work_position;
        Extent work_size;
        Extent outer;
        Point expected;
    };
    const Case cases[] = {
        {{0, 0}, {1920, 1040}, {1080, 640}, {420, 200}},
        {{0, 0}, {1920, 1040}, {520, 420}, {700, 310}},
        // A monitor left of and above the primary one.
        {{-1920, -200}, {1920, 1080}, {1080, 640}, {-1500, 20}},
        // Odd remainders round down, whichever way the window overhangs.
        {{0, 0}, {1001, 701}, {100, 100}, {450, 300}},
        {{0, 0}, {800, 600}, {1081, 641}, {-141, -21}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.work_size.width << "x" << c.work_size.height << " at "
                                        << c.work_position.x << "," << c.work_position.y);
        EXPECT_EQ(centred_origin(c.work_position, c.work_size, c.outer), c.expected);
    }
}

TEST(RequestRoute, ThePageProtocolIsServedTheIpcHostRefusedAndTheRestLeftToTheEngine) {
    using Kind = RequestRoute::Kind;
    struct Case {
        const char* uri;
        Kind kind;
        const char* host;
        const char* path;
    };
    const Case cases[] = {
        {"webshell://localhost/", Kind::page, "localhost", "/"},
        {"webshell://localhost", Kind::page, "localhost", ""},
        {"webshell://localhost/index.html", Kind::page, "localhost", "/index.html"},
        {"webshell://localhost/img/a%20b.webp?v=2#top", Kind::page, "localhost", "/img/a%20b.webp"},
        {"webshell://localhost?x", Kind::page, "localhost", ""},
        {"WebShell://localhost/splash", Kind::page, "localhost", "/splash"},
        // Another host of the scheme: the core refuses it as unknown.
        {"webshell://elsewhere/index.html", Kind::page, "elsewhere", "/index.html"},
        {"webshell:index.html", Kind::refused, "", ""},
        // The IPC host, however it is spelled, by any scheme.
        {"http://ipc.webshell.localhost/call", Kind::refused, "", ""},
        {"http://ipc.webshell.localhost", Kind::refused, "", ""},
        {"https://ipc.webshell.localhost/", Kind::refused, "", ""},
        {"ws://ipc.webshell.localhost/", Kind::refused, "", ""},
        {"HTTP://IPC.WebShell.LocalHost/call", Kind::refused, "", ""},
        {"http://ipc.webshell.localhost./", Kind::refused, "", ""},
        {"http://ipc.webshell.localhost:8080/", Kind::refused, "", ""},
        {"http://user:secret@ipc.webshell.localhost/", Kind::refused, "", ""},
        {"http://example.com@ipc.webshell.localhost/", Kind::refused, "", ""},
        {"http://ipc%2Ewebshell.localhost/", Kind::refused, "", ""},
        {"http://a.ipc.webshell.localhost/", Kind::refused, "", ""},
        {"http://ipc.webshell.localhost?x", Kind::refused, "", ""},
        // Malformed.
        {"", Kind::refused, "", ""},
        {"localhost", Kind::refused, "", ""},
        {":x", Kind::refused, "", ""},
        // Everything else is the engine's, under the page's policy: the update server's and
        // the web site's images, and what the policy refuses (other hosts, plain HTTP, files).
        {"https://update.murven.com.br/news/1.webp", Kind::engine, "", ""},
        {"https://murven.com.br/img/news.png", Kind::engine, "", ""},
        {"https://example.org/news.json", Kind::engine, "", ""},
        {"http://127.0.0.1:8080/", Kind::engine, "", ""},
        {"http://localhost/", Kind::engine, "", ""},
        {"http://ipc.webshell.localhost.example.com/", Kind::engine, "", ""},
        {"http://xipc.webshell.localhost/", Kind::engine, "", ""},
        {"http://ipc.webshell.localhost@example.com/", Kind::engine, "", ""},
        {"https://example.com/?to=http://ipc.webshell.localhost/", Kind::engine, "", ""},
        {"http://[::1]:8080/", Kind::engine, "", ""},
        {"ipc://localhost/call", Kind::engine, "", ""},
        {"file:///C:/Windows/win.ini", Kind::engine, "", ""},
        {"data:image/png;base64,iVBORw0KGgo=", Kind::engine, "", ""},
        {"blob:webshell://localhost/5b1f", Kind::engine, "", ""},
        {"about:srcdoc", Kind::engine, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        const RequestRoute route = route_request(c.uri);
        EXPECT_EQ(route.kind, c.kind);
        EXPECT_EQ(route.host, c.host);
        EXPECT_EQ(route.path, c.path);
    }
}

TEST(BrowserArguments, TheIpcHostResolvesToNothing) {
    // The engine's own syntax: one rule, quoted, for the host the pages' policy names.
    EXPECT_EQ(browser_arguments(),
              "--host-resolver-rules=\"MAP ipc.webshell.localhost ~NOTFOUND\"");
    EXPECT_EQ(std::string("http://") + ipc_loopback_host, ipc_loopback_origin);
}

TEST(ResponseHead, PagesCarryTheirPolicyAndOtherAssetsNone) {
    PageResponse page;
    page.media_type = "text/html";
    page.content_security_policy = "default-src 'self'; script-src 'self' 'sha256-x'";
    const ResponseHead page_head = response_head(page);
    EXPECT_EQ(page_head.status, 200);
    EXPECT_EQ(page_head.reason, "OK");
    EXPECT_EQ(page_head.headers, "Content-Type: text/html\r\n"
                                 "Content-Security-Policy: default-src 'self'; script-src 'self' "
                                 "'sha256-x'");

    PageResponse font;
    font.media_type = "font/woff2";
    EXPECT_EQ(response_head(font).headers, "Content-Type: font/woff2");

    PageResponse missing;
    missing.status = 404;
    missing.media_type = "text/plain";
    const ResponseHead missing_head = response_head(missing);
    EXPECT_EQ(missing_head.status, 404);
    EXPECT_EQ(missing_head.reason, "Not Found");

    const ResponseHead refused = refusal_head();
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.reason, "Forbidden");
    EXPECT_EQ(refused.headers, "");
}

TEST(DocumentScript, RunsOnlyInTheTopFrameOfThePageProtocolsPages) {
    EXPECT_EQ(document_script(""), "");
    const std::string script = document_script("setup();");
    EXPECT_EQ(script, "if (window === window.top && location.protocol === \"" +
                          std::string(page_scheme) + ":\" && location.host === \"" +
                          std::string(page_host) + "\") {\nsetup();\n}\n");
}

TEST(ContextMenu, OnlyEditingStaysAndSeparatorsOnlyBetweenKeptGroups) {
    const std::vector<MenuEntry> page_menu = {
        {"back", false},   {"forward", false}, {"reload", false}, {"", true},
        {"saveAs", false}, {"print", false},   {"", true},        {"inspectElement", false}};
    EXPECT_EQ(kept_menu_entries(page_menu, false), std::vector<bool>(8, false));
    EXPECT_EQ(kept_menu_entries(page_menu, true),
              (std::vector<bool>{false, false, false, false, false, false, false, true}));

    const std::vector<MenuEntry> field_menu = {{"emoji", false},
                                               {"", true},
                                               {"undo", false},
                                               {"redo", false},
                                               {"", true},
                                               {"cut", false},
                                               {"copy", false},
                                               {"paste", false},
                                               {"pasteAndMatchStyle", false},
                                               {"selectAll", false},
                                               {"", true},
                                               {"spellCheck", false},
                                               {"", true},
                                               {"inspectElement", false}};
    EXPECT_EQ(kept_menu_entries(field_menu, false),
              (std::vector<bool>{false, false, true, true, true, true, true, true, true, true,
                                 false, false, false, false}));
    EXPECT_EQ(kept_menu_entries(field_menu, true),
              (std::vector<bool>{false, false, true, true, true, true, true, true, true, true, true,
                                 false, false, true}));
}

TEST(EditingCommands, EachRunsItsEditorCommand) {
    const std::pair<EditingCommand, std::string> cases[] = {
        {EditingCommand::undo, "undo"},   {EditingCommand::redo, "redo"},
        {EditingCommand::cut, "cut"},     {EditingCommand::copy, "copy"},
        {EditingCommand::paste, "paste"}, {EditingCommand::select_all, "selectAll"},
    };
    for (const auto& [command, name] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(editing_key_event(command),
                  R"({"type":"rawKeyDown","commands":[")" + name + R"("]})");
    }
}

TEST(Theme, DarkOnlyWhenAppsAreAskedForIt) {
    EXPECT_EQ(theme_from_registry(std::nullopt), Theme::light);
    EXPECT_EQ(theme_from_registry(DWORD{1}), Theme::light);
    EXPECT_EQ(theme_from_registry(DWORD{0}), Theme::dark);
}

} // namespace
} // namespace webshell::webview2
