// The WebKitGTK backend's answers to the window facility's questions, as typed values in
// physical pixels; the core writes them as JSON.
#include "platform/webshell/gtk/backend_gtk.h"

namespace webshell::gtk {
namespace {

GdkWindowState state_of(const NativeWindow& window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window.window));
    return gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

Point scaled(int x, int y, int scale) {
    return {std::int64_t{x} * scale, std::int64_t{y} * scale};
}

Extent scaled_extent(int width, int height, int scale) {
    return {std::int64_t{width} * scale, std::int64_t{height} * scale};
}

std::optional<Monitor> monitor_of(GdkMonitor* monitor) {
    if (monitor == nullptr)
        return std::nullopt;
    GdkRectangle geometry;
    GdkRectangle work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    Monitor out;
    if (const char* model = gdk_monitor_get_model(monitor))
        out.name = model;
    out.position = scaled(geometry.x, geometry.y, scale);
    out.size = scaled_extent(geometry.width, geometry.height, scale);
    out.work_area_position = scaled(work.x, work.y, scale);
    out.work_area_size = scaled_extent(work.width, work.height, scale);
    out.scale_factor = scale;
    return out;
}

} // namespace

std::optional<WindowFacts> GtkBackend::window_facts(std::string_view label) {
    NativeWindow* window = find_window(label);
    if (window == nullptr)
        return std::nullopt;
    GtkWidget* widget = GTK_WIDGET(window->window);
    const int scale = gtk_widget_get_scale_factor(widget);
    WindowFacts facts;
    facts.scale_factor = scale;
    GdkRectangle frame{};
    int x = 0;
    int y = 0;
    if (GdkWindow* gdk = gtk_widget_get_window(widget)) {
        gdk_window_get_origin(gdk, &x, &y);
        gdk_window_get_frame_extents(gdk, &frame);
    }
    facts.inner_position = scaled(x, y, scale);
    facts.outer_position = scaled(frame.x, frame.y, scale);
    facts.outer_size = scaled_extent(frame.width, frame.height, scale);
    GtkAllocation area;
    gtk_widget_get_allocation(GTK_WIDGET(window->view), &area);
    facts.inner_size = scaled_extent(area.width, area.height, scale);
    facts.webview_position = scaled(area.x, area.y, scale);
    const char* title = gtk_window_get_title(window->window);
    facts.title = title != nullptr ? title : "";
    const GdkWindowState state = state_of(*window);
    facts.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    facts.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    facts.maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    facts.focused = gtk_window_is_active(window->window);
    facts.decorated = gtk_window_get_decorated(window->window);
    facts.resizable = gtk_window_get_resizable(window->window);
    facts.visible = gtk_widget_get_visible(widget);
    facts.enabled = gtk_widget_get_sensitive(widget);
    return facts;
}

std::optional<Monitor> GtkBackend::window_monitor(std::string_view label) {
    NativeWindow* window = find_window(label);
    GdkWindow* gdk =
        window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window->window)) : nullptr;
    if (gdk == nullptr)
        return std::nullopt;
    return monitor_of(gdk_display_get_monitor_at_window(gdk_display_get_default(), gdk));
}

std::optional<Monitor> GtkBackend::primary_monitor() {
    return monitor_of(gdk_display_get_primary_monitor(gdk_display_get_default()));
}

std::optional<Monitor> GtkBackend::monitor_at(Point point) {
    // The point is in physical pixels, like every answer of the facility, and GDK's monitors
    // are in logical ones, each with its own scale: the monitor is the one whose physical
    // rectangle holds the point, and there is none off every monitor, as on Windows.
    for (Monitor& monitor : monitors()) {
        if (point.x >= monitor.position.x && point.y >= monitor.position.y &&
            point.x < monitor.position.x + monitor.size.width &&
            point.y < monitor.position.y + monitor.size.height)
            return std::move(monitor);
    }
    return std::nullopt;
}

std::vector<Monitor> GtkBackend::monitors() {
    GdkDisplay* display = gdk_display_get_default();
    std::vector<Monitor> out;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        if (auto monitor = monitor_of(gdk_display_get_monitor(display, i)))
            out.push_back(std::move(*monitor));
    }
    return out;
}

Point GtkBackend::cursor_position() {
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // In logical pixels: physical ones at the scale of the monitor under the pointer.
    GdkMonitor* under = gdk_display_get_monitor_at_point(display, x, y);
    return scaled(x, y, under != nullptr ? gdk_monitor_get_scale_factor(under) : 1);
}

Theme GtkBackend::theme() {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark ? Theme::dark : Theme::light;
}

} // namespace webshell::gtk
