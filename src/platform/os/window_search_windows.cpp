#include <cstdint>
#include <optional>

#include <windows.h>

#include "platform/os/window_search.h"

namespace platform::os {
namespace {

class Win32Window : public TopLevelWindow {
public:
    explicit Win32Window(HWND window) : m_window(window) {}

    std::uint32_t process_id() const override {
        DWORD id = 0;
        ::GetWindowThreadProcessId(m_window, &id);
        return id;
    }

    bool visible() const override { return ::IsWindowVisible(m_window) != FALSE; }

    std::optional<WindowRect> outer_rect() const override {
        RECT rect{};
        if (!::GetWindowRect(m_window, &rect))
            return std::nullopt;
        return WindowRect{rect.left, rect.top, rect.right, rect.bottom};
    }

private:
    HWND m_window;
};

BOOL CALLBACK visit_one(HWND window, LPARAM visitor) {
    const Win32Window seen(window);
    // EnumWindows passes its caller's data as an integer: it is the visitor's address.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return (*reinterpret_cast<const WindowVisitor*>(visitor))(seen) ? TRUE : FALSE;
}

class Win32WindowSearch : public WindowSearch {
public:
    void for_each_top_level_window(const WindowVisitor& visit) override {
        // EnumWindows visits top-level windows only, topmost first; its result (false also
        // when the visitor stopped it) says nothing worth acting on.
        ::EnumWindows(&visit_one, reinterpret_cast<LPARAM>(&visit));
    }
};

} // namespace

std::unique_ptr<WindowSearch> open_window_search() {
    return std::make_unique<Win32WindowSearch>();
}

} // namespace platform::os
