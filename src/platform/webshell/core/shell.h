// The portable core of a running shell: what program code and pages ask of it, decided here
// and carried out by one backend (backend.h).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webshell/core/app_handle.h"
#include "platform/webshell/core/backend.h"
#include "platform/webshell/core/context.h"
#include "platform/webshell/core/router.h"
#include "platform/webshell/facilities/events.h"
#include "platform/webshell/facilities/resources.h"
#include "platform/webshell/facilities/window_facilities.h"

namespace webshell {

// A web process that ends unexpectedly again within this time after the last reload is
// fatal: a page that cannot stay up would otherwise reload for ever.
inline constexpr std::chrono::seconds crash_reload_window{10};

// What the core knows of one window; the backend keeps the native side.
struct WindowRecord {
    WindowSettings settings;
    // Counts committed page loads, so that answers meant for an earlier page are dropped.
    std::uint64_t page_generation = 0;
    // Whether the committed page came from the page protocol, and its address.
    bool local_page = false;
    std::string page_url;
    // When its web process last ended unexpectedly; a second end soon after is fatal.
    std::optional<std::chrono::steady_clock::time_point> last_crash;
};

// The address the page protocol serves `page` ("index.html", "/splash.html") at.
std::string page_url_of(std::string_view page);

class Shell : public AppHandle,
              public BackendEvents,
              public WindowDirectory,
              public std::enable_shared_from_this<Shell> {
public:
    Shell(Context context, CommandHandler handler, std::string key,
          std::unique_ptr<Backend> backend);
    ~Shell() override;

    // Starts the backend and registers the facilities; main thread.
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

    // BackendEvents, main thread.
    void page_message(std::string_view label, std::string_view message) override;
    void page_committed(std::string_view label, std::string_view url) override;
    void page_process_ended(std::string_view label) override;
    void window_destroyed(std::string_view label) override;
    std::optional<PageResponse> page_request(std::string_view host, std::string_view path) override;
    void menu_item_chosen(std::string_view label, MenuNode& item) override;

    // WindowDirectory, main thread.
    const WindowSettings* window_settings(std::string_view label) const override;
    std::vector<std::string> window_labels() const override;
    platform::Expected<void, std::string>
    create_window_here(const WindowSettings& settings) override;
    Backend& backend() override { return *m_backend; }

    // Main thread only from here on.
    const WindowRecord* find_window(std::string_view label) const;
    const std::map<std::string, WindowRecord, std::less<>>& windows() const { return m_windows; }
    // Evaluates `script` in window `label` if it still shows page `generation`.
    void run_script(std::string_view label, std::uint64_t generation, std::string_view script);
    void emit_here(std::string_view event, std::string_view payload_json,
                   std::optional<std::string_view> target);
    void quit(int code);

    const Context& context() const { return m_context; }
    const Router& router() const { return m_router; }

    // Runs `work` on the main loop and waits for its result; runs it at once on the main
    // thread itself.
    template <class F>
    auto on_main_thread(F work) -> decltype(work());

private:
    // Why a window with `settings` cannot be made (no label, a label in use, an impossible
    // size), or nothing when it can.
    std::optional<std::string> refuse_window(const WindowSettings& settings) const;

    Context m_context;
    std::string m_key;
    std::unique_ptr<Backend> m_backend;
    EventHub m_events;
    ResourceTable m_resources;
    Router m_router;
    std::map<std::string, WindowRecord, std::less<>> m_windows;
    std::atomic<int> m_exit_code{0};
};

template <class F>
auto Shell::on_main_thread(F work) -> decltype(work()) {
    using Result = decltype(work());
    if (m_backend->is_main_thread())
        return work();
    auto done = std::make_shared<std::promise<Result>>();
    std::future<Result> result = done->get_future();
    m_backend->post([done, &work] { done->set_value(work()); });
    return result.get();
}

} // namespace webshell
