// The launcher's entry point: builds the configuration, hands it and the command handler to
// the shell, and gives the main thread to the shell's event loop for good.
#include "app/dispatch.h"
#include "app/embedded_assets.h"
#include "main/startup.h"
#include "platform/os/fatal.h"
#include "platform/webshell/core/application.h"

// The launcher takes nothing from its command line.
int main() {
    murven::ignore_broken_pipe();
    webshell::Builder builder;

    auto context = murven::build_context_on_config_thread(murven::embedded_assets());
    if (!context)
        platform::os::fatal_error(context.error());

    builder.command_handler(&murven::dispatch_command);
    auto application = std::move(builder).build(std::move(*context));
    if (!application)
        platform::os::fatal_error("erro ao iniciar o launcher: " + application.error());

    std::move(*application).run();
}
