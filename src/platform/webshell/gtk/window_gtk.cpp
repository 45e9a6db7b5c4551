// The WebKitGTK backend's windows: building a window and its web view from the settings,
// the signals that report back to the core, and the window operations.
#include <cmath>
#include <cstdio>

#include "platform/webshell/core/page_protocol.h"
#include "platform/webshell/core/spellings.h"
#include "platform/webshell/gtk/backend_gtk.h"

namespace webshell::gtk {
namespace {

// How long a transparent window on a screen without a compositor waits before it shows (see
// GtkBackend::create_window): long enough for a window manager to take down a window hidden
// at the same time.
constexpr guint backdrop_delay_ms = 150;

// What a signal handler needs to find its window again; the window may be gone by then,
// so handlers look it up by label instead of holding a pointer to it.
struct SignalTarget {
    GtkBackend* backend;
    std::string label;
};

void free_target(gpointer data, GClosure*) {
    delete static_cast<SignalTarget*>(data);
}

template <class Handler>
void connect(gpointer instance, const char* signal, Handler handler, GtkBackend* backend,
             const std::string& label) {
    g_signal_connect_data(instance, signal, G_CALLBACK(handler), new SignalTarget{backend, label},
                          &free_target, GConnectFlags(0));
}

void message_received(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* target = static_cast<SignalTarget*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value))
        return;
    const GCharPtr text(jsc_value_to_string(value));
    target->backend->events().page_message(target->label, text.get());
}

void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    auto* target = static_cast<SignalTarget*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    target->backend->events().page_committed(target->label, uri != nullptr ? uri : "");
}

void web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                            gpointer data) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        return;
    auto* target = static_cast<SignalTarget*>(data);
    target->backend->events().page_process_ended(target->label);
}

// Every frame stays on the shell's pages; a page asking for a new window gets none.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri != nullptr && navigation_allowed(uri))
            return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    default:
        return FALSE;
    }
}

// The web view's own menu offers going back, forward, stopping and reloading, which take the
// page away or start it over. What is left is the editing of text (and, where the inspector
// is on, inspecting); a menu with nothing left is not shown.
gboolean context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                      gpointer) {
    const GListPtr items(g_list_copy(webkit_context_menu_get_items(menu)));
    bool previous_kept = false;
    for (GList* item = items.get(); item != nullptr; item = item->next) {
        auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
        const bool separator = webkit_context_menu_item_is_separator(entry);
        bool keep = false;
        if (separator) {
            keep = previous_kept;
        } else {
            switch (webkit_context_menu_item_get_stock_action(entry)) {
            case WEBKIT_CONTEXT_MENU_ACTION_CUT:
            case WEBKIT_CONTEXT_MENU_ACTION_COPY:
            case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
            case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
            case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
            case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
            case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
                keep = true;
                break;
            default:
                keep = false;
            }
        }
        if (!keep)
            webkit_context_menu_remove(menu, entry);
        previous_kept = keep && !separator;
    }
    // A separator left at the end separates nothing.
    while (GList* last = g_list_last(webkit_context_menu_get_items(menu))) {
        auto* entry = static_cast<WebKitContextMenuItem*>(last->data);
        if (!webkit_context_menu_item_is_separator(entry))
            break;
        webkit_context_menu_remove(menu, entry);
    }
    return webkit_context_menu_get_n_items(menu) == 0;
}

// Docked, the inspector would take room from the page inside the window's fixed size, or
// widen it; it keeps a window of its own.
gboolean inspector_attach(WebKitWebInspector*, gpointer) {
    return TRUE;
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* target = static_cast<SignalTarget*>(data);
    if (NativeWindow* window = target->backend->find_window(target->label))
        window->last_press.reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
    return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* target = static_cast<SignalTarget*>(data);
    NativeWindow* window = target->backend->find_window(target->label);
    // A window that is not closable ignores the request.
    return window != nullptr && !window->settings.closable;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* target = static_cast<SignalTarget*>(data);
    target->backend->on_window_destroyed(target->label);
}

