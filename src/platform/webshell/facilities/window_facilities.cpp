#include "platform/webshell/facilities/window_facilities.h"

#include "platform/webshell/facilities/facilities.h"
#include "platform/webshell/facilities/facility_args.h"

namespace webshell {
namespace {

using platform::json::Value;
using Answer = FacilityAnswer;

std::string number(double value) {
    return platform::json::write(Value(value));
}
std::string boolean(bool value) {
    return value ? "true" : "false";
}
std::string null_answer() {
    return "null";
}

// The window a command acts on, as found at the call.
struct Target {
    WindowDirectory& windows;
    std::string label;
    const WindowSettings& settings;

    Backend& backend() const { return windows.backend(); }
    WindowFacts facts() const { return backend().window_facts(label).value_or(WindowFacts{}); }
};

// Window commands act on the window named by an optional "label" argument, else on the
// caller's own window.
platform::Expected<std::string, std::string> target_label(const WindowDirectory& windows,
                                                          const Call& call) {
    std::string label = call.window_label();
    if (const Value* args = call.json_args()) {
        if (const Value* given = args->find("label")) {
            if (const std::string* text = given->get_if<std::string>())
                label = *text;
        }
    }
    if (windows.window_settings(label) == nullptr)
        return platform::unexpected("window not found: " + label);
    return label;
}

template <class F>
FacilityCommandFn on_window(WindowDirectory& windows, F act) {
    return answering([&windows, act](const Call& call) -> Answer {
        auto label = target_label(windows, call);
        if (!label)
            return platform::unexpected(std::move(label.error()));
        const Target target{windows, *label, *windows.window_settings(*label)};
        return act(target, call);
    });
}

using Query = Answer (*)(const Target&);

struct QueryRow {
    const char* name;
    Query query;
};

Answer not_on_this_platform(const char* name) {
    return platform::unexpected(std::string(name) + " is not available on this platform");
}

// The read-only queries; sizes and positions are physical pixels, like the scale factor
// says.
const QueryRow queries[] = {
    {"scale_factor",
     [](const Target& t) -> Answer {
         return number(t.facts().scale_factor);
     }},
    {"inner_position",
     [](const Target& t) -> Answer {
         return point_json(t.facts().inner_position);
     }},
    {"outer_position",
     [](const Target& t) -> Answer {
         return point_json(t.facts().outer_position);
     }},
    {"inner_size",
     [](const Target& t) -> Answer {
         return extent_json(t.facts().inner_size);
     }},
    {"outer_size",
     [](const Target& t) -> Answer {
         return extent_json(t.facts().outer_size);
     }},
    {"is_fullscreen",
     [](const Target& t) -> Answer {
         return boolean(t.facts().fullscreen);
     }},
    {"is_minimized",
     [](const Target& t) -> Answer {
         return boolean(t.facts().minimized);
     }},
    {"is_maximized",
     [](const Target& t) -> Answer {
         return boolean(t.facts().maximized);
     }},
    {"is_focused",
     [](const Target& t) -> Answer {
         return boolean(t.facts().focused);
     }},
    {"is_decorated",
     [](const Target& t) -> Answer {
         return boolean(t.facts().decorated);
     }},
    {"is_resizable",
     [](const Target& t) -> Answer {
         return boolean(t.facts().resizable);
     }},
    {"is_maximizable",
     [](const Target& t) -> Answer {
         return boolean(t.settings.maximizable);
     }},
    {"is_minimizable",
     [](const Target& t) -> Answer {
         return boolean(t.settings.minimizable);
     }},
    {"is_closable",
     [](const Target& t) -> Answer {
         return boolean(t.settings.closable);
     }},
    {"is_visible",
     [](const Target& t) -> Answer {
         return boolean(t.facts().visible);
     }},
    {"is_enabled",
     [](const Target& t) -> Answer {
         return boolean(t.facts().enabled);
     }},
    {"is_always_on_top",
     [](const Target& t) -> Answer {
         return boolean(t.settings.always_on_top);
     }},
    {"title",
     [](const Target& t) -> Answer {
         return json_string(t.facts().title);
     }},
    {"theme",
     [](const Target& t) -> Answer {
         return json_string(t.backend().theme() == Theme::dark ? "dark" : "light");
     }},
    {"current_monitor",
     [](const Target& t) -> Answer {
         return monitor_json(t.backend().window_monitor(t.label));
     }},
    {"primary_monitor",
     [](const Target& t) -> Answer {
         return monitor_json(t.backend().primary_monitor());
     }},
    {"available_monitors",
     [](const Target& t) -> Answer {
         std::string out = "[";
         for (const Monitor& monitor : t.backend().monitors()) {
             if (out.size() > 1)
                 out += ',';
             out += monitor_json(monitor);
         }
         return out + "]";
     }},
    {"cursor_position",
     [](const Target& t) -> Answer {
         return point_json(t.backend().cursor_position());
     }},
    {"activity_name",
     [](const Target&) {
         return not_on_this_platform("activity_name");
     }},
    {"scene_identifier",
     [](const Target&) {
         return not_on_this_platform("scene_identifier");
     }},
};

struct ActionRow {
    const char* name;
    WindowAction action;
};

// Operations that answer null.
const ActionRow actions[] = {
    {"minimize", WindowAction::minimize}, {"unminimize", WindowAction::unminimize},
    {"maximize", WindowAction::maximize}, {"unmaximize", WindowAction::unmaximize},
    {"show", WindowAction::show},         {"hide", WindowAction::hide},
    {"close", WindowAction::close},       {"destroy", WindowAction::destroy},
    {"center", WindowAction::center},
};

Answer create_from_page(WindowDirectory& windows, const Call& call) {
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
    settings.width = number_of(options->find("width")).value_or(settings.width);
    settings.height = number_of(options->find("height")).value_or(settings.height);
    auto created = windows.create_window_here(settings);
    if (!created)
        return platform::unexpected(std::move(created.error()));
    return null_answer();
}

void add_queries(Router& router, WindowDirectory& windows) {
    for (const QueryRow& row : queries) {
        router.add(std::string("window:") + row.name,
                   on_window(windows, [query = row.query](const Target& target, const Call&) {
                       return query(target);
                   }));
    }
    router.add("window:list_windows", [&windows](Call& call) {
        std::string out = "[";
        for (const std::string& label : windows.window_labels()) {
            if (out.size() > 1)
                out += ',';
            out += json_string(label);
        }
        call.resolve(out + "]");
    });
    router.add("window:monitor_from_point", [&windows](Call& call) {
        const Value* args = call.json_args();
        auto coordinate = [&](const char* key) -> std::int64_t {
            const Value* value = args != nullptr ? args->find(key) : nullptr;
            return static_cast<int>(value != nullptr ? value->as_double().value_or(0.0) : 0.0);
        };
        call.resolve(
            monitor_json(windows.backend().monitor_at(Point{coordinate("x"), coordinate("y")})));
    });
}

void add_actions(Router& router, WindowDirectory& windows) {
    for (const ActionRow& row : actions) {
        router.add(
            std::string("window:") + row.name,
            on_window(windows, [action = row.action](const Target& t, const Call&) -> Answer {
                t.backend().act(t.label, action);
                return null_answer();
            }));
    }
    router.add("window:internal_toggle_maximize",
               on_window(windows, [](const Target& t, const Call&) -> Answer {
                   // The double click on a drag region only toggles windows that may grow.
                   const WindowSettings& settings = t.settings;
                   if (settings.maximizable && settings.resizable) {
                       t.backend().act(t.label, t.facts().maximized ? WindowAction::unmaximize
                                                                    : WindowAction::maximize);
                   }
                   return null_answer();
               }));
    router.add("window:set_title",
               on_window(windows, [](const Target& t, const Call& call) -> Answer {
                   auto title = call.string_arg("value");
                   if (!title)
                       return platform::unexpected(title.error());
                   t.backend().set_title(t.label, *title);
                   return null_answer();
               }));
    router.add("window:start_dragging",
               on_window(windows, [](const Target& t, const Call&) -> Answer {
                   auto started = t.backend().start_dragging(t.label);
                   if (!started)
                       return platform::unexpected(std::move(started.error()));
                   return null_answer();
               }));
    router.add("window:create",
               answering([&windows](const Call& call) { return create_from_page(windows, call); }));
}

void add_webview_commands(Router& router, WindowDirectory& windows) {
    router.add("webview:list_webviews", [&windows](Call& call) {
        std::string out = "[";
        for (const std::string& label : windows.window_labels()) {
            if (out.size() > 1)
                out += ',';
            out +=
                "{\"label\":" + json_string(label) + ",\"windowLabel\":" + json_string(label) + "}";
        }
        call.resolve(out + "]");
    });
    router.add("webview:webview_position",
               on_window(windows, [](const Target& t, const Call&) -> Answer {
                   return point_json(t.facts().webview_position);
               }));
    router.add("webview:webview_size",
               on_window(windows, [](const Target& t, const Call&) -> Answer {
                   return extent_json(t.facts().inner_size);
               }));
    router.add("webview:internal_toggle_devtools",
               on_window(windows, [](const Target& t, const Call&) -> Answer {
                   // A window without the inspector answers the toggle and opens nothing.
                   if (t.settings.devtools)
                       t.backend().act(t.label, WindowAction::toggle_inspector);
                   return null_answer();
               }));
}

} // namespace

std::string point_json(Point point) {
    return "{\"x\":" + platform::json::write(Value(point.x)) +
           ",\"y\":" + platform::json::write(Value(point.y)) + "}";
}

std::string extent_json(Extent extent) {
    return "{\"width\":" + platform::json::write(Value(extent.width)) +
           ",\"height\":" + platform::json::write(Value(extent.height)) + "}";
}

std::string monitor_json(const std::optional<Monitor>& monitor) {
    if (!monitor)
        return "null";
    return "{\"name\":" + (monitor->name ? json_string(*monitor->name) : std::string("null")) +
           ",\"position\":" + point_json(monitor->position) +
           ",\"size\":" + extent_json(monitor->size) +
           ",\"workArea\":{\"position\":" + point_json(monitor->work_area_position) +
           ",\"size\":" + extent_json(monitor->work_area_size) +
           "},\"scaleFactor\":" + number(monitor->scale_factor) + "}";
}

void add_window_facilities(Router& router, WindowDirectory& windows) {
    add_queries(router, windows);
    add_actions(router, windows);
    add_webview_commands(router, windows);
}

} // namespace webshell
