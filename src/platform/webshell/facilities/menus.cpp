// The menu facility's commands: building trees of menus and items that pages hold by
// resource identifier, changing their items, and handing them to the backend's native menus.
#include "platform/webshell/facilities/menus.h"

#include <algorithm>

#include "platform/webshell/facilities/facilities.h"
#include "platform/webshell/facilities/facility_args.h"

namespace webshell {
namespace {

using platform::json::Value;
using Answer = FacilityAnswer;
using NodePtr = std::shared_ptr<MenuNode>;

std::string node_json(const MenuNode& node) {
    return "{\"rid\":" + std::to_string(node.rid) + ",\"id\":" + json_string(node.id) +
           ",\"kind\":" + json_string(kind_name(node.kind)) + "}";
}

// How answers name a node's kind: separators are told apart from other predefined items.
std::string described(const MenuNode& node) {
    std::string out(node.is_separator() ? "separator" : kind_name(node.kind));
    return out + " " + std::to_string(node.rid);
}

struct Env {
    ResourceTable* resources;
    MenuHooks hooks;

    // The node named by argument `key` of the call.
    platform::Expected<NodePtr, std::string> node(const Call& call,
                                                  std::string_view key = "rid") const {
        auto rid = u64_arg(call, key);
        if (!rid)
            return platform::unexpected(rid.error());
        return resources->get<MenuNode>(call.webview_label(), *rid, "a menu or menu item");
    }

    platform::Expected<NodePtr, std::string> holder(const Call& call) const {
        auto found = node(call);
        if (!found)
            return found;
        if (!(*found)->holds_items()) {
            return platform::unexpected("resource id " + std::to_string((*found)->rid) +
                                        " is not a menu or submenu");
        }
        return found;
    }

    // A node the answer names becomes the page's again, should it have released it.
    std::string reveal(const NodePtr& node) const {
        resources->restore(node->rid, node->owner, node);
        return node_json(*node);
    }

    void changed() const {
        if (hooks.changed)
            hooks.changed();
    }

