// The launcher with a test door. It runs the launcher's own configuration, pages and
// command handler; besides, a line "play" on standard input makes the main page call the
// play command as its "Jogar" button does, and reports its answer:
//   REPORT play=<JSON value>     or     REPORT play!<error text>
// and every page call is announced as "COMMAND <name>".
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

#include "app/dispatch.h"
#include "app/embedded_assets.h"
#include "main/startup.h"
#include "platform/os/fatal.h"
#include "platform/webshell/core/application.h"
#include "support/print_line.h"

namespace {

std::shared_ptr<webshell::AppHandle> g_app;

using test_support::print_line;

// Every call of the pages is announced ("COMMAND <name>"), so that the test knows when the
// main page's script runs.
bool handle_command(webshell::Call& call) {
    print_line("COMMAND " + call.name());
    if (call.name() != "report")
        return murven::dispatch_command(call);
    auto text = call.string_arg("text");
    if (!text)
        return call.reject(text.error()), true;
    print_line("REPORT " + *text);
    call.resolve_null();
    return true;
}

constexpr char play_script[] =
    "window.shell_api.invoke('play').then("
    "v => window.shell_api.invoke('report', {text: 'play=' + JSON.stringify(v)}),"
    "e => window.shell_api.invoke('report', {text: 'play!' + e}))";

void read_commands() {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "play") {
            auto done = g_app->eval("main", play_script);
            print_line(done ? "EVAL ok" : "EVAL err:" + done.error());
        }
    }
}

} // namespace

int main() {
    auto context = murven::build_context_on_config_thread(murven::embedded_assets());
    if (!context)
        platform::os::fatal_error(context.error());
    auto application =
        webshell::Builder().command_handler(&handle_command).build(std::move(*context));
    if (!application)
        platform::os::fatal_error("erro ao iniciar o launcher: " + application.error());
    g_app = application->handle();
    std::thread(read_commands).detach();
    std::move(*application).run();
}
