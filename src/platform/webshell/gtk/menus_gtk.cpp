#include "platform/webshell/gtk/shell_gtk.h"
#include "platform/webshell/menus.h"

namespace webshell::gtk {
namespace {

using NodePtr = std::shared_ptr<MenuNode>;

// Keys of the data the native widgets carry.
constexpr char bar_key[] = "webshell-menu-bar";
constexpr char bar_model_key[] = "webshell-menu-model";
constexpr char bar_accel_key[] = "webshell-menu-accel";
constexpr char popup_key[] = "webshell-menu-popup";

struct MenuState {
    std::weak_ptr<Shell> shell;
    bool refresh_pending = false;
};

// What an item's "activate" handler needs; the node may have been removed from its menu
// (and released) by the time the user clicks, so it is held weakly.
struct Activation {
    std::weak_ptr<Shell> shell;
    std::weak_ptr<MenuNode> node;
    std::string window;
};

void free_activation(gpointer data, GClosure*) {
    delete static_cast<Activation*>(data);
}

void act_predefined(Shell& shell, PredefinedAction action, const std::string& label) {
    ShellWindow* window = shell.find_window(label);
    if (window == nullptr)
        return;
    const char* command = nullptr;
    switch (action) {
    case PredefinedAction::undo:
        command = WEBKIT_EDITING_COMMAND_UNDO;
        break;
    case PredefinedAction::redo:
        command = WEBKIT_EDITING_COMMAND_REDO;
        break;
    case PredefinedAction::cut:
        command = WEBKIT_EDITING_COMMAND_CUT;
        break;
    case PredefinedAction::copy:
        command = WEBKIT_EDITING_COMMAND_COPY;
        break;
    case PredefinedAction::paste:
        command = WEBKIT_EDITING_COMMAND_PASTE;
        break;
    case PredefinedAction::select_all:
        command = WEBKIT_EDITING_COMMAND_SELECT_ALL;
        break;
    case PredefinedAction::minimize:
        gtk_window_iconify(window->window);
        return;
    case PredefinedAction::close_window:
        gtk_window_close(window->window);
        return;
    case PredefinedAction::separator:
        return;
    }
    webkit_web_view_execute_editing_command(window->view, command);
}

void refresh_later(const std::shared_ptr<MenuState>& state);

void item_activated(GtkMenuItem*, gpointer data) {
    auto* activation = static_cast<Activation*>(data);
    auto shell = activation->shell.lock();
    auto node = activation->node.lock();
    if (!shell || !node)
        return;
    if (node->kind == MenuKind::predefined) {
        act_predefined(*shell, node->action, activation->window);
        return;
    }
    const std::string payload = menu_activated(*node);
    shell->emit_here(menu_event, payload, std::string_view(node->owner));
}

GdkModifierType modifiers_of(const Accelerator& accelerator) {
    int mods = 0;
    if (accelerator.control)
        mods |= GDK_CONTROL_MASK;
    if (accelerator.alt)
        mods |= GDK_MOD1_MASK;
    if (accelerator.shift)
        mods |= GDK_SHIFT_MASK;
    if (accelerator.super)
        mods |= GDK_SUPER_MASK;
    return GdkModifierType(mods);
}

struct MenuBuilder {
    std::weak_ptr<Shell> shell;
    std::string window;
    // The window's accelerators, for a menu bar; a pop-up only shows them.
    GtkAccelGroup* accel = nullptr;
    std::shared_ptr<MenuState> state;

