#include <cmath>

#include "platform/webshell/facilities.h"
#include "platform/webshell/facility_args.h"
#include "platform/webshell/gtk/shell_gtk.h"

namespace webshell::gtk {
namespace {

using platform::json::Value;
using Answer = FacilityAnswer;

// Window commands act on the window named by an optional "label" argument, else on the
// caller's own window.
ShellWindow* target_window(Shell& shell, const Call& call, std::string& error) {
    std::string label = call.window_label();
    if (const Value* args = call.json_args()) {
        if (const Value* given = args->find("label")) {
            if (const std::string* text = given->get_if<std::string>())
                label = *text;
        }
    }
    ShellWindow* window = shell.find_window(label);
    if (window == nullptr)
        error = "window not found: " + label;
    return window;
}

std::string number(double value) {
    return platform::json::write(Value(value));
}
std::string integer(std::int64_t value) {
    return platform::json::write(Value(value));
}
std::string boolean(bool value) {
    return value ? "true" : "false";
}
std::string position(int x, int y) {
    return "{\"x\":" + integer(x) + ",\"y\":" + integer(y) + "}";
}
std::string size(int width, int height) {
    return "{\"width\":" + integer(width) + ",\"height\":" + integer(height) + "}";
}

GdkWindowState state_of(const ShellWindow& window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window.window));
    return gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

int scale_of(const ShellWindow& window) {
    return gtk_widget_get_scale_factor(GTK_WIDGET(window.window));
}

std::string monitor_json(GdkMonitor* monitor) {
    if (monitor == nullptr)
        return "null";
    GdkRectangle geometry;
    GdkRectangle work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    std::string name = "null";
    if (model != nullptr)
        name = json_string(model);
    return "{\"name\":" + name +
           ",\"position\":" + position(geometry.x * scale, geometry.y * scale) +
           ",\"size\":" + size(geometry.width * scale, geometry.height * scale) +
           ",\"workArea\":{\"position\":" + position(work.x * scale, work.y * scale) +
           ",\"size\":" + size(work.width * scale, work.height * scale) +
           "},\"scaleFactor\":" + number(scale) + "}";
}

using Query = Answer (*)(ShellWindow&);

struct QueryRow {
    const char* name;
    Query query;
};

// The read-only queries; sizes and positions are physical pixels, like the scale factor
// says.
const QueryRow queries[] = {
    {"scale_factor",
     [](ShellWindow& w) -> Answer {
         return number(scale_of(w));
     }},
    {"inner_position",
     [](ShellWindow& w) -> Answer {
         int x = 0;
         int y = 0;
         if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window)))
             gdk_window_get_origin(gdk, &x, &y);
         return position(x * scale_of(w), y * scale_of(w));
     }},
    {"outer_position",
     [](ShellWindow& w) -> Answer {
         GdkRectangle frame{};
         if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window)))
             gdk_window_get_frame_extents(gdk, &frame);
         return position(frame.x * scale_of(w), frame.y * scale_of(w));
     }},
    {"inner_size",
     [](ShellWindow& w) -> Answer {
         GtkAllocation area;
         gtk_widget_get_allocation(GTK_WIDGET(w.view), &area);
         return size(area.width * scale_of(w), area.height * scale_of(w));
     }},
    {"outer_size",
     [](ShellWindow& w) -> Answer {
         GdkRectangle frame{};
         if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window)))
             gdk_window_get_frame_extents(gdk, &frame);
         return size(frame.width * scale_of(w), frame.height * scale_of(w));
     }},
    {"is_fullscreen",
     [](ShellWindow& w) -> Answer {
         return boolean(state_of(w) & GDK_WINDOW_STATE_FULLSCREEN);
     }},
    {"is_minimized",
     [](ShellWindow& w) -> Answer {
         return boolean(state_of(w) & GDK_WINDOW_STATE_ICONIFIED);
     }},
    {"is_maximized",
     [](ShellWindow& w) -> Answer {
         return boolean(state_of(w) & GDK_WINDOW_STATE_MAXIMIZED);
     }},
    {"is_focused",
     [](ShellWindow& w) -> Answer {
         return boolean(gtk_window_is_active(w.window));
     }},
    {"is_decorated",
     [](ShellWindow& w) -> Answer {
         return boolean(gtk_window_get_decorated(w.window));
     }},
    {"is_resizable",
     [](ShellWindow& w) -> Answer {
         return boolean(gtk_window_get_resizable(w.window));
     }},
    {"is_maximizable",
     [](ShellWindow& w) -> Answer {
         return boolean(w.settings.maximizable);
     }},
    {"is_minimizable",
     [](ShellWindow& w) -> Answer {
         return boolean(w.settings.minimizable);
     }},
    {"is_closable",
     [](ShellWindow& w) -> Answer {
         return boolean(w.settings.closable);
     }},
    {"is_visible",
     [](ShellWindow& w) -> Answer {
         return boolean(gtk_widget_get_visible(GTK_WIDGET(w.window)));
     }},
    {"is_enabled",
     [](ShellWindow& w) -> Answer {
         return boolean(gtk_widget_get_sensitive(GTK_WIDGET(w.window)));
     }},
    {"is_always_on_top",
     [](ShellWindow& w) -> Answer {
         return boolean(w.settings.always_on_top);
     }},
    {"title",
     [](ShellWindow& w) -> Answer {
         const char* title = gtk_window_get_title(w.window);
         return json_string(title != nullptr ? title : "");
     }},
    {"theme",
     [](ShellWindow&) -> Answer {
         gboolean dark = FALSE;
         g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark,
                      nullptr);
         return json_string(dark ? "dark" : "light");
     }},
    {"current_monitor",
     [](ShellWindow& w) -> Answer {
         GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
         return monitor_json(gdk != nullptr
                                 ? gdk_display_get_monitor_at_window(gdk_display_get_default(), gdk)
                                 : nullptr);
     }},
    {"primary_monitor",
     [](ShellWindow&) -> Answer {
         return monitor_json(gdk_display_get_primary_monitor(gdk_display_get_default()));
     }},
    {"available_monitors",
     [](ShellWindow&) -> Answer {
         GdkDisplay* display = gdk_display_get_default();
         std::string out = "[";
         for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
             if (i > 0)
                 out += ',';
             out += monitor_json(gdk_display_get_monitor(display, i));
         }
         return out + "]";
     }},
    {"cursor_position",
     [](ShellWindow&) -> Answer {
         GdkDisplay* display = gdk_display_get_default();
         GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
         int x = 0;
         int y = 0;
         gdk_device_get_position(pointer, nullptr, &x, &y);
         return position(x, y);
     }},
    {"activity_name",
     [](ShellWindow&) -> Answer {
         return platform::unexpected(
             std::string("activity_name is not available on this platform"));
     }},
    {"scene_identifier",
     [](ShellWindow&) -> Answer {
         return platform::unexpected(
             std::string("scene_identifier is not available on this platform"));
     }},
};