void on_realize(GtkWidget* widget, gpointer data) {
    auto* target = static_cast<SignalTarget*>(data);
    NativeWindow* window = target->backend->find_window(target->label);
    if (window == nullptr)
        return;
    // What the window manager offers on the frame follows the settings.
    int functions = GDK_FUNC_MOVE;
    if (window->settings.resizable)
        functions |= GDK_FUNC_RESIZE;
    if (window->settings.maximizable && window->settings.resizable)
        functions |= GDK_FUNC_MAXIMIZE;
    if (window->settings.minimizable)
        functions |= GDK_FUNC_MINIMIZE;
    if (window->settings.closable)
        functions |= GDK_FUNC_CLOSE;
    gdk_window_set_functions(gtk_widget_get_window(widget), GdkWMFunction(functions));
}

WebKitWebView* related_view(const GtkBackend& backend) {
    const auto& windows = backend.windows();
    if (const auto main = windows.find(default_window_label); main != windows.end())
        return main->second->view;
    return windows.empty() ? nullptr : windows.begin()->second->view;
}

WebKitSettings* web_settings_for(const WindowSettings& settings) {
    WebKitSettings* web_settings = webkit_settings_new();
    webkit_settings_set_default_charset(web_settings, "utf-8");
    webkit_settings_set_enable_javascript(web_settings, !settings.scripts_disabled);
    webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
    webkit_settings_set_enable_developer_extras(web_settings, settings.devtools);
    // The pages are small and drawn by the processor: compositing them through OpenGL costs
    // several times the processor time and twice the memory where no graphics card does
    // the work (a machine without one, a virtual screen), and saves little where one does.
    // A transparent page is the exception. The engine's non-composited renderer repaints
    // only the damaged parts of a reused buffer and, on a see-through background, does not
    // clear them first, so every translucent pixel is drawn over the last frame's: a
    // breathing glow builds up into an opaque patch, a moving spark leaves a trail and a
    // fade-out never shows. The compositor clears a see-through viewport on every frame.
    webkit_settings_set_hardware_acceleration_policy(
        web_settings, settings.transparent ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                           : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return web_settings;
}

// The window's own settings: size, frame, stacking, icon.
void apply_window_settings(GtkWindow* window, GtkWidget* view_widget,
                           const WindowSettings& settings, GdkPixbuf* icon) {
    gtk_window_set_title(window, settings.title.c_str());
    const int width = static_cast<int>(std::lround(settings.width));
    const int height = static_cast<int>(std::lround(settings.height));
    gtk_window_set_resizable(window, settings.resizable);
    if (settings.resizable)
        gtk_window_set_default_size(window, width, height);
    else
        // A window that cannot be resized takes its content's request as its size.
        gtk_widget_set_size_request(view_widget, width, height);
    if (settings.centered)
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_decorated(window, settings.decorations);
    gtk_window_set_keep_above(window, settings.always_on_top);
    gtk_window_set_keep_below(window, settings.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(window, settings.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, settings.skip_taskbar);
    gtk_window_set_focus_on_map(window, settings.focused);
    gtk_window_set_accept_focus(window, settings.focusable);
    if (settings.visible_on_all_workspaces)
        gtk_window_stick(window);
    if (icon != nullptr)
        gtk_window_set_icon(window, icon);
}

// Under the page of a transparent window on a screen without a compositor: the picture of
// the screen behind the window.
gboolean draw_backdrop(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* target = static_cast<SignalTarget*>(data);
    NativeWindow* window = target->backend->find_window(target->label);
    if (window == nullptr || !window->backdrop)
        return FALSE;
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, window->backdrop.get(), window->backdrop_origin.x - x,
                             window->backdrop_origin.y - y);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;
}

// Whether the window's pixels can be blended with what lies behind it on the screen.
bool see_through(GtkWidget* window_widget) {
    GdkScreen* screen = gtk_widget_get_screen(window_widget);
    return gdk_screen_is_composited(screen) && gdk_screen_get_rgba_visual(screen) != nullptr;
}

// What the window and its web view show before (and behind) the page.
void apply_background(GtkWidget* window_widget, WebKitWebView* view,
                      const WindowSettings& settings) {
    if (settings.transparent) {
        // With a compositor the window's clear pixels show the screen behind it. Without one
        // an alpha channel is ignored and they would be black: the window then draws a
        // picture of what is behind it under the page instead (see draw_backdrop).
        if (see_through(window_widget))
            gtk_widget_set_visual(window_widget,
                                  gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_widget)));
        gtk_widget_set_app_paintable(window_widget, TRUE);
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    }
    if (settings.background_color && !settings.transparent) {
        // Until the page paints, the window and the web view show the page's own colour,
        // not the toolkit's light grey.
        const auto [red, green, blue] = *settings.background_color;
        const GdkRGBA colour{red / 255.0, green / 255.0, blue / 255.0, 1.0};
        webkit_web_view_set_background_color(view, &colour);
        char css[64];
        std::snprintf(css, sizeof css, "* { background-color: #%02x%02x%02x; }", red, green, blue);
        GObjectPtr<GtkCssProvider> provider(gtk_css_provider_new());
        gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(window_widget),
                                       GTK_STYLE_PROVIDER(provider.get()),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
}

} // namespace