    GtkWidget* labelled(const MenuNode& node, GtkWidget* item) const {
        GtkWidget* label = gtk_accel_label_new(node.text.c_str());
        gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
        gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
        if (node.kind == MenuKind::icon && node.icon) {
            GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
            GObjectPtr<GdkPixbuf> pixbuf = image_pixbuf(*node.icon, 16);
            if (pixbuf)
                gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(pixbuf.get()), FALSE,
                                   FALSE, 0);
            gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
            gtk_container_add(GTK_CONTAINER(item), box);
        } else {
            gtk_container_add(GTK_CONTAINER(item), label);
        }
        if (node.accelerator) {
            const guint key = gdk_keyval_from_name(node.accelerator->key.c_str());
            if (key != GDK_KEY_VoidSymbol && key != 0) {
                const GdkModifierType mods = modifiers_of(*node.accelerator);
                gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
                if (accel != nullptr)
                    gtk_widget_add_accelerator(item, "activate", accel, key, mods,
                                               GtkAccelFlags(0));
            }
        }
        return item;
    }

    GtkWidget* item(const NodePtr& node) const {
        GtkWidget* widget = nullptr;
        if (node->is_separator()) {
            widget = gtk_separator_menu_item_new();
        } else if (node->kind == MenuKind::check) {
            widget = gtk_check_menu_item_new();
            // Set before the handler is connected, so building never reads as a click.
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), node->checked);
            labelled(*node, widget);
        } else {
            widget = labelled(*node, gtk_menu_item_new());
        }
        gtk_widget_set_sensitive(widget, node->enabled);
        if (node->holds_items()) {
            GtkWidget* submenu = gtk_menu_new();
            fill(GTK_MENU_SHELL(submenu), *node);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
        } else if (!node->is_separator()) {
            g_signal_connect_data(widget, "activate", G_CALLBACK(&item_activated),
                                  new Activation{shell, node, window}, &free_activation,
                                  GConnectFlags(0));
            // A check item's new state must show in every menu bar holding it.
            if (node->kind == MenuKind::check) {
                g_signal_connect_data(
                    widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                        refresh_later(*static_cast<std::shared_ptr<MenuState>*>(data));
                    }),
                    new std::shared_ptr<MenuState>(state),
                    [](gpointer data, GClosure*) {
                        delete static_cast<std::shared_ptr<MenuState>*>(data);
                    },
                    G_CONNECT_AFTER);
            }
        }
        return widget;
    }

    void fill(GtkMenuShell* shell_widget, const MenuNode& menu) const {
        for (const NodePtr& child : menu.items)
            gtk_menu_shell_append(shell_widget, item(child));
    }
};

platform::Expected<void, std::string> set_window_menu(const std::shared_ptr<MenuState>& state,
                                                      const NodePtr& menu, std::string_view label) {
    auto shell = state->shell.lock();
    ShellWindow* window = shell ? shell->find_window(label) : nullptr;
    if (window == nullptr)
        return platform::unexpected("window not found: " + std::string(label));
    GtkWidget* box = gtk_widget_get_parent(GTK_WIDGET(window->view));
    if (box == nullptr || !GTK_IS_BOX(box))
        return platform::unexpected("window `" + std::string(label) + "` cannot hold a menu bar");
    GObject* window_object = G_OBJECT(window->window);
    if (auto* old = static_cast<GtkWidget*>(g_object_get_data(window_object, bar_key)))
        gtk_widget_destroy(old);
    if (auto* old = static_cast<GtkAccelGroup*>(g_object_get_data(window_object, bar_accel_key)))
        gtk_window_remove_accel_group(window->window, old);
    g_object_set_data(window_object, bar_key, nullptr);
    g_object_set_data(window_object, bar_accel_key, nullptr);
    if (!menu)
        return {};

    GtkAccelGroup* accel = gtk_accel_group_new();
    gtk_window_add_accel_group(window->window, accel);
    // The window holds the group from here on.
    g_object_unref(accel);
    GtkWidget* bar = gtk_menu_bar_new();
    MenuBuilder{shell, std::string(label), accel, state}.fill(GTK_MENU_SHELL(bar), *menu);
    g_object_set_data_full(G_OBJECT(bar), bar_model_key, new NodePtr(menu),
                           [](gpointer data) { delete static_cast<NodePtr*>(data); });
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(box), bar, 0);
    gtk_widget_show_all(bar);
    g_object_set_data(window_object, bar_key, bar);
    g_object_set_data(window_object, bar_accel_key, accel);
    return {};
}

