// The WebKitGTK backend's start: the toolkit, the web context with its data folder, the page
// protocol's URI scheme, the content rules and the main loop.
#include <cstdlib>
#include <mutex>
#include <thread>

#include <X11/Xlib.h>
#include <libsoup/soup.h>

#include "platform/os/error_text.h"
#include "platform/os/fatal.h"
#include "platform/os/folders.h"
#include "platform/webshell/core/page_protocol.h"
#include "platform/webshell/core/spellings.h"
#include "platform/webshell/gtk/backend_gtk.h"

namespace webshell {
namespace gtk {
namespace {

std::thread::id g_main_thread;

platform::Expected<std::string, std::string> data_folder(const std::string& identifier) {
    return platform::os::data_folder(identifier);
}

void scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<GtkBackend*>(data)->on_scheme_request(request);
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
    const GBytesPtr source(g_bytes_new(rules.data(), rules.size()));
    struct Outcome {
        bool done = false;
        GObjectPtr<WebKitUserContentFilter> filter;
        GErrorPtr error;
    } outcome;
    webkit_user_content_filter_store_save(
        store.get(), "webshell-ipc-origin", source.get(), nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Outcome*>(data);
            GError* error = nullptr;
            out->filter.reset(webkit_user_content_filter_store_save_finish(
                WEBKIT_USER_CONTENT_FILTER_STORE(object), result, &error));
            out->error.reset(error);
            out->done = true;
        },
        &outcome);
    while (!outcome.done)
        g_main_context_iteration(nullptr, TRUE);
    if (!outcome.filter) {
        std::string text = "cannot compile the web views' content rules: ";
        text += outcome.error ? outcome.error->message : "unknown error";
        return platform::unexpected(std::move(text));
    }
    return std::move(outcome.filter);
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
        platform::os::fatal_error("the web view failed: " + text);
    }
    return g_log_writer_default(level, fields, count, data);
}

void refuse_request(WebKitURISchemeRequest* request, GError* error) {
    const GErrorPtr owned(error);
    webkit_uri_scheme_request_finish_error(request, owned.get());
}

} // namespace

GtkBackend::GtkBackend() : m_menus(make_menu_state(*this)) {}

GtkBackend::~GtkBackend() {
    detach_menus(*m_menus);
}

std::string GtkBackend::post_function() const {
    return std::string("(function () { var handlers = window.webkit && "
                       "window.webkit.messageHandlers; var port = handlers && handlers.") +
           ipc_handler_name + "; return port && port.postMessage.bind(port); })()";
}

platform::Expected<void, std::string> GtkBackend::start(BackendEvents& events,
                                                        const BackendSetup& setup) {
    m_events = &events;
    auto found = data_folder(setup.identifier);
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

    m_script = setup.script;
    if (setup.window_icon)
        m_icon = icon_pixbuf(*setup.window_icon);
    m_loop.reset(g_main_loop_new(nullptr, FALSE));
    watch_stacking();
    return {};
}

void GtkBackend::run() {
    g_main_loop_run(m_loop.get());
}

void GtkBackend::quit() {
    g_main_loop_quit(m_loop.get());
}

bool GtkBackend::is_main_thread() const {
    return std::this_thread::get_id() == g_main_thread;
}

void GtkBackend::post(std::function<void()> work) {
    auto* task = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

NativeWindow* GtkBackend::find_window(std::string_view label) {
    const auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : found->second.get();
}

void GtkBackend::load(std::string_view label, std::string_view url) {
    if (NativeWindow* window = find_window(label))
        webkit_web_view_load_uri(window->view, std::string(url).c_str());
}

void GtkBackend::evaluate(std::string_view label, std::string_view script) {
    if (NativeWindow* window = find_window(label))
        webkit_web_view_evaluate_javascript(window->view, script.data(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
}

void GtkBackend::on_window_destroyed(const std::string& label) {
    // The label outlives the window's entry: the handler's copy goes with the signal.
    m_windows.erase(label);
    m_events->window_destroyed(label);
}

void GtkBackend::on_scheme_request(WebKitURISchemeRequest* request) {
    GError* error = nullptr;
    const GUriPtr uri(
        g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, &error));
    if (!uri) {
        refuse_request(request, error);
        return;
    }
    const char* host = g_uri_get_host(uri.get());
    std::optional<PageResponse> answer =
        m_events->page_request(host != nullptr ? host : "", g_uri_get_path(uri.get()));
    if (!answer) {
        refuse_request(request, g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host"));
        return;
    }

    auto* body = new std::vector<std::uint8_t>(std::move(answer->body));
    const GBytesPtr bytes(
        g_bytes_new_with_free_func(body->data(), body->size(), &bytes_free, body));
    const auto size = static_cast<gint64>(g_bytes_get_size(bytes.get()));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer->status),
                                          answer->status == 200 ? "OK" : "Not Found");
    webkit_uri_scheme_response_set_content_type(response.get(), answer->media_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (answer->content_security_policy)
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    answer->content_security_policy->c_str());
    // Takes over the headers.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

platform::Expected<Image, std::string>
GtkBackend::decode_image(std::span<const std::uint8_t> bytes) {
    return gtk::decode_image(bytes);
}

MenuHooks GtkBackend::menu_hooks() {
    return gtk_menu_hooks(m_menus);
}

} // namespace gtk

void prepare_process() {}

platform::Expected<std::unique_ptr<Backend>, std::string> make_backend() {
    // GLib takes one writer per process.
    static std::once_flag log_writer;
    std::call_once(log_writer, [] { g_log_set_writer_func(&gtk::write_log, nullptr, nullptr); });
    // The game-window search uses Xlib from other threads on connections of its own.
    XInitThreads();
    if (!gtk_init_check(nullptr, nullptr))
        return platform::unexpected(std::string("cannot initialize GTK: no display available"));
    gtk::g_main_thread = std::this_thread::get_id();
    return std::unique_ptr<Backend>(std::make_unique<gtk::GtkBackend>());
}

} // namespace webshell
