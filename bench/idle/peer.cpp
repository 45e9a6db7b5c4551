// The peer of the idle benchmark: the smallest GTK + WebKitGTK program that shows a static
// dark page in a window of the launcher's size and frame. Its cost when idle is what a web
// view costs at all.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main() {
    gtk_init(nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "idle-peer");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    GtkWidget* view = webkit_web_view_new();
    gtk_widget_set_size_request(view, 1080, 640);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(
        WEBKIT_WEB_VIEW(view),
        "<!doctype html><html lang=\"pt-BR\"><meta charset=\"utf-8\"><body style=\"margin:0;"
        "background:#121010;color:#f1e6d2;font:15px sans-serif\"><p style=\"padding:128px\">"
        "Murven</p></body></html>",
        "about:blank");
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
}
