// The menu facility: a tree of menus and items that a page builds and holds by resource
// identifier. The portable part keeps the tree and answers every question about it; the
// backend mirrors it into native menus for pop-ups and window menu bars, and reports
// a chosen item (BackendEvents::menu_item_chosen), which the core turns into an event
// through menu_activated().
//
// The tree is only touched where page calls are delivered and native menus send their
// signals: the main loop.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/expected.h"
#include "platform/webshell/core/router.h"
#include "platform/webshell/facilities/images.h"
#include "platform/webshell/facilities/resources.h"

namespace webshell {

// The event an activated item sends to the web view that made it, with payload
// {"id": "<item id>"} (and "checked" for a check item, its state after the click).
inline constexpr char menu_event[] = "webshell:menu";

enum class MenuKind { menu, submenu, item, check, icon, predefined };

// Items whose action the shell carries out itself. Only editing commands and the two
// window operations a page may already ask for (minimize, close) are offered.
enum class PredefinedAction {
    separator,
    undo,
    redo,
    cut,
    copy,
    paste,
    select_all,
    minimize,
    close_window,
};

// A key combination: modifiers and one key, the key by its XKB keysym name ("a", "5",
// "F5", "Return", "Page_Up", "plus"...).
struct Accelerator {
    bool control = false;
    bool alt = false;
    bool shift = false;
    bool super = false;
    std::string key;

    bool operator==(const Accelerator&) const = default;
};

// Reads "Modifier+...+Key" (case-insensitive; modifiers Ctrl/Control, CmdOrCtrl and its
// spellings, Alt/Option, Shift, Super/Cmd/Command/Meta; keys A-Z, 0-9, F1-F24, Space,
// Enter, Tab, Escape, Backspace, Delete, Insert, Home, End, PageUp, PageDown, arrows,
// Plus, Minus, ...).
platform::Expected<Accelerator, std::string> parse_accelerator(std::string_view text);

// How an accelerator reads in a Windows menu, after the item's text: modifiers in the
// system's order and spelling, then the key ("Ctrl+Shift+S", "Alt+F4", "Ctrl+PgDn").
std::string windows_accelerator_label(const Accelerator& accelerator);

struct MenuNode : Resource {
    MenuKind kind = MenuKind::item;
    PredefinedAction action = PredefinedAction::separator;
    // The identifier in the resource table, kept so that answers can name the node again.
    std::uint64_t rid = 0;
    // The web view that made the node; activations go back to it.
    std::string owner;
    std::string id;
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::string accelerator_text;
    std::optional<Accelerator> accelerator;
    std::shared_ptr<const Image> icon;
    std::vector<std::shared_ptr<MenuNode>> items;

    bool holds_items() const { return kind == MenuKind::menu || kind == MenuKind::submenu; }
    bool is_separator() const {
        return kind == MenuKind::predefined && action == PredefinedAction::separator;
    }
};

std::string_view kind_name(MenuKind kind);
// The kind or predefined item a page names ("check", "select_all"), if any.
std::optional<MenuKind> menu_kind_named(std::string_view name);
std::optional<PredefinedAction> predefined_named(std::string_view name);
std::string_view predefined_name(PredefinedAction action);
// The label a predefined item shows when the page gives none ("" for a separator).
std::string_view predefined_text(PredefinedAction action);

// Whether `node` is `root` or lies anywhere below it.
bool menu_contains(const MenuNode& root, const MenuNode& node);

// An item was chosen in a native menu: a check item turns its mark over. Gives the payload
// of menu_event for the item.
std::string menu_activated(MenuNode& item);

// Small numbers for the nodes of menu trees, for native menus that report a choice by number.
// A node keeps its number while it lives; the numbers of released nodes are given again.
class MenuCommandIds {
public:
    MenuCommandIds(std::uint16_t first, std::uint16_t last);

    // `node`'s number; 0 when every number of the range belongs to a living node.
    std::uint16_t id_for(const std::shared_ptr<MenuNode>& node);
    // The living node numbered `id`, if any.
    std::shared_ptr<MenuNode> node(std::uint16_t id) const;

private:
    std::uint16_t m_first;
    std::uint16_t m_last;
    std::uint16_t m_next;
    std::map<std::uint16_t, std::weak_ptr<MenuNode>> m_nodes;
    // The number given to a node, by its address: checked against m_nodes, since a released
    // node's address may come back for a new one.
    std::map<const MenuNode*, std::uint16_t> m_ids;
};

struct MenuHooks {
    // Shows `menu` as a pop-up over window `window`, at `at` (logical pixels from the top
    // left of its web view) or else at the pointer.
    std::function<platform::Expected<void, std::string>(
        std::shared_ptr<MenuNode> menu, std::string_view window,
        std::optional<std::pair<double, double>> at)>
        popup;
    // Makes `menu` the menu bar of window `window`; a null menu takes the bar away.
    std::function<platform::Expected<void, std::string>(std::shared_ptr<MenuNode> menu,
                                                        std::string_view window)>
        set_window_menu;
    // Something in a tree changed: native menus that show it are brought up to date.
    std::function<void()> changed;
};

struct MenuFacilities {
    ResourceTable* resources = nullptr;
    MenuHooks hooks;
};

// The 22 menu commands. Every node a command names is a resource of the calling web view;
// nodes are answered as {"rid": N, "id": "...", "kind": "..."}.
void add_menu_facilities(Router& router, MenuFacilities facilities);

} // namespace webshell