    NodePtr make(const Call& call, MenuKind kind) const {
        auto node = std::make_shared<MenuNode>();
        node->kind = kind;
        node->owner = call.webview_label();
        node->rid = resources->add(node->owner, node);
        node->id = "menu-" + std::to_string(node->rid);
        return node;
    }
};

// The items named by `key`, all checked before any is placed in `parent`.
platform::Expected<std::vector<NodePtr>, std::string>
items_for(const Env& env, const Call& call, const MenuNode& parent, std::string_view key) {
    auto rids = u64_list_arg(call, key);
    if (!rids)
        return platform::unexpected(rids.error());
    std::vector<NodePtr> out;
    for (const std::uint64_t rid : *rids) {
        auto item = env.resources->get<MenuNode>(call.webview_label(), rid, "a menu item");
        if (!item)
            return platform::unexpected(item.error());
        if ((*item)->kind == MenuKind::menu) {
            return platform::unexpected("resource id " + std::to_string(rid) +
                                        " is a menu; only submenus and items go inside a menu");
        }
        if (menu_contains(**item, parent)) {
            return platform::unexpected(described(**item) + " cannot be placed inside itself");
        }
        out.push_back(std::move(*item));
    }
    return out;
}

Answer create(const Env& env, const Call& call) {
    auto kind_text = call.string_arg("kind");
    if (!kind_text)
        return platform::unexpected(kind_text.error());
    const std::optional<MenuKind> kind = menu_kind_named(*kind_text);
    if (!kind) {
        return platform::unexpected(invalid_args_text(
            call, "kind",
            "unknown variant `" + *kind_text +
                "`, expected one of `menu`, `submenu`, `item`, `check`, `icon`, `predefined`"));
    }
    // Everything is read and checked before the node exists, so a refused call leaves
    // nothing behind.
    auto id = optional_string_arg(call, "id");
    if (!id)
        return platform::unexpected(id.error());
    auto text = optional_string_arg(call, "text");
    if (!text)
        return platform::unexpected(text.error());
    auto enabled = optional_bool_arg(call, "enabled");
    if (!enabled)
        return platform::unexpected(enabled.error());
    auto checked = optional_bool_arg(call, "checked");
    if (!checked)
        return platform::unexpected(checked.error());
    auto accelerator_text = optional_string_arg(call, "accelerator");
    if (!accelerator_text)
        return platform::unexpected(accelerator_text.error());
    std::optional<Accelerator> accelerator;
    if (const std::optional<std::string>& given = *accelerator_text) {
        auto parsed = parse_accelerator(*given);
        if (!parsed)
            return platform::unexpected(invalid_args_text(call, "accelerator", parsed.error()));
        accelerator = std::move(*parsed);
    }
    auto icon_rid = optional_u64_arg(call, "icon");
    if (!icon_rid)
        return platform::unexpected(icon_rid.error());
    std::shared_ptr<Image> icon;
    if (const std::optional<std::uint64_t>& rid = *icon_rid) {
        auto image = env.resources->get<Image>(call.webview_label(), *rid, "an image");
        if (!image)
            return platform::unexpected(image.error());
        icon = std::move(*image);
    }
    PredefinedAction action = PredefinedAction::separator;
    if (*kind == MenuKind::predefined) {
        auto name = call.string_arg("item");
        if (!name)
            return platform::unexpected(name.error());
        auto found = predefined_named(*name);
        if (!found) {
            return platform::unexpected(invalid_args_text(
                call, "item",
                "unknown predefined item `" + *name +
                    "`, expected one of `separator`, `undo`, `redo`, `cut`, `copy`, `paste`, "
                    "`select_all`, `minimize`, `close_window`"));
        }
        action = *found;
    }
    std::vector<NodePtr> items;
    const Value* args = call.json_args();
    const Value* items_value = args != nullptr ? args->find("items") : nullptr;
    if (items_value != nullptr && !items_value->is_null() &&
        (*kind == MenuKind::menu || *kind == MenuKind::submenu)) {
        // Nothing can hold a node that does not exist yet, so no cycle is possible.
        MenuNode none;
        auto found = items_for(env, call, none, "items");
        if (!found)
            return platform::unexpected(found.error());
        items = std::move(*found);
    }

    NodePtr node = env.make(call, *kind);
    node->action = action;
    if (std::optional<std::string>& given_id = *id)
        node->id = std::move(*given_id);
    if (std::optional<std::string>& given_text = *text)
        node->text = std::move(*given_text);
    else if (*kind == MenuKind::predefined)
        node->text = predefined_text(action);
    node->enabled = enabled->value_or(true);
    node->checked = *kind == MenuKind::check && checked->value_or(false);
    if (*kind == MenuKind::item || *kind == MenuKind::check || *kind == MenuKind::icon) {
        node->accelerator = std::move(accelerator);
        node->accelerator_text = accelerator_text->value_or("");
    }
    if (*kind == MenuKind::icon)
        node->icon = std::move(icon);
    node->items = std::move(items);
    return node_json(*node);
}

enum class Place { append, prepend, insert };

FacilityCommandFn place(std::shared_ptr<const Env> env, Place where) {
    return answering([env = std::move(env), where](const Call& call) -> Answer {
        auto parent = env->holder(call);
        if (!parent)
            return platform::unexpected(parent.error());
        std::size_t position = where == Place::append ? (*parent)->items.size() : 0;
        if (where == Place::insert) {
            auto at = u64_arg(call, "position");
            if (!at)
                return platform::unexpected(at.error());
            if (*at > (*parent)->items.size()) {
                return platform::unexpected("position " + std::to_string(*at) +
                                            " is out of range for " + described(**parent) + " of " +
                                            std::to_string((*parent)->items.size()) + " items");
            }
            position = static_cast<std::size_t>(*at);
        }
        auto items = items_for(*env, call, **parent, "items");
        if (!items)
            return platform::unexpected(items.error());
        auto& list = (*parent)->items;
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(position), items->begin(),
                    items->end());
        env->changed();
        return std::string("null");
    });
}

// Commands on one node that only some kinds support.
template <class F>
FacilityCommandFn on_node(std::shared_ptr<const Env> env, bool (*fits)(const MenuNode&),
                          std::string_view lacking, F act) {
    return answering([env = std::move(env), fits, lacking = std::string(lacking),
                      act](const Call& call) -> Answer {
        auto node = env->node(call);
        if (!node)
            return platform::unexpected(node.error());
        if (!fits(**node))
            return platform::unexpected(described(**node) + " " + lacking);
        return act(*env, call, **node);
    });
}

bool has_text(const MenuNode& node) {
    return node.kind != MenuKind::menu && !node.is_separator();
}
bool can_toggle(const MenuNode& node) {
    return node.kind != MenuKind::menu && !node.is_separator();
}
bool takes_accelerator(const MenuNode& node) {
    return node.kind == MenuKind::item || node.kind == MenuKind::check ||
           node.kind == MenuKind::icon;
}
bool is_check(const MenuNode& node) {
    return node.kind == MenuKind::check;
}
bool is_icon(const MenuNode& node) {
    return node.kind == MenuKind::icon;
}

const NodePtr* find_by_id(const MenuNode& root, std::string_view id) {
    for (const NodePtr& item : root.items) {
        if (item->id == id)
            return &item;
        if (const NodePtr* below = find_by_id(*item, id))
            return below;
    }
    return nullptr;
}

platform::Expected<std::optional<std::pair<double, double>>, std::string>
position_arg(const Call& call, std::string_view key) {
    const Value* args = call.json_args();
    const Value* at = args != nullptr ? args->find(key) : nullptr;
    if (at == nullptr || at->is_null())
        return std::optional<std::pair<double, double>>();
    auto number = [](const Value* value) -> std::optional<double> {
        return value != nullptr ? value->as_double() : std::nullopt;
    };
    const auto x = number(at->find("x"));
    const auto y = number(at->find("y"));
    if (!at->is_object() || !x || !y)
        return platform::unexpected(wrong_type_text(call, key, *at, "a position {x, y}"));
    return std::optional<std::pair<double, double>>(std::pair{*x, *y});
}

NodePtr default_menu(const Env& env, const Call& call) {
    auto submenu = [&](std::string text, std::initializer_list<PredefinedAction> actions) {
        NodePtr node = env.make(call, MenuKind::submenu);
        node->text = std::move(text);
        for (const PredefinedAction action : actions) {
            NodePtr item = env.make(call, MenuKind::predefined);
            item->action = action;
            item->text = predefined_text(action);
            node->items.push_back(std::move(item));
        }
        return node;
    };
    NodePtr root = env.make(call, MenuKind::menu);
    root->items.push_back(
        submenu("Edit", {PredefinedAction::undo, PredefinedAction::redo,
                         PredefinedAction::separator, PredefinedAction::cut, PredefinedAction::copy,
                         PredefinedAction::paste, PredefinedAction::select_all}));
    root->items.push_back(
        submenu("Window", {PredefinedAction::minimize, PredefinedAction::close_window}));
    return root;
}

// Making nodes, placing them in menus and reading menus back.
void add_tree_commands(Router& router, const std::shared_ptr<const Env>& env) {
    router.add("menu:new", answering([env](const Call& call) { return create(*env, call); }));
    router.add("menu:create_default", answering([env](const Call& call) -> Answer {
                   return node_json(*default_menu(*env, call));
               }));
    router.add("menu:append", place(env, Place::append));
    router.add("menu:prepend", place(env, Place::prepend));
    router.add("menu:insert", place(env, Place::insert));

    router.add("menu:remove", answering([env](const Call& call) -> Answer {
                   auto parent = env->holder(call);
                   if (!parent)
                       return platform::unexpected(parent.error());
                   auto item = env->node(call, "item");
                   if (!item)
                       return platform::unexpected(item.error());
                   auto& list = (*parent)->items;
                   const auto found = std::find(list.begin(), list.end(), *item);
                   if (found == list.end()) {
                       return platform::unexpected(described(**item) + " is not in " +
                                                   described(**parent));
                   }
                   list.erase(found);
                   env->changed();
                   return std::string("null");
               }));
    router.add("menu:remove_at", answering([env](const Call& call) -> Answer {
                   auto parent = env->holder(call);
                   if (!parent)
                       return platform::unexpected(parent.error());
                   auto at = u64_arg(call, "position");
                   if (!at)
                       return platform::unexpected(at.error());
                   auto& list = (*parent)->items;
                   if (*at >= list.size()) {
                       return platform::unexpected("position " + std::to_string(*at) +
                                                   " is out of range for " + described(**parent) +
                                                   " of " + std::to_string(list.size()) + " items");
                   }
                   const auto position = list.begin() + static_cast<std::ptrdiff_t>(*at);
                   NodePtr removed = *position;
                   list.erase(position);
                   env->changed();
                   return env->reveal(removed);
               }));
    router.add("menu:items", answering([env](const Call& call) -> Answer {
                   auto parent = env->holder(call);
                   if (!parent)
                       return platform::unexpected(parent.error());
                   std::string out = "[";
                   for (const NodePtr& item : (*parent)->items) {
                       if (out.size() > 1)
                           out += ',';
                       out += env->reveal(item);
                   }
                   return out + "]";
               }));
    router.add("menu:get", answering([env](const Call& call) -> Answer {
                   auto parent = env->holder(call);
                   if (!parent)
                       return platform::unexpected(parent.error());
                   auto id = call.string_arg("id");
                   if (!id)
                       return platform::unexpected(id.error());
                   const NodePtr* found = find_by_id(**parent, *id);
                   return found != nullptr ? env->reveal(*found) : std::string("null");
               }));
}

// What the backend shows: pop-ups and window menu bars.
void add_native_commands(Router& router, const std::shared_ptr<const Env>& env) {
    router.add("menu:popup", answering([env](const Call& call) -> Answer {
                   auto menu = env->holder(call);
                   if (!menu)
                       return platform::unexpected(menu.error());
                   auto at = position_arg(call, "at");
                   if (!at)
                       return platform::unexpected(at.error());
                   if (!env->hooks.popup)
                       return platform::unexpected(std::string("menu pop-ups are not available"));
                   auto shown = env->hooks.popup(*menu, call.window_label(), *at);
                   if (!shown)
                       return platform::unexpected(shown.error());
                   return std::string("null");
               }));
    router.add("menu:set_as_window_menu", answering([env](const Call& call) -> Answer {
                   // rid null takes the window's menu bar away.
                   auto rid = value_arg(call, "rid");
                   if (!rid)
                       return platform::unexpected(rid.error());
                   NodePtr menu;
                   if (!(*rid)->is_null()) {
                       auto found = env->holder(call);
                       if (!found)
                           return platform::unexpected(found.error());
                       menu = std::move(*found);
                   }
                   if (!env->hooks.set_window_menu)
                       return platform::unexpected(std::string("window menus are not available"));
                   auto set = env->hooks.set_window_menu(menu, call.window_label());
                   if (!set)
                       return platform::unexpected(set.error());
                   return std::string("null");
               }));
    // The application menu and the window-list and help menus belong to another desktop;
    // a page that asks for them learns so instead of a silent success.
    for (const char* name : {"set_as_app_menu", "set_as_windows_menu", "set_as_help_menu"}) {
        router.add(std::string("menu:") + name, [text = std::string(name)](Call& call) {
            call.reject(text + " is not available on this platform");
        });
    }
}

// One node's text, state, accelerator and icon.
void add_item_commands(Router& router, const std::shared_ptr<const Env>& env) {
    router.add("menu:text", on_node(env, &has_text, "has no text",
                                    [](const Env&, const Call&, MenuNode& node) -> Answer {
                                        return json_string(node.text);
                                    }));
    router.add("menu:set_text",
               on_node(env, &has_text, "has no text",
                       [](const Env& e, const Call& call, MenuNode& node) -> Answer {
                           auto text = call.string_arg("text");
                           if (!text)
                               return platform::unexpected(text.error());
                           node.text = std::move(*text);
                           e.changed();
                           return std::string("null");
                       }));
    router.add("menu:is_enabled", on_node(env, &can_toggle, "cannot be enabled or disabled",
                                          [](const Env&, const Call&, MenuNode& node) -> Answer {
                                              return std::string(node.enabled ? "true" : "false");
                                          }));
    router.add("menu:set_enabled",
               on_node(env, &can_toggle, "cannot be enabled or disabled",
                       [](const Env& e, const Call& call, MenuNode& node) -> Answer {
                           auto enabled = bool_arg(call, "enabled");
                           if (!enabled)
                               return platform::unexpected(enabled.error());
                           node.enabled = *enabled;
                           e.changed();
                           return std::string("null");
                       }));
    router.add("menu:set_accelerator",
               on_node(env, &takes_accelerator, "takes no accelerator",
                       [](const Env& e, const Call& call, MenuNode& node) -> Answer {
                           // null takes the accelerator away.
                           auto text = optional_string_arg(call, "accelerator");
                           if (!text)
                               return platform::unexpected(text.error());
                           if (!*text) {
                               node.accelerator.reset();
                               node.accelerator_text.clear();
                           } else {
                               auto parsed = parse_accelerator(**text);
                               if (!parsed) {
                                   return platform::unexpected(
                                       invalid_args_text(call, "accelerator", parsed.error()));
                               }
                               node.accelerator = std::move(*parsed);
                               node.accelerator_text = std::move(**text);
                           }
                           e.changed();
                           return std::string("null");
                       }));
    router.add("menu:is_checked", on_node(env, &is_check, "has no check mark",
                                          [](const Env&, const Call&, MenuNode& node) -> Answer {
                                              return std::string(node.checked ? "true" : "false");
                                          }));
    router.add("menu:set_checked",
               on_node(env, &is_check, "has no check mark",
                       [](const Env& e, const Call& call, MenuNode& node) -> Answer {
                           auto checked = bool_arg(call, "checked");
                           if (!checked)
                               return platform::unexpected(checked.error());
                           node.checked = *checked;
                           e.changed();
                           return std::string("null");
                       }));
    router.add("menu:set_icon",
               on_node(env, &is_icon, "has no icon",
                       [](const Env& e, const Call& call, MenuNode& node) -> Answer {
                           // null takes the icon away.
                           auto rid = optional_u64_arg(call, "icon");
                           if (!rid)
                               return platform::unexpected(rid.error());
                           std::shared_ptr<Image> icon;
                           if (*rid) {
                               auto image =
                                   e.resources->get<Image>(call.webview_label(), **rid, "an image");
                               if (!image)
                                   return platform::unexpected(image.error());
                               icon = std::move(*image);
                           }
                           node.icon = std::move(icon);
                           e.changed();
                           return std::string("null");
                       }));
}

} // namespace

void add_menu_facilities(Router& router, MenuFacilities facilities) {
    auto env = std::make_shared<const Env>(Env{facilities.resources, std::move(facilities.hooks)});
    add_tree_commands(router, env);
    add_native_commands(router, env);
    add_item_commands(router, env);
}

} // namespace webshell
