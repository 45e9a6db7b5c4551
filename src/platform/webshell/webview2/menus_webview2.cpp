#include "platform/webshell/webview2/menus_webview2.h"

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/os/utf16_windows.h"
#include "platform/webshell/webview2/rules.h"

namespace webshell::webview2 {
namespace {

using NodePtr = std::shared_ptr<MenuNode>;

// Below the numbers the system's own commands use.
constexpr std::uint16_t first_command = 1;
constexpr std::uint16_t last_command = 0xEFFF;

// A pop-up asked for and not shown yet: where, over which window, and what.
struct PopupRequest {
    std::string label;
    NodePtr model;
    POINT at{};
};

} // namespace

struct MenuState {
    MenuWindows windows;
    bool alive = true;
    bool refresh_pending = false;
    MenuCommandIds ids{first_command, last_command};

    struct Bar {
        NodePtr model;
        HMENU menu = nullptr;
        // The caption style was taken from a window whose client area covers its frame, so
        // that the system draws the bar at its top and nothing above it.
        bool caption_taken = false;
    };
    std::map<HWND, Bar> bars;

    // The pop-up on the screen (the system shows one at a time) and the one to follow it.
    struct ShownPopup {
        NodePtr model;
        HMENU menu = nullptr;
    };
    std::optional<ShownPopup> shown;
    std::optional<PopupRequest> next;
};

namespace {

std::wstring item_text(const MenuNode& node) {
    // '&' marks the next letter as the item's mnemonic; the page's text means the character.
    std::string text;
    for (const char c : node.text) {
        text += c;
        if (c == '&')
            text += '&';
    }
    // After a tab the system aligns the accelerator to the menu's right edge.
    if (node.accelerator)
        text += "\t" + windows_accelerator_label(*node.accelerator);
    return platform::os::detail::to_utf16(text).value_or(std::wstring());
}

UINT item_state(const MenuNode& node) {
    UINT state = node.enabled ? MFS_ENABLED : MFS_DISABLED;
    if (node.kind == MenuKind::check && node.checked)
        state |= MFS_CHECKED;
    return state;
}

void fill(MenuState& state, HMENU menu, const MenuNode& model);

void insert(MenuState& state, HMENU menu, UINT position, const NodePtr& node) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    const std::uint16_t id = state.ids.id_for(node);
    // The number goes in the item's data too: a submenu's item reports no number of its own.
    info.fMask = MIIM_ID | MIIM_DATA | MIIM_FTYPE;
    info.wID = id;
    info.dwItemData = id;
    std::wstring text;
    if (node->is_separator()) {
        info.fType = MFT_SEPARATOR;
    } else {
        text = item_text(*node);
        info.fMask |= MIIM_STRING | MIIM_STATE;
        info.fType = MFT_STRING;
        info.dwTypeData = text.data();
        info.fState = item_state(*node);
        if (node->holds_items()) {
            HMENU submenu = CreatePopupMenu();
            fill(state, submenu, *node);
            info.fMask |= MIIM_SUBMENU;
            info.hSubMenu = submenu;
        }
    }
    InsertMenuItemW(menu, position, TRUE, &info);
}

void fill(MenuState& state, HMENU menu, const MenuNode& model) {
    UINT position = 0;
    for (const NodePtr& child : model.items)
        insert(state, menu, position++, child);
}

// Brings `menu` up to date with `model`: items that still stand for the same nodes in the
// same places get their text, state and check mark anew (so an open menu stays open);
// anything else is built again at that level.
void sync(MenuState& state, HMENU menu, const MenuNode& model) {
    const int count = GetMenuItemCount(menu);
    bool same = count >= 0 && static_cast<std::size_t>(count) == model.items.size();
    for (std::size_t i = 0; same && i < model.items.size(); ++i) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_DATA | MIIM_SUBMENU;
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        const NodePtr& child = model.items[i];
        same = state.ids.node(static_cast<std::uint16_t>(info.dwItemData)) == child &&
               (info.hSubMenu != nullptr) == child->holds_items();
    }
    if (!same) {
        // Deleting an item destroys its submenu too.
        while (GetMenuItemCount(menu) > 0)
            DeleteMenu(menu, 0, MF_BYPOSITION);
        fill(state, menu, model);
        return;
    }
    for (std::size_t i = 0; i < model.items.size(); ++i) {
        const MenuNode& child = *model.items[i];
        if (child.is_separator())
            continue;
        std::wstring text = item_text(child);
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_STRING | MIIM_STATE | MIIM_SUBMENU;
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        info.fMask = MIIM_STRING | MIIM_STATE;
        info.dwTypeData = text.data();
        info.fState = item_state(child);
        SetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        if (info.hSubMenu != nullptr)
            sync(state, info.hSubMenu, child);
    }
}

