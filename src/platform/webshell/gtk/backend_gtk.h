// The WebKitGTK backend's internals, shared by its source files. Everything here lives on
// the main thread except where a member says otherwise.
#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/webshell/core/backend.h"
#include "platform/webshell/gtk/gobject_ptr.h"

namespace webshell::gtk {

// Name of the script message handler through which pages post to the shell (see
// GtkBackend::post_function).
inline constexpr char ipc_handler_name[] = "webshell_ipc";

// One window with its one web view; both carry the same label.
struct NativeWindow {
    WindowSettings settings;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    // The last button press inside the web view, kept for window moves.
    GdkEventPtr last_press;
    // Whether other windows cover it entirely; its web view is then unmapped, which tells the
    // page it is hidden, as when the window is minimized.
    bool covered = false;
    // A transparent window on a screen without a compositor cannot show through: it holds a
    // picture of the screen behind it, taken just before it was shown, and draws its page
    // over that. `backdrop_origin` is where the picture's top-left corner lies on the screen.
    CairoSurfacePtr backdrop;
    GdkPoint backdrop_origin{0, 0};
    // Such a window waits a moment before it shows (see GtkBackend::create_window).
    SourceId pending_show;
};

struct MenuState;

class GtkBackend : public Backend {
public:
    GtkBackend();
    ~GtkBackend() override;

    std::string post_function() const override;
    platform::Expected<void, std::string> start(BackendEvents& events,
                                                const BackendSetup& setup) override;
    void run() override;
    void quit() override;
    void post(std::function<void()> work) override;
    bool is_main_thread() const override;

    platform::Expected<void, std::string> create_window(const WindowSettings& settings,
                                                        std::string_view url) override;
    void load(std::string_view label, std::string_view url) override;
    void evaluate(std::string_view label, std::string_view script) override;
    void act(std::string_view label, WindowAction action) override;
    void set_title(std::string_view label, std::string_view title) override;
    platform::Expected<void, std::string> start_dragging(std::string_view label) override;
    void edit(std::string_view label, EditingCommand command) override;

    std::optional<WindowFacts> window_facts(std::string_view label) override;
    std::optional<Monitor> window_monitor(std::string_view label) override;
    std::optional<Monitor> primary_monitor() override;
    std::optional<Monitor> monitor_at(Point point) override;
    std::vector<Monitor> monitors() override;
    Point cursor_position() override;
    Theme theme() override;

    platform::Expected<Image, std::string>
    decode_image(std::span<const std::uint8_t> bytes) override;
    MenuHooks menu_hooks() override;

    // For the backend's own signal handlers.
    BackendEvents& events() { return *m_events; }
    NativeWindow* find_window(std::string_view label);
    const std::map<std::string, std::unique_ptr<NativeWindow>, std::less<>>& windows() const {
        return m_windows;
    }
    void on_scheme_request(WebKitURISchemeRequest* request);
    void on_window_destroyed(const std::string& label);
    // Soon looks again at which windows other windows cover; stacking changes come in bursts.
    void schedule_occlusion_check();

private:
    GtkWidget* create_web_view(const WindowSettings& settings, const std::string& label);
    void show_over_backdrop(const std::string& label);
    void watch_stacking();
    void check_occlusion();

    BackendEvents* m_events = nullptr;
    std::string m_script;
    GMainLoopPtr m_loop;
    GObjectPtr<WebKitWebContext> m_web_context;
    GObjectPtr<GdkPixbuf> m_icon;
    // Blocks every request to the IPC loopback host in every web view.
    GObjectPtr<WebKitUserContentFilter> m_ipc_filter;
    std::map<std::string, std::unique_ptr<NativeWindow>, std::less<>> m_windows;
    SourceId m_occlusion_check;
    std::shared_ptr<MenuState> m_menus;
};

// Decodes the bytes of an image file with GdkPixbuf's loaders.
platform::Expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes);

// The pixbuf of straight RGBA pixels, scaled to `side` x `side` pixels unless they are that
// size already (or not scaled at all for side 0).
GObjectPtr<GdkPixbuf> rgba_pixbuf(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                  std::uint32_t height, int side = 0);

// Builds the pixbuf of a window icon (PNG bytes or straight RGBA), or nothing.
GObjectPtr<GdkPixbuf> icon_pixbuf(const Icon& icon);

// The native menus (menus_gtk.cpp).
std::shared_ptr<MenuState> make_menu_state(GtkBackend& backend);
MenuHooks gtk_menu_hooks(const std::shared_ptr<MenuState>& state);
// The backend is going: menus still open find nothing to act on.
void detach_menus(MenuState& state);

} // namespace webshell::gtk
