// The smallest GTK + WebKitGTK program that shows a page and hears its first message: the
// peer that the shell's start-up is measured against. The page's calls reach it through a
// one-line stand-in for the shell's script API.
#include <fstream>
#include <sstream>
#include <string>

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

namespace {

void on_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
    static bool seen = false;
    if (seen)
        return;
    seen = true;
    static constexpr char line[] = "webshell: first page message\n";
    [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, line, sizeof line - 1);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    std::ifstream file(argv[1], std::ios::binary);
    std::stringstream page;
    page << file.rdbuf();
    gtk_init(nullptr, nullptr);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::peer", G_CALLBACK(on_message), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "peer");
    WebKitUserScript* script = webkit_user_script_new(
        "window.shell_api = { invoke: (cmd, args) => { "
        "window.webkit.messageHandlers.peer.postMessage(JSON.stringify({ cmd, args })); "
        "return new Promise(() => {}); }, listen: () => new Promise(() => {}), window: {} };",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
        nullptr);
    webkit_user_content_manager_add_script(content, script);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 640, 400);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.str().c_str(), "http://localhost/");
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
}
