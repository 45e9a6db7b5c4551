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

MenuCommandIds::MenuCommandIds(std::uint16_t first, std::uint16_t last)
    : m_first(first), m_last(last), m_next(first) {}

std::uint16_t MenuCommandIds::id_for(const std::shared_ptr<MenuNode>& node) {
    if (const auto known = m_ids.find(node.get()); known != m_ids.end()) {
        const auto held = m_nodes.find(known->second);
        if (held != m_nodes.end() && held->second.lock() == node)
            return known->second;
        m_ids.erase(known);
    }
    // Numbers go round the range, so that a number freed a moment ago is not at once
    // another node's: a choice reported late then finds no node rather than a wrong one.
    const std::uint32_t span = std::uint32_t{m_last} - m_first + 1;
    for (std::uint32_t tried = 0; tried < span; ++tried) {
        const std::uint16_t id = m_next;
        m_next = id == m_last ? m_first : static_cast<std::uint16_t>(id + 1);
        const auto held = m_nodes.find(id);
        if (held != m_nodes.end()) {
            if (!held->second.expired())
                continue;
            // Forget the released node's address, unless it came back for another node.
            const auto owner = std::find_if(m_ids.begin(), m_ids.end(),
                                            [id](const auto& entry) { return entry.second == id; });
            if (owner != m_ids.end())
                m_ids.erase(owner);
        }
        m_nodes[id] = node;
        m_ids[node.get()] = id;
        return id;
    }
    return 0;
}

std::shared_ptr<MenuNode> MenuCommandIds::node(std::uint16_t id) const {
    const auto held = m_nodes.find(id);
    return held == m_nodes.end() ? nullptr : held->second.lock();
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
