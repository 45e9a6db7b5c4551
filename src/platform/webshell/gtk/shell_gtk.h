// The backend's internals, shared by its source files. Everything here lives on the main
// thread except where a member says otherwise.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/webshell/app_handle.h"
#include "platform/webshell/context.h"
#include "platform/webshell/events.h"
#include "platform/webshell/gtk/gobject_ptr.h"
#include "platform/webshell/images.h"
#include "platform/webshell/resources.h"
#include "platform/webshell/router.h"

namespace webshell::gtk {

// One window with its one web view; both carry the same label.
struct ShellWindow {
    std::string label;
    WindowSettings settings;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    // The last button press inside the web view, kept for window moves.
    GdkEvent* last_press = nullptr;
    // Counts committed page loads, so that answers meant for an earlier page are dropped.
    std::uint64_t page_generation = 0;
    // Whether the committed page came from the page protocol, and its address.
    bool local_page = false;
    std::string page_url;
    // Whether other windows cover it entirely; its web view is then unmapped, which tells the
    // page it is hidden, as when the window is minimized.
    bool covered = false;
    // When its web process last ended unexpectedly; a second end soon after is fatal.
    std::optional<std::chrono::steady_clock::time_point> last_crash;

    ~ShellWindow();
};

class Shell : public AppHandle, public std::enable_shared_from_this<Shell> {
public:
    Shell(Context context, CommandHandler handler, std::string key);
    ~Shell() override;

    // Prepares the web context, the data folder and the facilities; main thread.
    platform::Expected<void, std::string> prepare();
    [[noreturn]] void run();

    // AppHandle, from any thread.
    platform::Expected<void, std::string> emit(std::string_view event,
                                               std::string_view payload_json) override;
    platform::Expected<void, std::string> create_window(const WindowSettings& settings) override;
    bool has_window(std::string_view label) override;
    platform::Expected<void, std::string> hide_window(std::string_view label) override;
    platform::Expected<void, std::string> eval(std::string_view label,
                                               std::string_view script) override;
    void exit(int code) override;

    // Main thread only from here on.
    platform::Expected<void, std::string> create_window_here(const WindowSettings& settings);
    ShellWindow* find_window(std::string_view label);
    const std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>>& windows() const {
        return m_windows;
    }
    // Evaluates `script` in the web view `label` if it still shows page `generation`.
    void run_script(std::string_view label, std::uint64_t generation, const std::string& script);
    void emit_here(std::string_view event, std::string_view payload_json,
                   std::optional<std::string_view> target);
    void quit(int code);

    // Signal handlers.
    void on_message(const std::string& label, WebKitJavascriptResult* result);
    void on_load_changed(const std::string& label, WebKitLoadEvent event);
    void on_web_process_terminated(const std::string& label,
                                   WebKitWebProcessTerminationReason reason);
    void on_window_destroyed(const std::string& label);
    void on_scheme_request(WebKitURISchemeRequest* request);
    // Soon looks again at which windows other windows cover; stacking changes come in bursts.
    void schedule_occlusion_check();

    const Context& context() const { return m_context; }
    EventHub& events() { return m_events; }
    ResourceTable& resources() { return m_resources; }

private:
    void add_gtk_facilities();
    void watch_stacking();
    void check_occlusion();

    Context m_context;
    CommandHandler m_handler;
    std::string m_key;
    std::string m_script;
    EventHub m_events;
    ResourceTable m_resources;
    Router m_router;
    GMainLoop* m_loop = nullptr;
    GObjectPtr<WebKitWebContext> m_web_context;
    GObjectPtr<GdkPixbuf> m_icon;
    // Blocks every request to the IPC loopback host in every web view.
    GObjectPtr<WebKitUserContentFilter> m_ipc_filter;
    std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>> m_windows;
    std::atomic<int> m_exit_code{0};
    guint m_occlusion_check = 0;

    friend void add_window_facilities(Shell& shell, Router& router);
};

// Whether the caller is the thread that built the application and runs its loop.
bool is_main_thread();

// Runs `work` on the main loop and waits for its result; runs it at once on the main
// thread itself.
template <class F>
auto on_main_thread(F work) -> decltype(work()) {
    using Result = decltype(work());
    if (is_main_thread())
        return work();
    struct Task {
        F work;
        std::promise<Result> done;
    };
    auto* task = new Task{std::move(work), {}};
    std::future<Result> result = task->done.get_future();
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
            std::unique_ptr<Task> owned(static_cast<Task*>(data));
            owned->done.set_value(owned->work());
            return G_SOURCE_REMOVE;
        },
        task);
    return result.get();
}

// A web process that ends unexpectedly again within this time after the last reload is
// fatal: a page that cannot stay up would otherwise reload for ever.
inline constexpr std::chrono::seconds crash_reload_window{10};

// Queues `work` on the main loop without waiting.
void post_to_main(std::function<void()> work);

void add_window_facilities(Shell& shell, Router& router);

// The image and menu facilities (images_gtk.cpp, menus_gtk.cpp).
void add_gtk_image_facilities(Shell& shell, Router& router);
void add_gtk_menu_facilities(Shell& shell, Router& router);

// Decodes the bytes of an image file with GdkPixbuf's loaders.
platform::Expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes);

// The pixbuf of an image, scaled to `side` x `side` pixels.
GObjectPtr<GdkPixbuf> image_pixbuf(const Image& image, int side);

// Builds the pixbuf of a window icon (PNG bytes or straight RGBA), or nothing.
GObjectPtr<GdkPixbuf> icon_pixbuf(const Icon& icon);

} // namespace webshell::gtk