// The window's frame is measured again (the bar's height may have changed), which resizes
// its client area and so its web view.
void reframe(HWND handle) {
    SetWindowPos(handle, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void give_caption_back(HWND handle, const MenuState::Bar& bar) {
    if (bar.caption_taken)
        SetWindowLongPtrW(handle, GWL_STYLE, GetWindowLongPtrW(handle, GWL_STYLE) | WS_CAPTION);
}

platform::Expected<void, std::string> set_window_menu(const std::shared_ptr<MenuState>& state,
                                                      const NodePtr& menu, std::string_view label) {
    bool frame_covered = false;
    HWND handle = state->alive ? state->windows.find(label, frame_covered) : nullptr;
    if (handle == nullptr)
        return platform::unexpected("window not found: " + std::string(label));
    HMENU old = GetMenu(handle);
    MenuState::Bar bar;
    if (const auto held = state->bars.find(handle); held != state->bars.end()) {
        bar.caption_taken = held->second.caption_taken;
        state->bars.erase(held);
    }
    if (!menu) {
        SetMenu(handle, nullptr);
        give_caption_back(handle, bar);
        if (old != nullptr)
            DestroyMenu(old);
        reframe(handle);
        return {};
    }
    bar.model = menu;
    bar.menu = CreateMenu();
    fill(*state, bar.menu, *menu);
    const LONG_PTR style = GetWindowLongPtrW(handle, GWL_STYLE);
    // Left alone, the system would draw the window's caption above the bar, where a
    // frameless window shows none: the bar takes the top of the window instead.
    if (frame_covered && (style & WS_CAPTION) == WS_CAPTION) {
        SetWindowLongPtrW(handle, GWL_STYLE, style & ~LONG_PTR{WS_CAPTION});
        bar.caption_taken = true;
    }
    SetMenu(handle, bar.menu);
    if (old != nullptr)
        DestroyMenu(old);
    state->bars[handle] = std::move(bar);
    reframe(handle);
    return {};
}

void refresh(MenuState& state) {
    for (auto held = state.bars.begin(); held != state.bars.end();) {
        HWND handle = held->first;
        MenuState::Bar& bar = held->second;
        if (!IsWindow(handle) || GetMenu(handle) != bar.menu) {
            held = state.bars.erase(held);
            continue;
        }
        sync(state, bar.menu, *bar.model);
        DrawMenuBar(handle);
        reframe(handle);
        ++held;
    }
    if (state.shown)
        sync(state, state.shown->menu, *state.shown->model);
}

// Changes come in bursts (a page sets many texts in a row), so the native menus are brought
// up to date once the main loop gets to it.
void refresh_later(const std::shared_ptr<MenuState>& state) {
    if (state->refresh_pending || !state->alive)
        return;
    state->refresh_pending = true;
    state->windows.post([state] {
        state->refresh_pending = false;
        if (state->alive)
            refresh(*state);
    });
}

void choose(const std::shared_ptr<MenuState>& state, std::string_view label, const MenuNode& model,
            std::uint16_t id) {
    const NodePtr node = state->ids.node(id);
    // A number from a menu that has since changed may name a node that is not there now.
    if (!node || !node->enabled || node->holds_items() || node->is_separator() ||
        !menu_contains(model, *node))
        return;
    state->windows.chosen(label, *node);
    // A check item's mark has turned over.
    if (node->kind == MenuKind::check)
        refresh_later(state);
}

void show(const std::shared_ptr<MenuState>& state, const PopupRequest& request) {
    bool frame_covered = false;
    HWND handle = state->alive ? state->windows.find(request.label, frame_covered) : nullptr;
    if (handle == nullptr)
        return;
    HMENU menu = CreatePopupMenu();
    fill(*state, menu, *request.model);
    state->shown = MenuState::ShownPopup{request.model, menu};
    // A menu closes on a click elsewhere only while its window is the foreground one.
    SetForegroundWindow(handle);
    // The system's own loop runs until the menu closes, and the choice is taken here rather
    // than from a WM_COMMAND: its tree is still held, whatever the page has released since.
    const BOOL chosen =
        TrackPopupMenuEx(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD,
                         request.at.x, request.at.y, handle, nullptr);
    state->shown.reset();
    DestroyMenu(menu);
    if (chosen > 0 && state->alive)
        choose(state, request.label, *request.model, static_cast<std::uint16_t>(chosen));
}

void show_requested(const std::shared_ptr<MenuState>& state) {
    while (!state->shown) {
        const std::optional<PopupRequest> request = std::exchange(state->next, std::nullopt);
        if (!request)
            return;
        show(state, *request);
    }
}

platform::Expected<void, std::string> popup(const std::shared_ptr<MenuState>& state,
                                            const NodePtr& menu, std::string_view label,
                                            std::optional<std::pair<double, double>> at) {
    bool frame_covered = false;
    HWND handle = state->alive ? state->windows.find(label, frame_covered) : nullptr;
    if (handle == nullptr)
        return platform::unexpected("window not found: " + std::string(label));
    if (!IsWindowVisible(handle) || IsIconic(handle))
        return platform::unexpected("window `" + std::string(label) + "` is not shown");
    if (menu->items.empty())
        return platform::unexpected("menu " + std::to_string(menu->rid) + " has no items");
    POINT point{};
    if (at) {
        // The web view fills the client area from its top left.
        const UINT dpi = GetDpiForWindow(handle);
        point.x = static_cast<LONG>(physical_pixels(at->first, dpi));
        point.y = static_cast<LONG>(physical_pixels(at->second, dpi));
        ClientToScreen(handle, &point);
    } else {
        GetCursorPos(&point);
    }
    const bool waiting = state->next.has_value();
    state->next = PopupRequest{std::string(label), menu, point};
    if (state->shown) {
        // The menu on the screen closes and this one follows it.
        EndMenu();
        return {};
    }
    // The menu's own loop would hold the call's answer back until the menu closes: it is
    // shown once the answer has gone.
    if (!waiting)
        state->windows.post([state] { show_requested(state); });
    return {};
}

} // namespace

NativeMenus::NativeMenus(MenuWindows windows) : m_state(std::make_shared<MenuState>()) {
    m_state->windows = std::move(windows);
}

NativeMenus::~NativeMenus() {
    m_state->alive = false;
    if (m_state->shown)
        EndMenu();
}

MenuHooks NativeMenus::hooks() const {
    MenuHooks hooks;
    const std::shared_ptr<MenuState> state = m_state;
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

void NativeMenus::command(HWND handle, std::string_view label, WORD id) {
    const auto held = m_state->bars.find(handle);
    if (held == m_state->bars.end())
        return;
    // Held here: the page's handler may take the bar away.
    const NodePtr model = held->second.model;
    choose(m_state, label, *model, id);
}

void NativeMenus::forget(HWND handle) {
    // The system destroys a window's menu bar with the window.
    m_state->bars.erase(handle);
}

void cover_frame_under_menu_bar(HWND handle, LPARAM params) {
    if (GetMenu(handle) == nullptr)
        return;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): WM_NCCALCSIZE carries its rectangles.
    auto* sizes = reinterpret_cast<NCCALCSIZE_PARAMS*>(params);
    const RECT proposed = sizes->rgrc[0];
    // The system's measure places the bar (under a sizing border, if any); the sides and
    // bottom stay covered.
    DefWindowProcW(handle, WM_NCCALCSIZE, TRUE, params);
    sizes->rgrc[0].left = proposed.left;
    sizes->rgrc[0].right = proposed.right;
    sizes->rgrc[0].bottom = proposed.bottom;
}

} // namespace webshell::webview2
