// Telling a window's page that it is hidden while other windows cover it. Under a compositing
// window manager the X server reports every window as unobscured, so the web view would go
// on drawing a page nobody sees; the shell works it out from the stacking order instead.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include "platform/webshell/core/occlusion.h"
#include "platform/webshell/gtk/backend_gtk.h"

namespace webshell::gtk {
namespace {

GdkFilterReturn root_event(GdkXEvent* native, GdkEvent*, gpointer data) {
    switch (static_cast<XEvent*>(native)->type) {
    case ConfigureNotify:
    case MapNotify:
    case UnmapNotify:
    case CirculateNotify:
    case DestroyNotify:
    case ReparentNotify:
        static_cast<GtkBackend*>(data)->schedule_occlusion_check();
        break;
    default:
        break;
    }
    return GDK_FILTER_CONTINUE;
}

// The list XQueryTree makes.
using XChildren = platform::Handle<Window, XFree>;

// Whether the toplevel `window` is entirely behind the viewable windows stacked above it.
bool covered_on_screen(GdkWindow* window) {
    Display* display = GDK_WINDOW_XDISPLAY(window);
    const Window ours = GDK_WINDOW_XID(window);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // The child of the root that holds the window: the window manager's frame, if any.
    Window top = ours;
    while (XQueryTree(display, top, &root, &parent, &children, &count) != 0) {
        const XChildren unused(children);
        if (parent == root || parent == 0)
            break;
        top = parent;
    }
    int x = 0;
    int y = 0;
    Window child = 0;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, ours, &attributes) == 0 ||
        XTranslateCoordinates(display, ours, root, 0, 0, &x, &y, &child) == 0)
        return false;
    const ScreenRect rect{x, y, attributes.width, attributes.height};

    if (XQueryTree(display, root, &root, &parent, &children, &count) == 0)
        return false;
    const XChildren owned(children);
    std::vector<ScreenRect> above;
    bool past_ours = false;
    // Bottom to top: what comes after our frame lies above it.
    for (unsigned i = 0; i < count; ++i) {
        if (children[i] == top) {
            past_ours = true;
            continue;
        }
        XWindowAttributes other{};
        if (!past_ours || XGetWindowAttributes(display, children[i], &other) == 0)
            continue;
        if (other.map_state != IsViewable || other.c_class != InputOutput)
            continue;
        above.push_back({other.x, other.y, other.width + 2L * other.border_width,
                         other.height + 2L * other.border_width});
    }
    return past_ours && fully_covered(rect, above);
}

} // namespace

void GtkBackend::watch_stacking() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display))
        return;
    GdkWindow* root = gdk_get_default_root_window();
    gdk_window_set_events(root, GdkEventMask(gdk_window_get_events(root) | GDK_SUBSTRUCTURE_MASK));
    gdk_window_add_filter(root, &root_event, this);
}

void GtkBackend::schedule_occlusion_check() {
    if (m_occlusion_check)
        return;
    m_occlusion_check.reset(g_timeout_add(
        100,
        [](gpointer data) -> gboolean {
            auto* backend = static_cast<GtkBackend*>(data);
            // The source ends with this call; it is not to be removed again.
            static_cast<void>(backend->m_occlusion_check.take());
            backend->check_occlusion();
            return G_SOURCE_REMOVE;
        },
        this));
}

void GtkBackend::check_occlusion() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display))
        return;
    for (const auto& [label, window] : m_windows) {
        GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window->window));
        bool covered = false;
        if (native != nullptr && gtk_widget_get_mapped(GTK_WIDGET(window->window))) {
            // Windows come and go while we look; an error about one that went is no error.
            gdk_x11_display_error_trap_push(display);
            covered = covered_on_screen(native);
            gdk_x11_display_error_trap_pop_ignored(display);
        }
        if (covered == window->covered)
            continue;
        window->covered = covered;
        // Unmapped, the web view tells its page that it is hidden: the page stops drawing,
        // while the window keeps its size and place.
        gtk_widget_set_child_visible(GTK_WIDGET(window->view), !covered);
    }
}

} // namespace webshell::gtk