template <class F>
FacilityCommandFn on_window(Shell& shell, F act) {
    return answering([&shell, act](const Call& call) -> Answer {
        std::string error;
        ShellWindow* window = target_window(shell, call, error);
        if (window == nullptr)
            return platform::unexpected(std::move(error));
        return act(*window, call);
    });
}

Answer start_dragging(ShellWindow& window) {
    GdkEvent* press = window.last_press;
    guint button = 0;
    if (press == nullptr || !gdk_event_get_button(press, &button) || button != 1)
        return platform::unexpected(std::string("no left-button press to start dragging from"));
    // A late request after the button went up would glue the window to the pointer.
    GdkModifierType mask = GdkModifierType(0);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window.window));
    GdkDevice* device = gdk_event_get_device(press);
    if (gdk == nullptr || device == nullptr)
        return platform::unexpected(std::string("the window is not shown"));
    gdk_window_get_device_position(gdk, device, nullptr, nullptr, &mask);
    if ((mask & GDK_BUTTON1_MASK) == 0)
        return platform::unexpected(std::string("the left mouse button is not pressed"));
    double x_root = 0;
    double y_root = 0;
    gdk_event_get_root_coords(press, &x_root, &y_root);
    gtk_window_begin_move_drag(window.window, static_cast<gint>(button), static_cast<gint>(x_root),
                               static_cast<gint>(y_root), gdk_event_get_time(press));
    return std::string("null");
}

Answer create_from_page(Shell& shell, const Call& call) {
    const Value* args = call.json_args();
    const Value* options = args != nullptr ? args->find("options") : nullptr;
    if (options == nullptr || !options->is_object())
        return platform::unexpected(missing_key_text(call, "options"));
    WindowSettings settings;
    if (const Value* label = options->find("label"); label && label->is_string())
        settings.label = *label->get_if<std::string>();
    if (const Value* url = options->find("url"); url && url->is_string())
        settings.page = *url->get_if<std::string>();
    if (const Value* title = options->find("title"); title && title->is_string())
        settings.title = *title->get_if<std::string>();
    auto read_double = [](const Value* value, double fallback) {
        if (value == nullptr)
            return fallback;
        if (const double* d = value->get_if<double>())
            return *d;
        if (const std::uint64_t* u = value->get_if<std::uint64_t>())
            return static_cast<double>(*u);
        return fallback;
    };
    settings.width = read_double(options->find("width"), settings.width);
    settings.height = read_double(options->find("height"), settings.height);
    auto created = shell.create_window_here(settings);
    if (!created)
        return platform::unexpected(std::move(created.error()));
    return std::string("null");
}

} // namespace

