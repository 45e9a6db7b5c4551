// The shell's catalogue of built-in facilities: every command each facility defines,
// which of them its default permission set allows, and the permission names.
//
// Permission names: "<facility>:default" (the facility's default set),
// "<facility>:allow-<command>" and "<facility>:deny-<command>", with '_' in command names
// written as '-' ("window:allow-start-dragging"). "core:default" is the umbrella set of
// every facility's default set. A command's full name is "<facility>:<command>".
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

struct FacilityCommand {
    std::string_view name;
    bool in_default_set;
};

struct Facility {
    std::string_view name;
    std::span<const FacilityCommand> commands;
};

// Facilities in catalogue order: window, menu, tray, app, path, image, event, webview,
// resources.
std::span<const Facility> catalogue();

// The full command names ("window:minimize") that a permission name allows, in catalogue
// order; nothing for an unknown permission or a deny permission.
std::optional<std::vector<std::string>> expand_permission(std::string_view permission);

} // namespace webshell
