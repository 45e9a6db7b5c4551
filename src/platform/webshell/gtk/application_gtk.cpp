#include <cstdlib>
#include <mutex>
#include <thread>

#include <X11/Xlib.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include "platform/os/error_text.h"
#include "platform/os/fatal.h"
#include "platform/os/folders.h"
#include "platform/os/random.h"
#include "platform/webshell/application.h"
#include "platform/webshell/facilities.h"
#include "platform/webshell/gtk/shell_gtk.h"
#include "platform/webshell/ipc.h"
#include "platform/webshell/page_protocol.h"
#include "platform/webshell/script_api.h"
#include "platform/webshell/spellings.h"

namespace webshell {
namespace gtk {
namespace {

std::thread::id g_main_thread;

// Settles one page call by a script in the web view that sent it, on the main loop.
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
        post_to_main([shell = m_shell, label = m_label, generation = m_generation,
                      script = std::move(script)] {
            if (auto alive = shell.lock())
                alive->run_script(label, generation, script);
        });
    }

    std::weak_ptr<Shell> m_shell;
    std::string m_label;
    std::uint64_t m_generation;
    std::uint64_t m_id;
};

platform::Expected<std::string, std::string> data_folder(const std::string& identifier) {
    return platform::os::data_folder(identifier);
}

void scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<Shell*>(data)->on_scheme_request(request);
}

void bytes_free(gpointer data) {
    delete static_cast<std::vector<std::uint8_t>*>(data);
}

// Compiles the rules that keep the IPC loopback host off the network. The store compiles
// asynchronously; start-up waits for it, so that no page loads before the rules hold.
platform::Expected<GObjectPtr<WebKitUserContentFilter>, std::string>
compile_ipc_filter(const std::string& folder) {
    GObjectPtr<WebKitUserContentFilterStore> store(
        webkit_user_content_filter_store_new((folder + "/content-filters").c_str()));
    const std::string rules = ipc_origin_block_rules();
    GBytes* source = g_bytes_new(rules.data(), rules.size());
    struct Outcome {
        bool done = false;
        WebKitUserContentFilter* filter = nullptr;
        GError* error = nullptr;
    } outcome;
    webkit_user_content_filter_store_save(
        store.get(), "webshell-ipc-origin", source, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Outcome*>(data);
            out->filter = webkit_user_content_filter_store_save_finish(
                WEBKIT_USER_CONTENT_FILTER_STORE(object), result, &out->error);
            out->done = true;
        },
        &outcome);
    g_bytes_unref(source);
    while (!outcome.done)
        g_main_context_iteration(nullptr, TRUE);
    if (outcome.filter == nullptr) {
        std::string text = "cannot compile the web views' content rules: ";
        text += outcome.error != nullptr ? outcome.error->message : "unknown error";
        g_clear_error(&outcome.error);
        return platform::unexpected(std::move(text));
    }
    return GObjectPtr<WebKitUserContentFilter>(outcome.filter);
}

// GLib ends the process with a breakpoint trap after a fatal message (WebKit sends one when
// a web process it starts dies before it has spoken). The shell's own fatal-error path says
// what failed instead; every other message goes the default way.
GLogWriterOutput write_log(GLogLevelFlags level, const GLogField* fields, gsize count,
                           gpointer data) {
    if ((level & G_LOG_LEVEL_ERROR) != 0) {
        std::string text;
        for (gsize i = 0; i < count; ++i) {
            if (std::string_view(fields[i].key) == "MESSAGE" && fields[i].value != nullptr)
                text = fields[i].length < 0
                           ? std::string(static_cast<const char*>(fields[i].value))
                           : std::string(static_cast<const char*>(fields[i].value),
                                         static_cast<std::size_t>(fields[i].length));
        }
        os::fatal_error("the web view failed: " + text);
    }
    return g_log_writer_default(level, fields, count, data);
}

} // namespace

bool is_main_thread() {
    return std::this_thread::get_id() == g_main_thread;
}

