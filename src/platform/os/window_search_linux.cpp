#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/base/handle.h"
#include "platform/os/window_search.h"

// Last: Xlib's headers define macros (None, Success, Status) that other headers may use as
// names. Xlibint.h declares the per-connection error hook.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>

namespace platform::os {
namespace {

// Errors of our requests are expected: any window may be destroyed between the moment the
// tree is read and the moment it is asked about. Xlib hands errors to one process-wide
// handler (whose default ends the process, and which GDK owns in the launcher), so this
// connection registers an extension hook that answers for every error of a request with a
// reply on it alone: the call then just fails.
int swallow_error(Display*, xError*, XExtCodes*, int* code) {
    *code = 0;
    return 1;
}

// One connection to the X server; a copy would close it twice.
using DisplayHandle = Handle<Display, XCloseDisplay>;

class DisplayConnection {
public:
    // The open connection, opening it when needed; nullptr without a display.
    Display* get() {
        if (m_display)
            return m_display.get();
        DisplayHandle display(XOpenDisplay(nullptr));
        if (!display)
            return nullptr;
        XExtCodes* codes = XAddExtension(display.get());
        if (codes == nullptr)
            return nullptr;
        XESetError(display.get(), codes->extension, &swallow_error);
        m_wm_state = XInternAtom(display.get(), "WM_STATE", False);
        m_wm_pid = XInternAtom(display.get(), "_NET_WM_PID", False);
        m_display = std::move(display);
        return m_display.get();
    }

    Atom wm_state() const { return m_wm_state; }
    Atom wm_pid() const { return m_wm_pid; }

private:
    DisplayHandle m_display;
    Atom m_wm_state = None;
    Atom m_wm_pid = None;
};

// What Xlib hands out for the caller to free.
using XFreeOnExit = Handle<void, XFree>;

bool has_property(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType,
                                          &type, &format, &items, &after, &data);
    XFreeOnExit owned(data);
    return status == Success && type != None;
}

std::vector<Window> children_of(Display* display, Window window) {
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
        return {};
    XFreeOnExit owned(children);
    return std::vector<Window>(children, children + count);
}

// How deep below a top-level window the program's window is looked for: window managers
// put it straight into their frame or into one or two wrappers of their own.
constexpr int client_search_depth = 3;

// The window that a top-level window stands for: itself when it carries the window
// manager's state (an unframed managed window) or no managed window lies below it (an
// override-redirect window: menus, tooltips, splash screens); else the first managed window
// found below it, level by level, which is the program's window inside a frame.
Window client_of(DisplayConnection& connection, Window top) {
    Display* display = connection.get();
    if (has_property(display, top, connection.wm_state()))
        return top;
    std::vector<Window> level{top};
    for (int depth = 0; depth < client_search_depth && !level.empty(); ++depth) {
        std::vector<Window> next;
        for (const Window window : level) {
            for (const Window child : children_of(display, window)) {
                if (has_property(display, child, connection.wm_state()))
                    return child;
                next.push_back(child);
            }
        }
        level = std::move(next);
    }
    return top;
}

class X11TopLevelWindow : public TopLevelWindow {
public:
    X11TopLevelWindow(DisplayConnection& connection, Window outer, Window client)
        : m_connection(connection), m_outer(outer), m_client(client) {}

    std::uint32_t process_id() const override {
        Display* display = m_connection.get();
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        const int status = XGetWindowProperty(display, m_client, m_connection.wm_pid(), 0, 1, False,
                                              XA_CARDINAL, &type, &format, &items, &after, &data);
        XFreeOnExit owned(data);
        if (status != Success || type != XA_CARDINAL || format != 32 || items < 1 ||
            data == nullptr)
            return 0;
        // Xlib hands 32-bit items over as longs.
        const unsigned long pid = *reinterpret_cast<const unsigned long*>(data);
        return pid <= UINT32_MAX ? static_cast<std::uint32_t>(pid) : 0;
    }

    bool visible() const override {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(m_connection.get(), m_client, &attributes) == 0)
            return false;
        // Viewable: mapped, and every window around it (the frame) mapped too.
        return attributes.map_state == IsViewable;
    }

    std::optional<WindowRect> outer_rect() const override {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(m_connection.get(), m_outer, &attributes) == 0)
            return std::nullopt;
        // A top-level window's position is relative to the root; the border lies outside
        // the width and height.
        const std::int64_t border = attributes.border_width;
        const std::int64_t width = attributes.width + 2 * border;
        const std::int64_t height = attributes.height + 2 * border;
        return WindowRect{attributes.x, attributes.y,
                          static_cast<std::int32_t>(attributes.x + width),
                          static_cast<std::int32_t>(attributes.y + height)};
    }

private:
    DisplayConnection& m_connection;
    Window m_outer;
    Window m_client;
};

class X11WindowSearch : public WindowSearch {
public:
    void for_each_top_level_window(const WindowVisitor& visit) override {
        Display* display = m_connection.get();
        if (display == nullptr)
            return;
        for (int screen = 0; screen < ScreenCount(display); ++screen) {
            const std::vector<Window> windows = children_of(display, RootWindow(display, screen));
            // The tree lists them bottom first.
            for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
                const X11TopLevelWindow window(m_connection, *it, client_of(m_connection, *it));
                if (!visit(window))
                    return;
            }
        }
    }

private:
    DisplayConnection m_connection;
};

} // namespace

std::unique_ptr<WindowSearch> open_window_search() {
    return std::make_unique<X11WindowSearch>();
}

} // namespace platform::os
