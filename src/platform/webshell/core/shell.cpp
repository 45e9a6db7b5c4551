#include "platform/webshell/core/shell.h"

#include <cstdlib>

#include "platform/os/fatal.h"
#include "platform/os/random.h"
#include "platform/webshell/core/ipc.h"
#include "platform/webshell/core/script_api.h"
#include "platform/webshell/core/spellings.h"
#include "platform/webshell/core/startup_probe.h"
#include "platform/webshell/facilities/facilities.h"
#include "platform/webshell/facilities/window_facilities.h"

namespace webshell {
namespace {

// Settles one page call by a script in the web view that sent it, on the main loop, and only
// while that web view still shows the page that made the call.
class ScriptAnswer : public AnswerChannel {
public:
    ScriptAnswer(std::weak_ptr<Shell> shell, std::string label, std::uint64_t generation,
                 std::uint64_t id)
        : m_shell(std::move(shell)), m_label(std::move(label)), m_generation(generation), m_id(id) {
    }

    void resolve(std::string json_value) override { send(resolve_script(m_id, json_value)); }
    void reject(std::string text) override { send(reject_script(m_id, text)); }

private:
    void send(std::string script) {
        auto shell = m_shell.lock();
        if (!shell)
            return;
        shell->backend().post([weak = m_shell, label = m_label, generation = m_generation,
                               script = std::move(script)] {
            if (auto alive = weak.lock())
                alive->run_script(label, generation, script);
        });
    }