void post_to_main(std::function<void()> work) {
    auto* task = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

Shell::Shell(Context context, CommandHandler handler, std::string key)
    : m_context(std::move(context)), m_handler(handler), m_key(std::move(key)),
      m_router(m_context.permissions, m_handler) {}

Shell::~Shell() {
    if (m_occlusion_check != 0)
        g_source_remove(m_occlusion_check);
    if (m_loop != nullptr)
        g_main_loop_unref(m_loop);
}

platform::Expected<void, std::string> Shell::prepare() {
    auto found = data_folder(m_context.identifier);
    if (!found)
        return platform::unexpected("cannot find the web-view data folder: " + found.error());
    const std::string folder = std::move(*found);
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
        return platform::unexpected("cannot create the web-view data folder " + folder + ": " +
                                    platform::os::os_error_text(errno));
    }
    GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
        "base-data-directory", folder.c_str(), "base-cache-directory", (folder + "/cache").c_str(),
        nullptr));
    m_web_context.reset(webkit_web_context_new_with_website_data_manager(data.get()));
    webkit_web_context_register_uri_scheme(m_web_context.get(), page_scheme, &scheme_request, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_web_context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, page_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, page_scheme);
    auto filter = compile_ipc_filter(folder);
    if (!filter)
        return platform::unexpected(std::move(filter.error()));
    m_ipc_filter = std::move(*filter);

    m_script =
        script_api_source({.key = m_key, .freeze_prototype = m_context.security.freeze_prototype});
    if (m_context.default_window_icon)
        m_icon = icon_pixbuf(*m_context.default_window_icon);
    m_loop = g_main_loop_new(nullptr, FALSE);

    add_portable_facilities(m_router, {&m_context, &m_events,
                                       [this](std::string_view event, std::string_view payload,
                                              std::optional<std::string_view> target) {
                                           emit_here(event, payload, target);
                                       },
                                       &m_resources});
    add_window_facilities(*this, m_router);
    watch_stacking();
    add_gtk_image_facilities(*this, m_router);
    add_gtk_menu_facilities(*this, m_router);
    return {};
}

void Shell::run() {
    if (m_context.assets)
        m_context.assets->setup();
    for (const WindowSettings& settings : m_context.windows) {
        if (!settings.create_at_start)
            continue;
        if (auto created = create_window_here(settings); !created)
            os::fatal_error("Failed to setup app: " + created.error());
    }
    g_main_loop_run(m_loop);
    // Nothing is unwound: tasks still running are abandoned with the process.
    std::_Exit(m_exit_code.load());
}

void Shell::quit(int code) {
    m_exit_code.store(code);
    g_main_loop_quit(m_loop);
}

platform::Expected<void, std::string> Shell::emit(std::string_view event,
                                                  std::string_view payload_json) {
    if (!valid_event_name(event))
        return platform::unexpected("invalid event name `" + std::string(event) + "`");
    post_to_main([self = shared_from_this(), event = std::string(event),
                  payload = std::string(payload_json)] { self->emit_here(event, payload, {}); });
    return {};
}

void Shell::emit_here(std::string_view event, std::string_view payload_json,
                      std::optional<std::string_view> target) {
    for (const EventHub::Target& listeners : m_events.targets(event, target)) {
        if (ShellWindow* window = find_window(listeners.webview))
            run_script(window->label, window->page_generation,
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
        ShellWindow* window = find_window(label);
        if (window == nullptr)
            return platform::unexpected("no window labelled `" + std::string(label) + "`");
        gtk_widget_hide(GTK_WIDGET(window->window));
        return {};
    });
}

platform::Expected<void, std::string> Shell::eval(std::string_view label, std::string_view script) {
    return on_main_thread([&]() -> platform::Expected<void, std::string> {
        ShellWindow* window = find_window(label);
        if (window == nullptr)
            return platform::unexpected("no web view labelled `" + std::string(label) + "`");
        run_script(window->label, window->page_generation, std::string(script));
        return {};
    });
}

void Shell::exit(int code) {
    m_exit_code.store(code);
    post_to_main([self = shared_from_this(), code] { self->quit(code); });
}

ShellWindow* Shell::find_window(std::string_view label) {
    const auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : found->second.get();
}

void Shell::run_script(std::string_view label, std::uint64_t generation,
                       const std::string& script) {
    ShellWindow* window = find_window(label);
    if (window == nullptr || window->page_generation != generation)
        return;
    webkit_web_view_evaluate_javascript(window->view, script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void Shell::on_message(const std::string& label, WebKitJavascriptResult* result) {
    ShellWindow* window = find_window(label);
    if (window == nullptr)
        return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value))
        return;
    GCharPtr text(jsc_value_to_string(value));
    // Start-up measurements watch for this line; nothing else reads it.
    static const bool report_first = std::getenv("WEBSHELL_REPORT_FIRST_MESSAGE") != nullptr;
    static bool reported = false;
    if (report_first && !reported) {
        reported = true;
        static constexpr char line[] = "webshell: first page message\n";
        [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, line, sizeof line - 1);
    }
    const CallOrigin origin{window->label, window->label, window->local_page, window->page_url};
    m_router.receive(text.get(), m_key, origin, shared_from_this(),
                     [&](std::uint64_t id) -> std::shared_ptr<AnswerChannel> {
                         return std::make_shared<ScriptAnswer>(weak_from_this(), window->label,
                                                               window->page_generation, id);
                     });
}

