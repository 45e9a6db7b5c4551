// Looking through the desktop's top-level windows, the way a program looks for the window
// of another program it started.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace platform::os {

// A rectangle in screen pixels; right and bottom lie just outside it.
struct WindowRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// One top-level window, asked about while it is being visited. A window managed in a frame
// of the window manager is seen as the frame: its outer rectangle is the frame's, while its
// process and visibility are those of the program's window inside.
class TopLevelWindow {
public:
    virtual ~TopLevelWindow() = default;
    // The id of the process that made the window; 0 when it cannot be told.
    virtual std::uint32_t process_id() const = 0;
    // Whether the window is shown (mapped, and so are the windows around it).
    virtual bool visible() const = 0;
    // The outer rectangle, frame and borders included; nothing when it cannot be read (the
    // window went away meanwhile).
    virtual std::optional<WindowRect> outer_rect() const = 0;
};

// Gets each window in turn and returns true to go on, false to stop.
using WindowVisitor = std::function<bool(const TopLevelWindow&)>;

class WindowSearch {
public:
    virtual ~WindowSearch() = default;
    // Visits the top-level windows, topmost first, until `visit` returns false. Finds nothing
    // when there is no desktop to look at.
    virtual void for_each_top_level_window(const WindowVisitor& visit) = 0;
};

// A search of this desktop. It keeps a connection of its own to the window system (opened
// at the first search) and is meant for the one thread that uses it.
std::unique_ptr<WindowSearch> open_window_search();

} // namespace platform::os