// Menu bars are built again from their trees. Changes come in bursts (a page sets many
// texts in a row) and from inside a menu's own signal handlers, so the rebuild waits for
// the main loop to be idle.
void refresh_later(const std::shared_ptr<MenuState>& state) {
    if (state->refresh_pending)
        return;
    state->refresh_pending = true;
    post_to_main([state] {
        state->refresh_pending = false;
        auto shell = state->shell.lock();
        if (!shell)
            return;
        for (const auto& [label, window] : shell->windows()) {
            auto* bar =
                static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(window->window), bar_key));
            if (bar == nullptr)
                continue;
            const NodePtr menu =
                *static_cast<NodePtr*>(g_object_get_data(G_OBJECT(bar), bar_model_key));
            (void)set_window_menu(state, menu, label);
        }
    });
}

platform::Expected<void, std::string> popup(const std::shared_ptr<MenuState>& state,
                                            const NodePtr& menu, std::string_view label,
                                            std::optional<std::pair<double, double>> at) {
    auto shell = state->shell.lock();
    ShellWindow* window = shell ? shell->find_window(label) : nullptr;
    if (window == nullptr)
        return platform::unexpected("window not found: " + std::string(label));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window->window));
    if (gdk == nullptr || !gtk_widget_get_visible(GTK_WIDGET(window->window)))
        return platform::unexpected("window `" + std::string(label) + "` is not shown");
    if (menu->items.empty())
        return platform::unexpected("menu " + std::to_string(menu->rid) + " has no items");

    GtkWidget* widget = gtk_menu_new();
    MenuBuilder{shell, std::string(label), nullptr, state}.fill(GTK_MENU_SHELL(widget), *menu);
    gtk_widget_show_all(widget);
    // The window keeps its latest pop-up, so the widget lives while it shows (its items'
    // "activate" comes after the menu has closed) and goes with the next pop-up or the
    // window.
    g_object_set_data_full(G_OBJECT(window->window), popup_key, g_object_ref(widget),
                           [](gpointer data) {
                               gtk_widget_destroy(GTK_WIDGET(data));
                               g_object_unref(data);
                           });

    GdkRectangle rect{0, 0, 1, 1};
    GtkAllocation view;
    gtk_widget_get_allocation(GTK_WIDGET(window->view), &view);
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdk)));
    if (at) {
        rect.x = view.x + static_cast<int>(at->first);
        rect.y = view.y + static_cast<int>(at->second);
    } else {
        gdk_window_get_device_position(gdk, pointer, &rect.x, &rect.y, nullptr);
    }
    // The pop-up grabs the pointer with the time of the event that asked for it. A page's
    // call comes with no event, and the web view's last press may be older than the last
    // grab (the grab would then fail), so the request is dated now.
    GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
    trigger->button.window = GDK_WINDOW(g_object_ref(gdk));
    trigger->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(trigger, pointer);
    gtk_menu_popup_at_rect(GTK_MENU(widget), gdk, &rect, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger);
    gdk_event_free(trigger);
    return {};
}

} // namespace

void add_gtk_menu_facilities(Shell& shell, Router& router) {
    auto state = std::make_shared<MenuState>();
    state->shell = shell.weak_from_this();
    MenuHooks hooks;
    hooks.popup = [state](NodePtr menu, std::string_view window,
                          std::optional<std::pair<double, double>> at) {
        return popup(state, menu, window, at);
    };
    hooks.set_window_menu = [state](NodePtr menu, std::string_view window) {
        return set_window_menu(state, menu, window);
    };
    hooks.changed = [state] {
        refresh_later(state);
    };
    add_menu_facilities(router, {&shell.resources(), std::move(hooks)});
}

} // namespace webshell::gtk
