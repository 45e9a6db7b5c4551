// The smallest GTK + WebKitGTK program that shows the launcher's page the way the shell does
// and hears its first message: the peer that the shell's start-up is measured against. Like
// the shell, it answers the page, its stylesheet, fonts and images from a URI scheme of its
// own (here read from the page's folder on disk), in a frameless window of the same size,
// and the page's calls reach it through a one-line stand-in for the shell's script API.
//
//   webshell_startup_peer FOLDER      (serves FOLDER/index.html and what it loads)
#include <string>

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

namespace {

std::string g_folder;

void on_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
    static bool seen = false;
    if (seen)
        return;
    seen = true;
    static constexpr char line[] = "webshell: first page message\n";
    [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, line, sizeof line - 1);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/")
        path = "/index.html";
    GFile* file = g_file_new_for_path((g_folder + path).c_str());
    GError* error = nullptr;
    GFileInputStream* stream = g_file_read(file, nullptr, &error);
    g_object_unref(file);
    if (stream == nullptr) {
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    webkit_uri_scheme_request_finish(request, G_INPUT_STREAM(stream), -1, nullptr);
    g_object_unref(stream);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    g_folder = argv[1];
    gtk_init(nullptr, nullptr);
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "peer", &serve, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "peer");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "peer");

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::peer", G_CALLBACK(on_message), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "peer");
    WebKitUserScript* script = webkit_user_script_new(
        "window.shell_api = { invoke: (cmd, args) => { "
        "window.webkit.messageHandlers.peer.postMessage(JSON.stringify({ cmd, args })); "
        "return new Promise(() => {}); }, listen: () => new Promise(() => {}), "
        "window: { minimize() {}, close() {} } };",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
        nullptr);
    webkit_user_content_manager_add_script(content, script);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    gtk_widget_set_size_request(view, 1080, 640);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "peer://localhost/index.html");
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
}