    std::weak_ptr<Shell> m_shell;
    std::string m_label;
    std::uint64_t m_generation;
    std::uint64_t m_id;
};

EditingCommand editing_command(PredefinedAction action) {
    switch (action) {
    case PredefinedAction::undo:
        return EditingCommand::undo;
    case PredefinedAction::redo:
        return EditingCommand::redo;
    case PredefinedAction::cut:
        return EditingCommand::cut;
    case PredefinedAction::copy:
        return EditingCommand::copy;
    case PredefinedAction::paste:
        return EditingCommand::paste;
    default:
        return EditingCommand::select_all;
    }
}

} // namespace

std::string page_url_of(std::string_view page) {
    while (!page.empty() && page.front() == '/')
        page.remove_prefix(1);
    return std::string(page_origin) + "/" + std::string(page);
}

Shell::Shell(Context context, CommandHandler handler, std::string key,
             std::unique_ptr<Backend> backend)
    : m_context(std::move(context)), m_key(std::move(key)), m_backend(std::move(backend)),
      m_router(m_context.permissions, handler) {}

Shell::~Shell() = default;

platform::Expected<void, std::string> Shell::prepare() {
    BackendSetup setup;
    setup.identifier = m_context.identifier;
    if (m_context.inject_script_api)
        setup.script = script_api_source({.key = m_key,
                                          .freeze_prototype = m_context.security.freeze_prototype,
                                          .post_function = m_backend->post_function()});
    setup.window_icon = m_context.default_window_icon;
    if (auto started = m_backend->start(*this, setup); !started)
        return started;

    add_portable_facilities(m_router, {&m_context, &m_events,
                                       [this](std::string_view event, std::string_view payload,
                                              std::optional<std::string_view> target) {
                                           emit_here(event, payload, target);
                                       },
                                       &m_resources});
    add_window_facilities(m_router, *this);
    add_image_facilities(m_router, {&m_resources, [this](std::span<const std::uint8_t> bytes) {
                                        return m_backend->decode_image(bytes);
                                    }});
    add_menu_facilities(m_router, {&m_resources, m_backend->menu_hooks()});
    return {};
}

void Shell::run() {
    if (m_context.assets)
        m_context.assets->setup();
    for (const WindowSettings& settings : m_context.windows) {
        if (!settings.create_at_start)
            continue;
        if (auto created = create_window_here(settings); !created)
            platform::os::fatal_error("Failed to setup app: " + created.error());
    }
    m_backend->run();
    // Nothing is unwound: tasks still running are abandoned with the process.
    std::_Exit(m_exit_code.load());
}

void Shell::quit(int code) {
    m_exit_code.store(code);
    m_backend->quit();
}

platform::Expected<void, std::string> Shell::emit(std::string_view event,
                                                  std::string_view payload_json) {
    if (!valid_event_name(event))
        return platform::unexpected("invalid event name `" + std::string(event) + "`");
    m_backend->post([self = shared_from_this(), event = std::string(event),
                     payload = std::string(payload_json)] { self->emit_here(event, payload, {}); });
    return {};
}

void Shell::emit_here(std::string_view event, std::string_view payload_json,
                      std::optional<std::string_view> target) {
    for (const EventHub::Target& listeners : m_events.targets(event, target)) {
        if (const WindowRecord* window = find_window(listeners.webview))
            run_script(listeners.webview, window->page_generation,
                       event_script(event, listeners.ids, payload_json));
    }
}

platform::Expected<void, std::string> Shell::create_window(const WindowSettings& settings) {
    return on_main_thread([&] { return create_window_here(settings); });
}

bool Shell::has_window(std::string_view label) {
    return on_main_thread([&] { return find_window(label) != nullptr; });
}

platform::Expected<void, std::string> Shell::hide_window(std::string_view label) {
    return on_main_thread([&]() -> platform::Expected<void, std::string> {
        if (find_window(label) == nullptr)
            return platform::unexpected("no window labelled `" + std::string(label) + "`");
        m_backend->act(label, WindowAction::hide);
        return {};
    });
}

platform::Expected<void, std::string> Shell::eval(std::string_view label, std::string_view script) {
    return on_main_thread([&]() -> platform::Expected<void, std::string> {
        const WindowRecord* window = find_window(label);
        if (window == nullptr)
            return platform::unexpected("no web view labelled `" + std::string(label) + "`");
        run_script(label, window->page_generation, script);
        return {};
    });
}

void Shell::exit(int code) {
    m_exit_code.store(code);
    m_backend->post([self = shared_from_this(), code] { self->quit(code); });
}

platform::Expected<void, std::string> Shell::create_window_here(const WindowSettings& settings) {
    if (auto refused = refuse_window(settings))
        return platform::unexpected(std::move(*refused));
    // Known before the backend builds it, so that whatever the window reports finds it.
    WindowRecord record;
    record.settings = settings;
    m_windows.emplace(settings.label, std::move(record));
    auto created = m_backend->create_window(settings, page_url_of(settings.page));
    if (!created)
        m_windows.erase(settings.label);
    return created;
}

std::optional<std::string> Shell::refuse_window(const WindowSettings& settings) const {
    if (settings.label.empty())
        return "a window needs a label";
    if (m_windows.contains(settings.label))
        return "a window labelled `" + settings.label + "` already exists";
    if (!(settings.width > 0 && settings.height > 0 && settings.width < 1e6 &&
          settings.height < 1e6))
        return "invalid window size for `" + settings.label + "`";
    return std::nullopt;
}

const WindowSettings* Shell::window_settings(std::string_view label) const {
    const WindowRecord* window = find_window(label);
    return window != nullptr ? &window->settings : nullptr;
}

std::vector<std::string> Shell::window_labels() const {
    std::vector<std::string> labels;
    labels.reserve(m_windows.size());
    for (const auto& [label, window] : m_windows)
        labels.push_back(label);
    return labels;
}

const WindowRecord* Shell::find_window(std::string_view label) const {
    const auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : &found->second;
}

void Shell::run_script(std::string_view label, std::uint64_t generation, std::string_view script) {
    const WindowRecord* window = find_window(label);
    if (window == nullptr || window->page_generation != generation)
        return;
    m_backend->evaluate(label, script);
}

void Shell::page_message(std::string_view label, std::string_view message) {
    const auto found = m_windows.find(label);
    if (found == m_windows.end())
        return;
    note_page_message();
    const std::string& name = found->first;
    const WindowRecord& window = found->second;
    const CallOrigin origin{name, name, window.local_page, window.page_url};
    m_router.receive(message, m_key, origin, shared_from_this(),
                     [&](std::uint64_t id) -> std::shared_ptr<AnswerChannel> {
                         return std::make_shared<ScriptAnswer>(weak_from_this(), name,
                                                               window.page_generation, id);
                     });
}

void Shell::page_committed(std::string_view label, std::string_view url) {
    const auto found = m_windows.find(label);
    if (found == m_windows.end())
        return;
    WindowRecord& window = found->second;
    ++window.page_generation;
    window.page_url = url;
    const std::string origin = std::string(page_origin) + "/";
    window.local_page = window.page_url.compare(0, origin.size(), origin) == 0;
    m_events.forget(label);
    m_resources.forget(label);
}

void Shell::page_process_ended(std::string_view label) {
    const auto found = m_windows.find(label);
    if (found == m_windows.end())
        return;
    WindowRecord& window = found->second;
    // The window would stay frozen on its last frame, every button dead, close included: load
    // its page again. The page starts over as it does when the window opens.
    const auto now = std::chrono::steady_clock::now();
    if (window.last_crash && now - *window.last_crash < crash_reload_window)
        platform::os::fatal_error("the web process of window `" + std::string(label) +
                                  "` ended unexpectedly twice within " +
                                  std::to_string(crash_reload_window.count()) + " s");
    window.last_crash = now;
    m_backend->load(label, window.local_page ? window.page_url : page_url_of(window.settings.page));
}

void Shell::window_destroyed(std::string_view label) {
    m_events.forget(label);
    m_resources.forget(label);
    if (const auto found = m_windows.find(label); found != m_windows.end())
        m_windows.erase(found);
    if (m_windows.empty())
        quit(0);
}

std::optional<PageResponse> Shell::page_request(std::string_view host, std::string_view path) {
    if (host != page_host || !m_context.assets)
        return std::nullopt;
    return answer_page_request(*m_context.assets, m_context.security, path,
                               &platform::os::random_u64);
}

void Shell::menu_item_chosen(std::string_view label, MenuNode& item) {
    if (item.kind != MenuKind::predefined) {
        emit_here(menu_event, menu_activated(item), std::string_view(item.owner));
        return;
    }
    if (find_window(label) == nullptr)
        return;
    switch (item.action) {
    case PredefinedAction::separator:
        return;
    case PredefinedAction::minimize:
        m_backend->act(label, WindowAction::minimize);
        return;
    case PredefinedAction::close_window:
        m_backend->act(label, WindowAction::close);
        return;
    default:
        m_backend->edit(label, editing_command(item.action));
        return;
    }
}

} // namespace webshell
