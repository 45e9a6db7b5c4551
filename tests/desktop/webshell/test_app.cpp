// A small application on the shell for the window tests: it serves test pages, prints every
// "report" call of a page as one line "REPORT <text>" on standard output, and takes
// commands on standard input from another thread (WEBSHELL_TEST_DEVTOOLS=0 or 1 sets the
// main window's inspector switch):
//   eval <label> <script>     create_splash     emit <event> <json>     exit <code>
//   drop_sites
#include <cstdlib>
#include <exception>
#include <iostream>
#include <map>
#include <string>
#include <thread>

#include <glib.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include "platform/webshell/core/application.h"
#include "platform/webshell/facilities/catalogue.h"
#include "platform/webshell/facilities/facilities.h"
#include "platform/webshell/gtk/gobject_ptr.h"
#include "support/print_line.h"
#include "test_pages.h"

namespace {

std::shared_ptr<webshell::AppHandle> g_app;

using test_support::print_line;

std::string sha256_source(std::string_view text) {
    const platform::Handle<GChecksum, g_checksum_free> checksum(g_checksum_new(G_CHECKSUM_SHA256));
    g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(text.data()),
                      static_cast<gssize>(text.size()));
    guint8 digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum.get(), digest, &length);
    webshell::gtk::GCharPtr encoded(g_base64_encode(digest, length));
    return "'sha256-" + std::string(encoded.get()) + "'";
}

class TestAssets : public webshell::AssetProvider {
public:
    TestAssets() {
        for (const auto& page : webshell::testing::test_pages()) {
            m_files[page.key] = page.text;
            if (!page.listed_script.empty())
                m_hashes[page.key] = sha256_source(page.listed_script);
        }
    }
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
        const auto found = m_files.find(key);
        if (found == m_files.end())
            return std::nullopt;
        return std::vector<std::uint8_t>(found->second.begin(), found->second.end());
    }
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list() const override {
        return {};
    }
    std::vector<webshell::CspHash> csp_hashes(std::string_view key) const override {
        const auto found = m_hashes.find(key);
        if (found == m_hashes.end())
            return {};
        return {{webshell::CspHash::Kind::script, found->second}};
    }

private:
    std::map<std::string, std::string, std::less<>> m_files;
    std::map<std::string, std::string, std::less<>> m_hashes;
};

bool handle_command(webshell::Call& call) {
    if (call.name() != "report")
        return false;
    auto text = call.string_arg("text");
    if (!text)
        return call.reject(text.error()), true;
    print_line("REPORT " + *text);
    call.resolve_null();
    return true;
}

webshell::WindowSettings splash_settings() {
    webshell::WindowSettings settings;
    settings.label = "splash";
    settings.page = "splash.html";
    settings.title = "webshell-test-splash";
    settings.width = 320;
    settings.height = 240;
    settings.centered = true;
    settings.decorations = false;
    settings.shadow = false;
    settings.resizable = false;
    settings.always_on_top = true;
    settings.skip_taskbar = true;
    settings.transparent = true;
    return settings;
}

// Tells for each web view whether it takes drops itself ("DROPSITE <title> yes|no").
void find_drop_sites(GtkWidget* widget, const std::string& title) {
    if (WEBKIT_IS_WEB_VIEW(widget)) {
        const bool site = gtk_drag_dest_get_target_list(widget) != nullptr;
        print_line("DROPSITE " + title + (site ? " yes" : " no"));
        return;
    }
    if (GTK_IS_CONTAINER(widget)) {
        const webshell::gtk::GListPtr children(gtk_container_get_children(GTK_CONTAINER(widget)));
        for (GList* child = children.get(); child != nullptr; child = child->next)
            find_drop_sites(GTK_WIDGET(child->data), title);
    }
}

gboolean report_drop_sites(gpointer) {
    const webshell::gtk::GListPtr windows(gtk_window_list_toplevels());
    for (GList* item = windows.get(); item != nullptr; item = item->next) {
        const char* title = gtk_window_get_title(GTK_WINDOW(item->data));
        if (title != nullptr)
            find_drop_sites(GTK_WIDGET(item->data), title);
    }
    print_line("DROPSITES done");
    return G_SOURCE_REMOVE;
}

void read_commands() {
    std::string line;
    while (std::getline(std::cin, line)) {
        const std::size_t space = line.find(' ');
        const std::string verb = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (verb == "eval") {
            const std::size_t split = rest.find(' ');
            auto done = g_app->eval(rest.substr(0, split), rest.substr(split + 1));
            print_line(done ? "EVAL ok" : "EVAL err:" + done.error());
        } else if (verb == "create_splash") {
            auto done = g_app->create_window(splash_settings());
            print_line(done ? "CREATE ok" : "CREATE err:" + done.error());
        } else if (verb == "emit") {
            const std::size_t split = rest.find(' ');
            auto done = g_app->emit(rest.substr(0, split), rest.substr(split + 1));
            print_line(done ? "EMIT ok" : "EMIT err:" + done.error());
        } else if (verb == "drop_sites") {
            g_main_context_invoke(nullptr, &report_drop_sites, nullptr);
        } else if (verb == "exit") {
            g_app->exit(std::stoi(rest));
        }
    }
}

int run_app() {
    webshell::Context context;
    context.product_name = "webshell-test";
    context.version = webshell::shell_version;
    context.identifier = "org.example.webshell-test";
    context.security.csp =
        "default-src 'self' ipc: http://ipc.webshell.localhost; img-src 'self' data:; "
        "style-src 'self' 'unsafe-inline'; font-src 'self'; connect-src ipc: "
        "http://ipc.webshell.localhost";
    webshell::WindowSettings main_window;
    main_window.title = "webshell-test-main";
    main_window.width = 640;
    main_window.height = 400;
    main_window.centered = true;
    main_window.resizable = false;
    main_window.maximizable = false;
    main_window.decorations = false;
    // The release build's inspector setting, when asked for.
    if (const char* devtools = std::getenv("WEBSHELL_TEST_DEVTOOLS"))
        main_window.devtools = std::string_view(devtools) == "1";
    context.windows.push_back(main_window);
    context.assets = std::make_unique<TestAssets>();
    // What the launcher grants: the default sets plus minimize, close and start dragging,
    // for window "main" and local pages only.
    for (const char* permission : {"core:default", "window:allow-minimize", "window:allow-close",
                                   "window:allow-start-dragging"}) {
        const auto names = webshell::expand_permission(permission);
        for (const std::string& name : names.value()) {
            webshell::Grant grant;
            grant.windows = {"main"};
            context.permissions[name] = {grant};
        }
    }
    auto app = webshell::Builder().command_handler(&handle_command).build(std::move(context));
    if (!app) {
        std::cerr << "cannot build the application: " << app.error() << "\n";
        return 2;
    }
    g_app = app->handle();
    std::thread(read_commands).detach();
    std::move(*app).run();
}

} // namespace

int main() {
    // A throw (no memory, no thread left) ends the program with its reason, which the test
    // shows, rather than with a bare abort.
    try {
        return run_app();
    } catch (const std::exception& error) {
        std::cerr << "webshell-test: " << error.what() << "\n";
    } catch (...) {
        std::cerr << "webshell-test: an unknown exception\n";
    }
    return 2;
}
