// Settings of one window and its web view. Every field starts at the shell's default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace webshell {

// The web inspector is a development tool: only builds without NDEBUG offer it by default.
#ifdef NDEBUG
inline constexpr bool devtools_by_default = false;
#else
inline constexpr bool devtools_by_default = true;
#endif

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    bool operator==(const Rgb&) const = default;
};

// The label of the window that a configuration names first unless it says otherwise, and
// the one whose web view the others share their web process with.
inline constexpr char default_window_label[] = "main";

struct WindowSettings {
    std::string label = default_window_label;
    bool create_at_start = true;
    // A path below the page protocol's root ("index.html", "splash.html").
    std::string page = "index.html";
    std::string title = "webshell";
    // Inner size in logical pixels.
    double width = 800.0;
    double height = 600.0;
    bool centered = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool shadow = true;
    // A transparent window with a fully transparent web-view background.
    bool transparent = false;
    bool visible = true;
    bool focused = true;
    bool focusable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool skip_taskbar = false;
    bool content_protected = false;
    bool file_drops = true;
    bool private_mode = false;
    bool zoom_shortcuts = false;
    bool scripts_disabled = false;
    bool link_previews = true;
    bool secure_page_scheme = false;
    bool browser_extensions = false;
    // What the window and its web view show before the page paints; none: the toolkit's.
    std::optional<Rgb> background_color;
    // Whether the web inspector can be opened; it opens in a window of its own, so that the
    // window's size never changes.
    bool devtools = devtools_by_default;

    bool operator==(const WindowSettings&) const = default;
};

} // namespace webshell