GObjectPtr<GdkPixbuf> icon_pixbuf(const Icon& icon) {
    if (!icon.png.empty()) {
        GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
        GError* error = nullptr;
        const bool ok =
            gdk_pixbuf_loader_write(loader.get(), icon.png.data(), icon.png.size(), &error) &&
            gdk_pixbuf_loader_close(loader.get(), &error);
        const GErrorPtr failure(error);
        if (!ok)
            return nullptr;
        GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
        return GObjectPtr<GdkPixbuf>(pixbuf != nullptr ? GDK_PIXBUF(g_object_ref(pixbuf))
                                                       : nullptr);
    }
    const std::size_t expected = std::size_t{icon.width} * icon.height * 4;
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != expected)
        return nullptr;
    return rgba_pixbuf(icon.rgba, icon.width, icon.height);
}

// The web view first: later views share the first one's web process.
GtkWidget* GtkBackend::create_web_view(const WindowSettings& settings, const std::string& label) {
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    connect(content.get(), (std::string("script-message-received::") + ipc_handler_name).c_str(),
            &message_received, this, label);
    webkit_user_content_manager_register_script_message_handler(content.get(), ipc_handler_name);
    if (!m_script.empty()) {
        // Top frame only: a frame of another origin must not learn the run's key.
        // Only pages the shell serves get it, should any other page ever reach a window.
        const std::string shell_pages = std::string(page_origin) + "/*";
        const char* const allow[] = {shell_pages.c_str(), nullptr};
        const platform::Handle<WebKitUserScript, webkit_user_script_unref> script(
            webkit_user_script_new(m_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
        webkit_user_content_manager_add_script(content.get(), script.get());
    }
    if (m_ipc_filter)
        webkit_user_content_manager_add_filter(content.get(), m_ipc_filter.get());
    GObjectPtr<WebKitSettings> web_settings(web_settings_for(settings));

    WebKitWebView* related = related_view(*this);
    GtkWidget* view_widget =
        related != nullptr
            ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                      "user-content-manager", content.get(), "settings",
                                      web_settings.get(), nullptr))
            : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_web_context.get(),
                                      "user-content-manager", content.get(), "settings",
                                      web_settings.get(), nullptr));
    WebKitWebView* view = WEBKIT_WEB_VIEW(view_widget);
    if (settings.devtools)
        g_signal_connect(webkit_web_view_get_inspector(view), "attach",
                         G_CALLBACK(&inspector_attach), nullptr);
    if (settings.file_drops) {
        // Files dragged onto the window are the shell's, not the page's: a web view left to
        // itself loads a dropped file in place of the page, which takes the page and its
        // title bar away.
        gtk_drag_dest_unset(view_widget);
    }
    connect(view_widget, "load-changed", &load_changed, this, label);
    connect(view_widget, "web-process-terminated", &web_process_terminated, this, label);
    g_signal_connect(view_widget, "decide-policy", G_CALLBACK(&decide_policy), nullptr);
    g_signal_connect(view_widget, "context-menu", G_CALLBACK(&context_menu), nullptr);
    connect(view_widget, "button-press-event", &on_button_press, this, label);
    return view_widget;
}

