// The WebView2 backend's decisions that need no running web view: the Win32 styles of a
// window, its size and place, the engine's command line, which requests the page protocol
// serves and how a response is written, what the injected script is wrapped in, which
// context-menu entries stay, and the editing commands. Plain functions, so that tests run them
// without a web-view runtime.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

#include "platform/webshell/core/backend.h"
#include "platform/webshell/core/page_protocol.h"
#include "platform/webshell/core/window_settings.h"

namespace webshell::webview2 {

struct WindowStyle {
    DWORD style = 0;
    DWORD ex_style = 0;
    // The client area takes the whole window (WM_NCCALCSIZE answers 0): a window without
    // decorations that keeps the system shadow, which the desktop compositor draws only
    // around a window that has a frame.
    bool client_covers_frame = false;
    // The compositor draws its shadow once the frame reaches 1 pixel into the client area.
    bool compositor_shadow = false;
    // The compositor blends the window with what lies behind it by its pixels' alpha.
    bool alpha_blended = false;
};

WindowStyle window_style(const WindowSettings& settings);

// `logical` pixels at `dpi` (96 is a scale of 1) in whole physical pixels.
std::int64_t physical_pixels(double logical, unsigned dpi);

// `size` in whole physical pixels at `from_dpi` as large again at `to_dpi`: a window that the
// user may have resized keeps its logical size on a monitor of another scale.
Extent rescaled(Extent size, unsigned from_dpi, unsigned to_dpi);

// Where a window of `outer` size stands when it is centred in the work area.
Point centred_origin(Point work_position, Extent work_size, Extent outer);

// The engine's extra command line: its resolver answers "not found" for the IPC loopback
// host. Left alone, the engine resolves every ".localhost" name to the loopback interface,
// where any local program may listen, and a request it sends without asking the
// web-resource handler would reach that program.
std::string browser_arguments();

// What to do with a request that a web view is about to send.
struct RequestRoute {
    enum class Kind {
        // The page protocol answers it from `host` and `path`.
        page,
        // Left to the engine, unanswered: the engine holds it to the page's content-security
        // policy and fetches only what that admits (the images of the update server and of
        // the game's web site), as it does inline data, blobs and about: documents.
        engine,
        // Addressed to the IPC loopback host, whatever the scheme, or malformed: it gets the
        // refusal response and never reaches the network. The pages' policy names that host,
        // so the engine alone would let it through to whatever listens on the loopback.
        refused,
    };
    Kind kind = Kind::refused;
    std::string host;
    // Still percent-encoded, without query or fragment.
    std::string path;
};

RequestRoute route_request(std::string_view uri);

// The parts of a response as the web view's CreateWebResourceResponse takes them.
struct ResponseHead {
    int status = 200;
    std::string reason;
    // "Name: value" lines separated by CR LF.
    std::string headers;
};

ResponseHead response_head(const PageResponse& response);
// The answer to a request that is refused, or to the page protocol's unknown hosts.
ResponseHead refusal_head();

// The injected script as it is added to every document of a web view: the engine runs
// such scripts in every frame of every origin, so `script` is guarded to run only in the
// top frame of a page the page protocol served.
std::string document_script(std::string_view script);

// The expression for the function that posts one string to the shell.
std::string post_function();

// One entry of the engine's own context menu.
struct MenuEntry {
    std::string name;
    bool separator = false;
};

// Which entries stay: editing text (and inspecting, where the inspector is on). Navigating
// back, forward and reloading, saving and printing would take the page away or start it
// over. Separators stay only between kept entries. Returns one flag per entry.
std::vector<bool> kept_menu_entries(const std::vector<MenuEntry>& entries, bool devtools);

// The parameters of the engine's protocol call (Input.dispatchKeyEvent) that runs an
// editing command in the focused element, as the keyboard shortcut would.
std::string editing_key_event(EditingCommand command);

// The system's choice of a light or dark theme for apps, from the registry value
// AppsUseLightTheme (nothing: the value is missing, as before the choice existed).
Theme theme_from_registry(std::optional<DWORD> apps_use_light_theme);

} // namespace webshell::webview2