void add_window_facilities(Shell& shell, Router& router) {
    for (const QueryRow& row : queries) {
        router.add(std::string("window:") + row.name,
                   on_window(shell, [query = row.query](ShellWindow& w, const Call&) {
                       return query(w);
                   }));
    }
    router.add("window:list_windows", [&shell](Call& call) {
        std::string out = "[";
        for (const auto& [label, window] : shell.windows()) {
            if (out.size() > 1)
                out += ',';
            out += json_string(label);
        }
        call.resolve(out + "]");
    });
    router.add("window:monitor_from_point", [](Call& call) {
        const Value* args = call.json_args();
        const Value* x = args ? args->find("x") : nullptr;
        const Value* y = args ? args->find("y") : nullptr;
        auto coordinate = [](const Value* value) {
            return value != nullptr ? value->as_double().value_or(0.0) : 0.0;
        };
        GdkMonitor* monitor = gdk_display_get_monitor_at_point(gdk_display_get_default(),
                                                               static_cast<int>(coordinate(x)),
                                                               static_cast<int>(coordinate(y)));
        call.resolve(monitor_json(monitor));
    });
    router.add("window:internal_toggle_maximize",
               on_window(shell, [](ShellWindow& w, const Call&) -> Answer {
                   // The double click on a drag region only toggles windows that may grow.
                   if (w.settings.maximizable && w.settings.resizable) {
                       if (state_of(w) & GDK_WINDOW_STATE_MAXIMIZED)
                           gtk_window_unmaximize(w.window);
                       else
                           gtk_window_maximize(w.window);
                   }
                   return std::string("null");
               }));
    router.add("window:minimize", on_window(shell, [](ShellWindow& w, const Call&) -> Answer {
                   gtk_window_iconify(w.window);
                   return std::string("null");
               }));
    router.add("window:unminimize", on_window(shell, [](ShellWindow& w, const Call&) -> Answer {
                   gtk_window_deiconify(w.window);
                   return std::string("null");
               }));
    router.add("window:maximize", on_window(shell, [](ShellWindow& w, const Call&) -> Answer {
                   gtk_window_maximize(w.window);
                   return std::string("null");
               }));
    router.add("window:unmaximize", on_window(shell, [](ShellWindow& w, const Call&) -> Answer {
                   gtk_window_unmaximize(w.window);
                   return std::string("null");
               }));
    router.add("window:show", on_window(shell, [](ShellWindow& w, const Call&) -> Answer {
                   gtk_widget_show(GTK_WIDGET(w.window));
                   return std::string("null");
               }));
    router.add("window:hide", on_window(shell, [](ShellWindow& w, const Call&) -> Answer {
                   gtk_widget_hide(GTK_WIDGET(w.window));
                   return std::string("null");
               }));
    router.add("window:close", on_window(shell, [](ShellWindow& w, const Call&) -> Answer {
                   gtk_window_close(w.window);
                   return std::string("null");
               }));
    router.add("window:destroy", on_window(shell, [](ShellWindow& w, const Call&) -> Answer {
                   gtk_widget_destroy(GTK_WIDGET(w.window));
                   return std::string("null");
               }));
    router.add("window:set_title", on_window(shell, [](ShellWindow& w, const Call& call) -> Answer {
                   auto title = call.string_arg("value");
                   if (!title)
                       return platform::unexpected(title.error());
                   gtk_window_set_title(w.window, title->c_str());
                   return std::string("null");
               }));
    router.add("window:center", on_window(shell, [](ShellWindow& w, const Call&) -> Answer {
                   gtk_window_set_position(w.window, GTK_WIN_POS_CENTER_ALWAYS);
                   gtk_window_set_position(w.window, GTK_WIN_POS_NONE);
                   return std::string("null");
               }));
    router.add("window:start_dragging",
               on_window(shell, [](ShellWindow& w, const Call&) { return start_dragging(w); }));
    router.add("window:create",
               answering([&shell](const Call& call) { return create_from_page(shell, call); }));

    router.add("webview:list_webviews", [&shell](Call& call) {
        std::string out = "[";
        for (const auto& [label, window] : shell.windows()) {
            if (out.size() > 1)
                out += ',';
            out +=
                "{\"label\":" + json_string(label) + ",\"windowLabel\":" + json_string(label) + "}";
        }
        call.resolve(out + "]");
    });
    router.add("webview:webview_position",
               on_window(shell, [](ShellWindow& w, const Call&) -> Answer {
                   GtkAllocation area;
                   gtk_widget_get_allocation(GTK_WIDGET(w.view), &area);
                   return position(area.x * scale_of(w), area.y * scale_of(w));
               }));
    router.add("webview:webview_size", on_window(shell, [](ShellWindow& w, const Call&) -> Answer {
                   GtkAllocation area;
                   gtk_widget_get_allocation(GTK_WIDGET(w.view), &area);
                   return size(area.width * scale_of(w), area.height * scale_of(w));
               }));
    router.add("webview:internal_toggle_devtools",
               on_window(shell, [](ShellWindow& w, const Call&) -> Answer {
                   // A window without the inspector answers the toggle and opens nothing.
                   if (!w.settings.devtools)
                       return std::string("null");
                   WebKitWebInspector* inspector = webkit_web_view_get_inspector(w.view);
                   if (webkit_web_inspector_get_web_view(inspector) != nullptr)
                       webkit_web_inspector_close(inspector);
                   else
                       webkit_web_inspector_show(inspector);
                   return std::string("null");
               }));
}

} // namespace webshell::gtk