platform::Expected<void, std::string> GtkBackend::create_window(const WindowSettings& settings,
                                                                std::string_view url) {
    auto window = std::make_unique<NativeWindow>();
    window->settings = settings;
    const std::string& label = settings.label;

    GtkWidget* view_widget = create_web_view(settings, label);
    window->view = WEBKIT_WEB_VIEW(view_widget);
    GtkWidget* window_widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    window->window = GTK_WINDOW(window_widget);
    apply_window_settings(window->window, view_widget, settings, m_icon.get());
    apply_background(window_widget, window->view, settings);
    if (settings.maximized)
        gtk_window_maximize(window->window);
    if (settings.fullscreen)
        gtk_window_fullscreen(window->window);

    connect(window_widget, "delete-event", &on_delete, this, label);
    connect(window_widget, "destroy", &on_destroy, this, label);
    connect(window_widget, "realize", &on_realize, this, label);
    // A box around the web view leaves room for a menu bar above it.
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_end(GTK_BOX(box), view_widget, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_widget), box);
    gtk_widget_show(box);

    const bool backdrop = settings.transparent && !see_through(window_widget);
    if (backdrop)
        connect(window_widget, "draw", &draw_backdrop, this, label);

    WebKitWebView* view = window->view;
    NativeWindow& native = *window;
    m_windows.emplace(label, std::move(window));
    schedule_occlusion_check();
    webkit_web_view_load_uri(view, std::string(url).c_str());
    gtk_widget_show(view_widget);
    if (settings.visible && backdrop) {
        // The picture behind the window is taken when it shows. A window is often opened
        // just before another of this program's windows is hidden (the splash takes the
        // launcher's place), and the picture must not hold what is about to go: the window
        // shows a moment later, once that window is off the screen.
        gtk_widget_realize(window_widget);
        native.pending_show.reset(g_timeout_add_full(
            G_PRIORITY_DEFAULT, backdrop_delay_ms,
            [](gpointer data) -> gboolean {
                auto* target = static_cast<SignalTarget*>(data);
                if (NativeWindow* shown = target->backend->find_window(target->label))
                    // The source ends with this call; it is not to be removed again.
                    static_cast<void>(shown->pending_show.take());
                target->backend->show_over_backdrop(target->label);
                return G_SOURCE_REMOVE;
            },
            new SignalTarget{this, label},
            [](gpointer data) { delete static_cast<SignalTarget*>(data); }));
    } else if (settings.visible) {
        gtk_widget_show(window_widget);
    } else {
        gtk_widget_realize(window_widget);
    }
    return {};
}

void GtkBackend::show_over_backdrop(const std::string& label) {
    NativeWindow* window = find_window(label);
    if (window == nullptr)
        return;
    GtkWidget* widget = GTK_WIDGET(window->window);
    GdkDisplay* display = gtk_widget_get_display(widget);
    // This program's own requests (the hiding of another window) have reached the server.
    gdk_display_sync(display);
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(widget));
    GdkRectangle area{0, 0, 0, 0};
    if (monitor != nullptr)
        gdk_monitor_get_geometry(monitor, &area);
    GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(widget));
    // The whole monitor: the window manager may place the window elsewhere than asked.
    const GObjectPtr<GdkPixbuf> picture(
        area.width > 0 ? gdk_pixbuf_get_from_window(root, area.x, area.y, area.width, area.height)
                       : nullptr);
    if (picture) {
        window->backdrop.reset(
            gdk_cairo_surface_create_from_pixbuf(picture.get(), 1, gtk_widget_get_window(widget)));
        window->backdrop_origin = {area.x, area.y};
    }
    gtk_widget_show(widget);
}

