// The menu tree's vocabulary (kinds and predefined items, by name) and the walks over it.
#include <algorithm>
#include <array>

#include "platform/webshell/facilities/facilities.h"
#include "platform/webshell/facilities/menus.h"

namespace webshell {
namespace {

using NodePtr = std::shared_ptr<MenuNode>;

struct KindRow {
    std::string_view name;
    MenuKind kind;
};
constexpr std::array<KindRow, 6> kinds{{
    {"menu", MenuKind::menu},
    {"submenu", MenuKind::submenu},
    {"item", MenuKind::item},
    {"check", MenuKind::check},
    {"icon", MenuKind::icon},
    {"predefined", MenuKind::predefined},
}};

struct PredefinedRow {
    std::string_view name;
    PredefinedAction action;
    std::string_view text;
};
constexpr std::array<PredefinedRow, 9> predefined{{
    {"separator", PredefinedAction::separator, ""},
    {"undo", PredefinedAction::undo, "Undo"},
    {"redo", PredefinedAction::redo, "Redo"},
    {"cut", PredefinedAction::cut, "Cut"},
    {"copy", PredefinedAction::copy, "Copy"},
    {"paste", PredefinedAction::paste, "Paste"},
    {"select_all", PredefinedAction::select_all, "Select All"},
    {"minimize", PredefinedAction::minimize, "Minimize"},
    {"close_window", PredefinedAction::close_window, "Close Window"},
}};

} // namespace

std::string_view kind_name(MenuKind kind) {
    for (const KindRow& row : kinds) {
        if (row.kind == kind)
            return row.name;
    }
    return "item";
}

std::string_view predefined_name(PredefinedAction action) {
    for (const PredefinedRow& row : predefined) {
        if (row.action == action)
            return row.name;
    }
    return "separator";
}

std::string_view predefined_text(PredefinedAction action) {
    for (const PredefinedRow& row : predefined) {
        if (row.action == action)
            return row.text;
    }
    return "";
}

bool menu_contains(const MenuNode& root, const MenuNode& node) {
    if (&root == &node)
        return true;
    // Trees are small; appends refuse cycles, so the walk always ends.
    return std::any_of(root.items.begin(), root.items.end(),
                       [&](const NodePtr& item) { return menu_contains(*item, node); });
}

std::string menu_activated(MenuNode& item) {
    std::string payload = "{\"id\":" + json_string(item.id);
    if (item.kind == MenuKind::check) {
        item.checked = !item.checked;
        payload += std::string(",\"checked\":") + (item.checked ? "true" : "false");
    }
    return payload + "}";
}

std::optional<MenuKind> menu_kind_named(std::string_view name) {
    for (const KindRow& row : kinds) {
        if (row.name == name)
            return row.kind;
    }
    return std::nullopt;
}

std::optional<PredefinedAction> predefined_named(std::string_view name) {
    for (const PredefinedRow& row : predefined) {
        if (row.name == name)
            return row.action;
    }
    return std::nullopt;
}

} // namespace webshell