void Shell::on_load_changed(const std::string& label, WebKitLoadEvent event) {
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    ShellWindow* window = find_window(label);
    if (window == nullptr)
        return;
    ++window->page_generation;
    const char* uri = webkit_web_view_get_uri(window->view);
    window->page_url = uri != nullptr ? uri : "";
    const std::string origin = std::string(page_origin) + "/";
    window->local_page = window->page_url.compare(0, origin.size(), origin) == 0;
    m_events.forget(label);
    m_resources.forget(label);
}

void Shell::on_web_process_terminated(const std::string& label,
                                      WebKitWebProcessTerminationReason reason) {
    ShellWindow* window = find_window(label);
    if (window == nullptr || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        return;
    // The window would stay frozen on its last frame, every button dead, close included: load
    // its page again. The page starts over as it does when the window opens.
    const auto now = std::chrono::steady_clock::now();
    if (window->last_crash && now - *window->last_crash < crash_reload_window)
        os::fatal_error("the web process of window `" + label +
                        "` ended unexpectedly twice within " +
                        std::to_string(crash_reload_window.count()) + " s");
    window->last_crash = now;
    std::string page = window->local_page ? window->page_url : "";
    if (page.empty()) {
        page = window->settings.page;
        while (!page.empty() && page.front() == '/')
            page.erase(0, 1);
        page = std::string(page_origin) + "/" + page;
    }
    webkit_web_view_load_uri(window->view, page.c_str());
}

void Shell::on_window_destroyed(const std::string& label) {
    m_events.forget(label);
    m_resources.forget(label);
    m_windows.erase(label);
    if (m_windows.empty())
        quit(0);
}

void Shell::on_scheme_request(WebKitURISchemeRequest* request) {
    GError* error = nullptr;
    GUri* uri =
        g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, &error);
    if (uri == nullptr) {
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const char* host = g_uri_get_host(uri);
    const std::string path = g_uri_get_path(uri);
    const bool our_host = host != nullptr && std::string_view(host) == page_host;
    g_uri_unref(uri);
    if (!our_host || !m_context.assets) {
        GError* refusal = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
        webkit_uri_scheme_request_finish_error(request, refusal);
        g_error_free(refusal);
        return;
    }

    PageResponse answer =
        answer_page_request(*m_context.assets, m_context.security, path, &os::random_u64);
    auto* body = new std::vector<std::uint8_t>(std::move(answer.body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(), &bytes_free, body);
    const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status),
                                          answer.status == 200 ? "OK" : "Not Found");
    webkit_uri_scheme_response_set_content_type(response.get(), answer.media_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (answer.content_security_policy)
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    answer.content_security_policy->c_str());
    // Takes over the headers.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

} // namespace gtk

// ---- Builder and Application --------------------------------------------------------

struct Builder::State {
    std::string key;
    CommandHandler handler = nullptr;
};

Builder::Builder() : m_state(std::make_unique<State>()) {
    m_state->key = make_ipc_key();
}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;

Builder& Builder::command_handler(CommandHandler handler) & {
    m_state->handler = handler;
    return *this;
}

Builder&& Builder::command_handler(CommandHandler handler) && {
    m_state->handler = handler;
    return std::move(*this);
}

struct Application::Impl {
    std::shared_ptr<gtk::Shell> shell;
};

platform::Expected<Application, std::string> Builder::build(Context context) && {
    // GLib takes one writer per process.
    static std::once_flag log_writer;
    std::call_once(log_writer, [] { g_log_set_writer_func(&gtk::write_log, nullptr, nullptr); });
    // The game-window search uses Xlib from other threads on connections of its own.
    XInitThreads();
    if (!gtk_init_check(nullptr, nullptr))
        return platform::unexpected(std::string("cannot initialize GTK: no display available"));
    gtk::g_main_thread = std::this_thread::get_id();
    auto shell = std::make_shared<gtk::Shell>(std::move(context), m_state->handler, m_state->key);
    if (auto prepared = shell->prepare(); !prepared)
        return platform::unexpected(std::move(prepared.error()));
    return Application(std::make_unique<Application::Impl>(Application::Impl{std::move(shell)}));
}

Application::Application(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Application::Application(Application&&) noexcept = default;
Application::~Application() = default;

std::shared_ptr<AppHandle> Application::handle() const {
    return m_impl->shell;
}

void Application::run() && {
    m_impl->shell->run();
}

} // namespace webshell