void GtkBackend::act(std::string_view label, WindowAction action) {
    NativeWindow* window = find_window(label);
    if (window == nullptr)
        return;
    GtkWindow* native = window->window;
    switch (action) {
    case WindowAction::show:
        gtk_widget_show(GTK_WIDGET(native));
        break;
    case WindowAction::hide:
        // A window still waiting to show (see create_window) stays hidden.
        window->pending_show.reset();
        gtk_widget_hide(GTK_WIDGET(native));
        break;
    case WindowAction::close:
        gtk_window_close(native);
        break;
    case WindowAction::destroy:
        gtk_widget_destroy(GTK_WIDGET(native));
        break;
    case WindowAction::minimize:
        gtk_window_iconify(native);
        break;
    case WindowAction::unminimize:
        gtk_window_deiconify(native);
        break;
    case WindowAction::maximize:
        gtk_window_maximize(native);
        break;
    case WindowAction::unmaximize:
        gtk_window_unmaximize(native);
        break;
    case WindowAction::center:
        gtk_window_set_position(native, GTK_WIN_POS_CENTER_ALWAYS);
        gtk_window_set_position(native, GTK_WIN_POS_NONE);
        break;
    case WindowAction::toggle_inspector: {
        WebKitWebInspector* inspector = webkit_web_view_get_inspector(window->view);
        if (webkit_web_inspector_get_web_view(inspector) != nullptr)
            webkit_web_inspector_close(inspector);
        else
            webkit_web_inspector_show(inspector);
        break;
    }
    }
}

void GtkBackend::set_title(std::string_view label, std::string_view title) {
    if (NativeWindow* window = find_window(label))
        gtk_window_set_title(window->window, std::string(title).c_str());
}

platform::Expected<void, std::string> GtkBackend::start_dragging(std::string_view label) {
    NativeWindow* window = find_window(label);
    if (window == nullptr)
        return platform::unexpected("window not found: " + std::string(label));
    GdkEvent* press = window->last_press.get();
    guint button = 0;
    if (press == nullptr || !gdk_event_get_button(press, &button) || button != 1)
        return platform::unexpected(std::string("no left-button press to start dragging from"));
    // A late request after the button went up would glue the window to the pointer.
    GdkModifierType mask = GdkModifierType(0);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window->window));
    GdkDevice* device = gdk_event_get_device(press);
    if (gdk == nullptr || device == nullptr)
        return platform::unexpected(std::string("the window is not shown"));
    gdk_window_get_device_position(gdk, device, nullptr, nullptr, &mask);
    if ((mask & GDK_BUTTON1_MASK) == 0)
        return platform::unexpected(std::string("the left mouse button is not pressed"));
    double x_root = 0;
    double y_root = 0;
    gdk_event_get_root_coords(press, &x_root, &y_root);
    gtk_window_begin_move_drag(window->window, static_cast<gint>(button), static_cast<gint>(x_root),
                               static_cast<gint>(y_root), gdk_event_get_time(press));
    return {};
}

void GtkBackend::edit(std::string_view label, EditingCommand command) {
    NativeWindow* window = find_window(label);
    if (window == nullptr)
        return;
    const char* name = WEBKIT_EDITING_COMMAND_SELECT_ALL;
    switch (command) {
    case EditingCommand::undo:
        name = WEBKIT_EDITING_COMMAND_UNDO;
        break;
    case EditingCommand::redo:
        name = WEBKIT_EDITING_COMMAND_REDO;
        break;
    case EditingCommand::cut:
        name = WEBKIT_EDITING_COMMAND_CUT;
        break;
    case EditingCommand::copy:
        name = WEBKIT_EDITING_COMMAND_COPY;
        break;
    case EditingCommand::paste:
        name = WEBKIT_EDITING_COMMAND_PASTE;
        break;
    case EditingCommand::select_all:
        break;
    }
    webkit_web_view_execute_editing_command(window->view, name);
}

} // namespace webshell::gtk
