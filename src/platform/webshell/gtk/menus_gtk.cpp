// The WebKitGTK backend's native menus: pop-ups and window menu bars mirrored from the
// menu facility's trees.
#include "platform/webshell/facilities/menus.h"
#include "platform/webshell/gtk/backend_gtk.h"

namespace webshell::gtk {
namespace {

using NodePtr = std::shared_ptr<MenuNode>;

// Keys of the data the native widgets carry.
constexpr char bar_key[] = "webshell-menu-bar";
constexpr char bar_model_key[] = "webshell-menu-model";
constexpr char bar_accel_key[] = "webshell-menu-accel";
constexpr char popup_key[] = "webshell-menu-popup";

} // namespace

// Shared by every native menu's handlers, which may outlive the backend: it sets `backend`
// to null when it goes.
struct MenuState {
    GtkBackend* backend = nullptr;
    bool refresh_pending = false;
};

namespace {

// What an item's "activate" handler needs; the node may have been removed from its menu
// (and released) by the time the user clicks, so it is held weakly.
struct Activation {
    std::weak_ptr<MenuState> state;
    std::weak_ptr<MenuNode> node;
    std::string window;
};

void free_activation(gpointer data, GClosure*) {
    delete static_cast<Activation*>(data);
}

void refresh_later(const std::shared_ptr<MenuState>& state);

void item_activated(GtkMenuItem*, gpointer data) {
    auto* activation = static_cast<Activation*>(data);
    auto state = activation->state.lock();
    auto node = activation->node.lock();
    if (!state || state->backend == nullptr || !node)
        return;
    state->backend->events().menu_item_chosen(activation->window, *node);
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
            GObjectPtr<GdkPixbuf> pixbuf =
                rgba_pixbuf(node.icon->rgba, node.icon->width, node.icon->height, 16);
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
                                  new Activation{state, node, window}, &free_activation,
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
    NativeWindow* window = state->backend ? state->backend->find_window(label) : nullptr;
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

    // The window holds the group from here on.
    const GObjectPtr<GtkAccelGroup> accel(gtk_accel_group_new());
    gtk_window_add_accel_group(window->window, accel.get());
    GtkWidget* bar = gtk_menu_bar_new();
    MenuBuilder{std::string(label), accel.get(), state}.fill(GTK_MENU_SHELL(bar), *menu);
    g_object_set_data_full(G_OBJECT(bar), bar_model_key, new NodePtr(menu),
                           [](gpointer data) { delete static_cast<NodePtr*>(data); });
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(box), bar, 0);
    gtk_widget_show_all(bar);
    g_object_set_data(window_object, bar_key, bar);
    g_object_set_data(window_object, bar_accel_key, accel.get());
    return {};
}

// Menu bars are built again from their trees. Changes come in bursts (a page sets many
// texts in a row) and from inside a menu's own signal handlers, so the rebuild waits for
// the main loop to be idle.
void refresh_later(const std::shared_ptr<MenuState>& state) {
    if (state->refresh_pending)
        return;
    state->refresh_pending = true;
    if (state->backend == nullptr)
        return;
    state->backend->post([state] {
        state->refresh_pending = false;
        if (state->backend == nullptr)
            return;
        for (const auto& [label, window] : state->backend->windows()) {
            auto* bar =
                static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(window->window), bar_key));
            if (bar == nullptr)
                continue;
            const NodePtr menu =
                *static_cast<NodePtr*>(g_object_get_data(G_OBJECT(bar), bar_model_key));
            static_cast<void>(set_window_menu(state, menu, label));
        }
    });
}

// A pop-up menu a window keeps: destroyed (which closes it) and released with the keeper.
struct KeptPopup {
    GObjectPtr<GtkWidget> widget;
    ~KeptPopup() { gtk_widget_destroy(widget.get()); }
};

platform::Expected<void, std::string> popup(const std::shared_ptr<MenuState>& state,
                                            const NodePtr& menu, std::string_view label,
                                            std::optional<std::pair<double, double>> at) {
    NativeWindow* window = state->backend ? state->backend->find_window(label) : nullptr;
    if (window == nullptr)
        return platform::unexpected("window not found: " + std::string(label));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window->window));
    if (gdk == nullptr || !gtk_widget_get_visible(GTK_WIDGET(window->window)))
        return platform::unexpected("window `" + std::string(label) + "` is not shown");
    if (menu->items.empty())
        return platform::unexpected("menu " + std::to_string(menu->rid) + " has no items");

    GtkWidget* widget = gtk_menu_new();
    MenuBuilder{std::string(label), nullptr, state}.fill(GTK_MENU_SHELL(widget), *menu);
    gtk_widget_show_all(widget);
    // The window keeps its latest pop-up, so the widget lives while it shows (its items'
    // "activate" comes after the menu has closed) and goes with the next pop-up or the
    // window.
    g_object_set_data_full(G_OBJECT(window->window), popup_key,
                           new KeptPopup{GObjectPtr<GtkWidget>(GTK_WIDGET(g_object_ref(widget)))},
                           [](gpointer data) { delete static_cast<KeptPopup*>(data); });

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
    const GdkEventPtr trigger(gdk_event_new(GDK_BUTTON_PRESS));
    trigger->button.window = GDK_WINDOW(g_object_ref(gdk));
    trigger->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(trigger.get(), pointer);
    gtk_menu_popup_at_rect(GTK_MENU(widget), gdk, &rect, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger.get());
    return {};
}

} // namespace

std::shared_ptr<MenuState> make_menu_state(GtkBackend& backend) {
    auto state = std::make_shared<MenuState>();
    state->backend = &backend;
    return state;
}

void detach_menus(MenuState& state) {
    state.backend = nullptr;
}

MenuHooks gtk_menu_hooks(const std::shared_ptr<MenuState>& state) {
    MenuHooks hooks;
    hooks.popup = [state](const NodePtr& menu, std::string_view window,
                          std::optional<std::pair<double, double>> at) {
        return popup(state, menu, window, at);
    };
    hooks.set_window_menu = [state](const NodePtr& menu, std::string_view window) {
        return set_window_menu(state, menu, window);
    };
    hooks.changed = [state] {
        refresh_later(state);
    };
    return hooks;
}

} // namespace webshell::gtk
