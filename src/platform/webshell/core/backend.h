// What a web-view backend implements: everything the shell cannot do without one platform's
// window toolkit and web engine, and nothing more.
//
// The portable core (shell.h) makes every decision. It reads and routes the pages' messages,
// checks the run's key and whether a page is one the shell served, drops answers meant for a
// page that has since been replaced, writes every script and JSON text a page receives,
// answers the page protocol, restarts a crashed page and quits when the last window goes. A
// backend only carries out what it is told and reports what happens.
//
// To add a backend (webshell/gtk/ is the WebKitGTK one):
//   1. Derive from `Backend` in webshell/<name>/ and fill in every hook below. Windows are
//      named by their label everywhere; the backend keeps its native window and web view by
//      label and ignores a label it does not know (the window may have just gone).
//   2. Define `make_backend()`: it initialises the toolkit on the calling thread, which
//      becomes the main thread. The backend's library also builds ../core/application.cpp
//      (Builder and Application, portable, but calling make_backend()); see gtk/CMakeLists.txt.
//   3. Report to the `BackendEvents` that `start()` hands over, at the moments each of its
//      members names. Their texts and answers are the core's; the backend passes them on.
//   4. Keep every web view on the shell's pages: a frame navigates only where
//      navigation_allowed() says, a page asking for a new window gets none, and no request
//      reaches the IPC loopback host (see page_protocol.h).
// Every hook is called on the main thread, except `post` and `is_main_thread`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/expected.h"
#include "platform/webshell/core/context.h"
#include "platform/webshell/core/page_protocol.h"
#include "platform/webshell/core/window_settings.h"
#include "platform/webshell/facilities/images.h"
#include "platform/webshell/facilities/menus.h"

namespace webshell {

// Physical pixels (logical pixels times the scale factor), as the window facility answers.
struct Point {
    std::int64_t x = 0;
    std::int64_t y = 0;
    bool operator==(const Point&) const = default;
};

struct Extent {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const Extent&) const = default;
};

struct Monitor {
    // The model name, when the system knows one.
    std::optional<std::string> name;
    Point position;
    Extent size;
    Point work_area_position;
    Extent work_area_size;
    double scale_factor = 1.0;
};

enum class Theme { light, dark };

// What the window facility's queries read, in physical pixels. A window that is not shown
// yet reports zeros for what only a shown window has.
struct WindowFacts {
    double scale_factor = 1.0;
    // The web view's area: where the page starts on the screen, and its size.
    Point inner_position;
    Extent inner_size;
    // The window with its frame.
    Point outer_position;
    Extent outer_size;
    // The web view's place inside the window.
    Point webview_position;
    std::string title;
    bool fullscreen = false;
    bool minimized = false;
    bool maximized = false;
    bool focused = false;
    bool decorated = true;
    bool resizable = true;
    bool visible = false;
    bool enabled = true;
};

// Operations on one window that answer nothing.
enum class WindowAction {
    show,
    hide,
    // As if the user asked: a window that is not closable stays.
    close,
    // At once, whatever the settings say.
    destroy,
    minimize,
    unminimize,
    maximize,
    unmaximize,
    center,
    // Opens the web inspector in a window of its own, or closes it when open.
    toggle_inspector,
};

// Editing commands a menu item can send to a web view.
enum class EditingCommand { undo, redo, cut, copy, paste, select_all };

// What the core hands a backend when it starts.
struct BackendSetup {
    // The application identifier: names the engine's data folder.
    std::string identifier;
    // Injected at document start into the top frame of every page the page protocol serves
    // (never into another origin's frame: it carries the run's key). Empty: nothing.
    std::string script;
    std::optional<Icon> window_icon;
};

