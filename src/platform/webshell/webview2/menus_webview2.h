// The WebView2 backend's native menus: pop-ups and window menu bars, Win32 menus mirrored from
// the menu facility's trees. Items are numbered by node (MenuCommandIds), so a choice reported
// by number finds its node again, and a tree that changes is brought up to date in the menus
// that show it rather than built anew.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include <windows.h>

#include "platform/webshell/facilities/menus.h"

namespace webshell::webview2 {

// What the native menus need of the backend.
struct MenuWindows {
    // Window `label`'s handle, or null when there is none. `frame_covered` tells whether its
    // client area covers its whole frame (a frameless window that keeps the system shadow).
    std::function<HWND(std::string_view label, bool& frame_covered)> find;
    // The user chose `item` in a menu of window `label`.
    std::function<void(std::string_view label, MenuNode& item)> chosen;
    // Queues `work` on the main loop.
    std::function<void(std::function<void()>)> post;
};

struct MenuState;

class NativeMenus {
public:
    explicit NativeMenus(MenuWindows windows);
    NativeMenus(const NativeMenus&) = delete;
    NativeMenus& operator=(const NativeMenus&) = delete;
    // The hooks may outlive this: from then on they do nothing and refuse what they are asked.
    ~NativeMenus();

    MenuHooks hooks() const;
    // WM_COMMAND from the menu bar of window `handle` (labelled `label`) with item number `id`.
    void command(HWND handle, std::string_view label, WORD id);
    // Window `handle` is being destroyed, and its menu bar with it.
    void forget(HWND handle);

private:
    std::shared_ptr<MenuState> m_state;
};

// WM_NCCALCSIZE (with its rectangles in `params`) for a window whose client area covers its
// frame: a menu bar keeps its strip at the top, the rest of the window stays client area.
void cover_frame_under_menu_bar(HWND handle, LPARAM params);

} // namespace webshell::webview2
