#include "platform/webshell/facilities/catalogue.h"

#include <array>

namespace webshell {
namespace {

constexpr std::array<FacilityCommand, 79> window_commands{{
    {"list_windows", true},
    {"scale_factor", true},
    {"inner_position", true},
    {"outer_position", true},
    {"inner_size", true},
    {"outer_size", true},
    {"is_fullscreen", true},
    {"is_minimized", true},
    {"is_maximized", true},
    {"is_focused", true},
    {"is_decorated", true},
    {"is_resizable", true},
    {"is_maximizable", true},
    {"is_minimizable", true},
    {"is_closable", true},
    {"is_visible", true},
    {"is_enabled", true},
    {"is_always_on_top", true},
    {"title", true},
    {"theme", true},
    {"current_monitor", true},
    {"primary_monitor", true},
    {"available_monitors", true},
    {"monitor_from_point", true},
    {"cursor_position", true},
    {"activity_name", true},
    {"scene_identifier", true},
    {"internal_toggle_maximize", true},
    {"create", false},
    {"center", false},
    {"request_user_attention", false},
    {"set_enabled", false},
    {"set_resizable", false},
    {"set_maximizable", false},
    {"set_minimizable", false},
    {"set_closable", false},
    {"set_title", false},
    {"maximize", false},
    {"unmaximize", false},
    {"minimize", false},
    {"unminimize", false},
    {"show", false},
    {"hide", false},
    {"close", false},
    {"destroy", false},
    {"set_decorations", false},
    {"set_shadow", false},
    {"set_effects", false},
    {"set_always_on_top", false},
    {"set_always_on_bottom", false},
    {"set_content_protected", false},
    {"set_size", false},
    {"set_min_size", false},
    {"set_max_size", false},
    {"set_size_constraints", false},
    {"set_position", false},
    {"set_fullscreen", false},
    {"set_simple_fullscreen", false},
    {"set_focus", false},
    {"set_focusable", false},
    {"set_skip_taskbar", false},
    {"set_cursor_grab", false},
    {"set_cursor_visible", false},
    {"set_cursor_icon", false},
    {"set_cursor_position", false},
    {"set_ignore_cursor_events", false},
    {"start_dragging", false},
    {"start_resize_dragging", false},
    {"set_progress_bar", false},
    {"set_badge_count", false},
    {"set_badge_label", false},
    {"set_overlay_icon", false},
    {"set_icon", false},
    {"set_visible_on_all_workspaces", false},
    {"set_title_bar_style", false},
    {"set_theme", false},
    {"toggle_maximize", false},
    {"set_background_color", false},
    {"internal_on_mousemove", false},
}};

constexpr std::array<FacilityCommand, 22> menu_commands{{
    {"new", true},
    {"append", true},
    {"prepend", true},
    {"insert", true},
    {"remove", true},
    {"remove_at", true},
    {"items", true},
    {"get", true},
    {"popup", true},
    {"create_default", true},
    {"set_as_app_menu", true},
    {"set_as_window_menu", true},
    {"set_as_windows_menu", true},
    {"set_as_help_menu", true},
    {"text", true},
    {"set_text", true},
    {"is_enabled", true},
    {"set_enabled", true},
    {"set_accelerator", true},
    {"is_checked", true},
    {"set_checked", true},
    {"set_icon", true},
}};

constexpr std::array<FacilityCommand, 12> tray_commands{{
    {"new", true},
    {"get_by_id", true},
    {"remove_by_id", true},
    {"set_icon", true},
    {"set_menu", true},
    {"set_tooltip", true},
    {"set_title", true},
    {"set_visible", true},
    {"set_temp_dir_path", true},
    {"set_icon_as_template", true},
    {"set_show_menu_on_left_click", true},
    {"set_menu_on_left_click", true},
}};

constexpr std::array<FacilityCommand, 16> app_commands{{
    {"name", true},
    {"version", true},
    {"identifier", true},
    {"shell_version", true},
    {"package_kind", true},
    {"supports_multiple_windows", true},
    {"register_listener", true},
    {"remove_listener", true},
    {"show", false},
    {"hide", false},
    {"default_window_icon", false},
    {"set_theme", false},
    {"set_dock_visibility", false},
    {"data_store_identifiers", false},
    {"remove_data_store", false},
    {"exit", false},
}};

constexpr std::array<FacilityCommand, 8> path_commands{{
    {"resolve_directory", true},
    {"resolve", true},
    {"normalize", true},
    {"join", true},
    {"dirname", true},
    {"extname", true},
    {"basename", true},
    {"is_absolute", true},
}};

constexpr std::array<FacilityCommand, 5> image_commands{{
    {"new", true},
    {"from_bytes", true},
    {"from_path", true},
    {"rgba", true},
    {"size", true},
}};

constexpr std::array<FacilityCommand, 4> event_commands{{
    {"listen", true},
    {"unlisten", true},
    {"emit", true},
    {"emit_to", true},
}};

constexpr std::array<FacilityCommand, 18> webview_commands{{
    {"list_webviews", true},
    {"webview_position", true},
    {"webview_size", true},
    {"internal_toggle_devtools", true},
    {"create_webview", false},
    {"create_webview_window", false},
    {"close", false},
    {"set_size", false},
    {"set_position", false},
    {"set_focus", false},
    {"set_zoom", false},
    {"set_background_color", false},
    {"clear_browsing_data", false},
    {"reparent", false},
    {"print", false},
    {"set_auto_resize", false},
    {"show", false},
    {"hide", false},
}};

constexpr std::array<FacilityCommand, 1> resources_commands{{
    {"close", true},
}};

constexpr std::array<Facility, 9> facilities{{
    {"window", window_commands},
    {"menu", menu_commands},
    {"tray", tray_commands},
    {"app", app_commands},
    {"path", path_commands},
    {"image", image_commands},
    {"event", event_commands},
    {"webview", webview_commands},
    {"resources", resources_commands},
}};

std::string dashed(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c == '_')
            c = '-';
    }
    return out;
}

void append_full_name(std::vector<std::string>& out, const Facility& facility,
                      const FacilityCommand& command) {
    std::string full(facility.name);
    full += ':';
    full += command.name;
    out.push_back(std::move(full));
}

} // namespace

std::span<const Facility> catalogue() {
    return facilities;
}

std::optional<std::vector<std::string>> expand_permission(std::string_view permission) {
    std::vector<std::string> out;
    if (permission == "core:default") {
        for (const Facility& facility : facilities) {
            for (const FacilityCommand& command : facility.commands) {
                if (command.in_default_set)
                    append_full_name(out, facility, command);
            }
        }
        return out;
    }
    const auto colon = permission.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const std::string_view facility_name = permission.substr(0, colon);
    const std::string_view rest = permission.substr(colon + 1);
    for (const Facility& facility : facilities) {
        if (facility.name != facility_name)
            continue;
        if (rest == "default") {
            for (const FacilityCommand& command : facility.commands) {
                if (command.in_default_set)
                    append_full_name(out, facility, command);
            }
            return out;
        }
        constexpr std::string_view allow = "allow-";
        if (!rest.starts_with(allow))
            return std::nullopt;
        for (const FacilityCommand& command : facility.commands) {
            if (dashed(command.name) == rest.substr(allow.size())) {
                append_full_name(out, facility, command);
                return out;
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace webshell