// What happens in the backend, reported to the core on the main thread.
class BackendEvents {
public:
    // The injected script of window `label` posted `message` (see ipc.h).
    virtual void page_message(std::string_view label, std::string_view message) = 0;
    // Window `label` committed a new page at `url`: answers and listeners of the old page go.
    virtual void page_committed(std::string_view label, std::string_view url) = 0;
    // The engine's process behind window `label` ended without being asked to.
    virtual void page_process_ended(std::string_view label) = 0;
    // Window `label` is gone, whoever closed it; the backend has forgotten it.
    virtual void window_destroyed(std::string_view label) = 0;
    // A request of the page protocol for `host` and `path` (still percent-encoded);
    // nothing: refuse it as an unknown host.
    virtual std::optional<PageResponse> page_request(std::string_view host,
                                                     std::string_view path) = 0;
    // The user chose `item` in a native menu of window `label`.
    virtual void menu_item_chosen(std::string_view label, MenuNode& item) = 0;

protected:
    ~BackendEvents() = default;
};

class Backend {
public:
    virtual ~Backend() = default;

    // A JavaScript expression for the function that posts one string from a page to
    // BackendEvents::page_message, or a false value in a page where that channel is missing.
    // The injected script takes it before any page script runs.
    virtual std::string post_function() const = 0;

    // The engine's data folder, the page protocol and the injected script; `events` outlives
    // the backend. A failure is the shell's diagnostic text.
    virtual platform::Expected<void, std::string> start(BackendEvents& events,
                                                        const BackendSetup& setup) = 0;

    // The main loop: `run` returns once `quit` was called. `post` queues `work` on it from
    // any thread without waiting; `is_main_thread` says whether the caller is the loop's
    // thread.
    virtual void run() = 0;
    virtual void quit() = 0;
    virtual void post(std::function<void()> work) = 0;
    virtual bool is_main_thread() const = 0;

    // Builds window `settings.label` with its web view, as the settings say, and loads
    // `url` into it. The core has checked the label and size.
    virtual platform::Expected<void, std::string> create_window(const WindowSettings& settings,
                                                                std::string_view url) = 0;
    virtual void load(std::string_view label, std::string_view url) = 0;
    // Runs `script` in the page of window `label`; its result is dropped.
    virtual void evaluate(std::string_view label, std::string_view script) = 0;

    virtual void act(std::string_view label, WindowAction action) = 0;
    virtual void set_title(std::string_view label, std::string_view title) = 0;
    // Moves the window with the pointer while the left button that was pressed last in its
    // web view stays down; refused (with the page's text) when there is no such press.
    virtual platform::Expected<void, std::string> start_dragging(std::string_view label) = 0;
    virtual void edit(std::string_view label, EditingCommand command) = 0;

    // Typed answers; the core writes their JSON.
    virtual std::optional<WindowFacts> window_facts(std::string_view label) = 0;
    virtual std::optional<Monitor> window_monitor(std::string_view label) = 0;
    virtual std::optional<Monitor> primary_monitor() = 0;
    virtual std::optional<Monitor> monitor_at(Point point) = 0;
    virtual std::vector<Monitor> monitors() = 0;
    virtual Point cursor_position() = 0;
    virtual Theme theme() = 0;

    // Turns the bytes of an image file into pixels (see images.h).
    virtual platform::Expected<Image, std::string>
    decode_image(std::span<const std::uint8_t> bytes) = 0;

    // The native side of the menu facility (see menus.h); chosen items go to
    // BackendEvents::menu_item_chosen.
    virtual MenuHooks menu_hooks() = 0;
};

// The backend this build was made with; initialises its toolkit on the calling thread.
// Fails with the shell's diagnostic text, e.g. when no display can be reached.
platform::Expected<std::unique_ptr<Backend>, std::string> make_backend();

// Readies the process for this build's backend before anything of the program reads the
// display; a builder calls it when it is made. The Windows backend makes the process DPI aware
// here, so that what the configuration reads meanwhile (the icon size for the default window
// icon) is in real pixels too. The GTK backend needs nothing.
void prepare_process();

} // namespace webshell
